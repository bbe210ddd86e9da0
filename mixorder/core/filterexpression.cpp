/*
 * Turns a filter text into a tree of comparisons and ties that tree to the columns of a table.
 * assign() keeps the text and lets FilterParser split it into tokens and append nodes to m_nodes,
 * linked by index; nothing is known about columns yet. bind() must follow: it finds the column of
 * each condition and converts its literal to that column's type, then collects the equalities that
 * hold for every matching row, which requiredEqualities() and requiredEquality() hand out. Errors
 * from both steps go through FilterExpression::fail, which throws a FilterError quoting the text
 * and the place.
 */
#include "mixorder/core/filterexpression.h"

#include "common/core/date.h"
#include "common/core/regional.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace mixorder {

namespace {

// Parentheses deeper than this are refused rather than risking the stack.
constexpr int kMaxNesting = 64;

enum class TokenKind
{
    // Must stay the kind a fresh Token has: advance() resets the token and simply returns when the
    // text is used up.
    End,
    Name,
    Number,
    Text,
    Operator,
    Open,
    Close,
};

// One lexical unit of the filter. Quoted text is held without its quotes, so only the kind tells
// '12' from 12; parseFactor carries that on as literalQuoted.
struct Token
{
    TokenKind kind = TokenKind::End;
    std::string value; // name, number text, unquoted text or operator
    // Counted from 1, as error messages show it; the end token lies one past the last character.
    std::size_t position = 0;
};

constexpr std::string_view kBlanks = " \t\r\n";

bool isBlank(char c) noexcept
{
    return kBlanks.find(c) != std::string_view::npos;
}

// The result is a view into the argument, so it lives no longer than the text passed in.
std::string_view trimmedBlanks(std::string_view text) noexcept
{
    return common::trimAny(text, kBlanks);
}

bool isNameStart(char c) noexcept
{
    // The cast matters: std::isalpha is undefined for negative values, which bytes above 127 have
    // where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '#' || c == '@' || c == '$';
}

bool isNamePart(char c) noexcept
{
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// [+-]digits[.digits]
bool isNumberText(std::string_view text) noexcept
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    // At least one digit must stand before the point, so ".5", "-" and an empty text are refused.
    if (i == digitsStart) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fractionStart = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        if (i == fractionStart) {
            return false;
        }
    }
    return i == text.size();
}

// Converts a number text (already checked) for a field of the given type.
FilterLiteral numberLiteral(std::string_view text, host::ColumnType type)
{
    FilterLiteral literal;
    std::string_view unsignedText = text;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // std::from_chars does not accept a leading plus, so the sign is taken off here and a
        // minus is applied to the result.
        unsignedText.remove_prefix(1);
    }
    // An integer column still gets a Real literal when the number has a real fraction or does not
    // fit: "7.00" becomes Integer 7, "7.5" becomes Real 7.5.
    if (type == host::ColumnType::Integer) {
        const auto point = unsignedText.find('.');
        const std::string_view whole = unsignedText.substr(0, point);
        const bool wholeNumber =
            point == std::string_view::npos || unsignedText.find_first_not_of('0', point + 1) == std::string_view::npos;
        std::uint64_t magnitude = 0;
        const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
        // The magnitude is checked against the largest positive value for both signs, so negating
        // it cannot overflow; the lowest 64-bit value, one further out, becomes a Real.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (wholeNumber && ec == std::errc() && end == whole.data() + whole.size() && magnitude <= limit) {
            literal.kind = FilterLiteral::Kind::Integer;
            literal.integer = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
            return literal;
        }
    }
    literal.kind = FilterLiteral::Kind::Real;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
    }
    static_cast<void>(end);
    literal.real = negative ? -value : value;
    return literal;
}

} // namespace

// Compares as if the shorter text were filled up with blanks: "AB" equals "AB  ". Returns -1, 0 or
// 1; bytes are compared unsigned, so those above 127 sort after ASCII.
int compareBlankPadded(std::string_view left, std::string_view right) noexcept
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (left[i] != right[i]) {
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[i]) ? -1 : 1;
        }
    }
    const std::string_view& longer = left.size() > right.size() ? left : right;
    for (std::size_t i = common; i < longer.size(); ++i) {
        if (longer[i] != ' ') {
            // The first non-blank in the longer text decides against a blank in the shorter one.
            // For "AB" against "AB\t" the tab is below the blank, so the longer right side is
            // smaller and the result is 1.
            const bool longerIsGreater = static_cast<unsigned char>(longer[i]) > static_cast<unsigned char>(' ');
            const bool leftIsLonger = left.size() > right.size();
            return (longerIsGreater == leftIsLonger) ? 1 : -1;
        }
    }
    return 0;
}

// Recursive descent with one token of look-ahead: m_token is always the next token not yet
// consumed, and each parse method leaves it on the first token after its own part. The methods
// return node indexes rather than pointers, because m_nodes may move its elements while it grows.
class FilterParser final
{
public:
    FilterParser(FilterExpression& expression, std::string_view text) : m_expression(expression), m_text(text) {}

    void run()
    {
        advance();
        if (m_token.kind == TokenKind::End) {
            // An empty or all-blank filter leaves m_root at -1, which the other methods take as
            // "no conditions".
            return;
        }
        m_expression.m_root = parseOr(0);
        // The grammar stops at the first token it cannot use, so leftovers such as the ")" in "a =
        // 1)" have to be refused here.
        if (m_token.kind != TokenKind::End) {
            fail(m_token.position, "expected \"and\", \"or\" or the end of the filter, found " + describe(m_token));
        }
    }

private:
    using Node = FilterExpression::Node;
    using NodeKind = FilterExpression::NodeKind;

    [[noreturn]] void fail(std::size_t position, const std::string& what) const { m_expression.fail(position, what); }

    std::string describe(const Token& token) const
    {
        switch (token.kind) {
        case TokenKind::End:
            return "the end of the filter";
        case TokenKind::Text:
            return "a quoted text";
        case TokenKind::Number:
            return "the number " + token.value;
        default:
            return "\"" + token.value + "\"";
        }
    }

    // Only Name tokens count, in any letter case; a quoted 'and' stays a text value.
    bool isKeyword(std::string_view keyword) const
    {
        return m_token.kind == TokenKind::Name && common::equalsNoCase(m_token.value, keyword);
    }

    int addNode(Node node)
    {
        m_expression.m_nodes.push_back(std::move(node));
        return static_cast<int>(m_expression.m_nodes.size() - 1);
    }

    // Calling parseAnd for each operand makes "and" bind tighter than "or". "a = 1 or b = 2 and c
    // = 3" stores a, b and c as nodes 0 to 2, And(1, 2) as node 3 and Or(0, 3) as node 4, the
    // root.
    int parseOr(int depth)
    {
        std::vector<int> children{parseAnd(depth)};
        while (isKeyword("or")) {
            advance();
            children.push_back(parseAnd(depth));
        }
        return join(NodeKind::Or, std::move(children));
    }

    int parseAnd(int depth)
    {
        std::vector<int> children{parseFactor(depth)};
        while (isKeyword("and")) {
            advance();
            children.push_back(parseFactor(depth));
        }
        return join(NodeKind::And, std::move(children));
    }

    int join(NodeKind kind, std::vector<int> children)
    {
        // A single operand is passed up unchanged, so And and Or nodes have at least two children
        // and a lone condition is itself the root.
        if (children.size() == 1) {
            return children.front();
        }
        Node node;
        node.kind = kind;
        node.children = std::move(children);
        return addNode(std::move(node));
    }

    int parseFactor(int depth)
    {
        if (m_token.kind == TokenKind::Open) {
            // depth is the number of parentheses already open, so 64 levels pass and the 65th is
            // refused.
            if (depth >= kMaxNesting) {
                fail(m_token.position, "parentheses nested too deeply");
            }
            advance();
            const int inner = parseOr(depth + 1);
            if (m_token.kind != TokenKind::Close) {
                fail(m_token.position, "expected \")\", found " + describe(m_token));
            }
            advance();
            // Parentheses get no node of their own; their grouping survives only in the shape of
            // the tree.
            return inner;
        }
        // The keywords are Name tokens too, so they are excluded here; a field called "and" or
        // "or" cannot be used in a filter.
        if (m_token.kind != TokenKind::Name || isKeyword("and") || isKeyword("or")) {
            fail(m_token.position, "expected a field name or \"(\", found " + describe(m_token));
        }
        Node node;
        node.fieldName = m_token.value;
        node.fieldPosition = m_token.position;
        advance();
        if (m_token.kind != TokenKind::Operator) {
            fail(m_token.position,
                 "expected \"=\" or another comparison after " + node.fieldName + ", found " + describe(m_token));
        }
        node.condition.op = operatorOf(m_token.value);
        advance();
        if (m_token.kind != TokenKind::Number && m_token.kind != TokenKind::Text) {
            fail(m_token.position, "expected a number or a quoted text, found " + describe(m_token));
        }
        // The literal is kept as written because its meaning depends on the column type, which
        // only bindCondition knows. The positions are kept so that bind errors can still point
        // into the text.
        node.literalSource = m_token.value;
        node.literalQuoted = m_token.kind == TokenKind::Text;
        node.literalPosition = m_token.position;
        advance();
        return addNode(std::move(node));
    }

    static FilterOp operatorOf(std::string_view text)
    {
        if (text == "<>") {
            return FilterOp::NotEqual;
        }
        if (text == "<") {
            return FilterOp::Less;
        }
        if (text == "<=") {
            return FilterOp::LessEqual;
        }
        if (text == ">") {
            return FilterOp::Greater;
        }
        if (text == ">=") {
            return FilterOp::GreaterEqual;
        }
        // Only "=" is left at this point, since advance() produces no operators other than the six
        // handled here.
        return FilterOp::Equal;
    }

    // Replaces m_token with the next token and moves m_pos past it. Blanks separate tokens but are
    // not needed around operators: "a<=5" gives a name, "<=" and a number.
    void advance()
    {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos])) {
            ++m_pos;
        }
        m_token = Token{};
        m_token.position = m_pos + 1;
        if (m_pos >= m_text.size()) {
            return;
        }
        const char c = m_text[m_pos];
        if (isNameStart(c)) {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && isNamePart(m_text[m_pos])) {
                ++m_pos;
            }
            m_token.kind = TokenKind::Name;
            // A sign belongs to a number only when a digit follows directly; "- 5" is refused as
            // an unexpected character.
            m_token.value = std::string(m_text.substr(start, m_pos - start));
        } else if (isDigit(c) || ((c == '-' || c == '+') && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1]))) {
            readNumber();
        } else if (c == '\'') {
            readText();
        } else if (c == '(' || c == ')') {
            m_token.kind = c == '(' ? TokenKind::Open : TokenKind::Close;
            m_token.value = std::string(1, c);
            ++m_pos;
        } else if (c == '=' || c == '<' || c == '>') {
            m_token.kind = TokenKind::Operator;
            std::size_t length = 1;
            if (m_pos + 1 < m_text.size()) {
                const char d = m_text[m_pos + 1];
                // The longer operator wins, so "<=" is not split into "<" and "=".
                if ((c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '=')) {
                    length = 2;
                }
            }
            m_token.value = std::string(m_text.substr(m_pos, length));
            m_pos += length;
        } else {
            fail(m_token.position, "unexpected character \"" + std::string(1, c) + "\"");
        }
    }

    void readNumber()
    {
        const std::size_t start = m_pos;
        // Steps over the sign or the first digit; advance() has made sure that a digit is there.
        ++m_pos;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            const std::size_t fraction = m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) {
                ++m_pos;
            }
            if (m_pos == fraction) {
                fail(m_pos + 1, "expected a digit after the decimal point");
            }
        }
        // Without this check "12abc" would be split into a number and a name, and the error would
        // point away from the real cause.
        if (m_pos < m_text.size() && (isNamePart(m_text[m_pos]) || m_text[m_pos] == '.')) {
            fail(m_pos + 1, "unexpected character \"" + std::string(1, m_text[m_pos]) + "\" in a number");
        }
        m_token.kind = TokenKind::Number;
        m_token.value = std::string(m_text.substr(start, m_pos - start));
    }

    void readText()
    {
        ++m_pos;
        std::string value;
        while (true) {
            if (m_pos >= m_text.size()) {
                // Reports the opening quote, whose position advance() stored, rather than the end
                // of the text.
                fail(m_token.position, "the quoted text is not closed");
            }
            const char c = m_text[m_pos++];
            if (c == '\'') {
                // Two quotes in a row stand for one inside the text: 'it''s' gives it's. A quote
                // followed by anything else ends the text.
                if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
                    value.push_back('\'');
                    ++m_pos;
                    continue;
                }
                break;
            }
            value.push_back(c);
        }
        m_token.kind = TokenKind::Text;
        m_token.value = std::move(value);
    }

    FilterExpression& m_expression;
    // A view of the expression's own m_text, which must not change while the parser runs.
    std::string_view m_text;
    std::size_t m_pos = 0;
    Token m_token;
};

FilterExpression FilterExpression::parse(std::string_view text)
{
    FilterExpression expression;
    expression.assign(text);
    return expression;
}

// Replaces whatever the object held before. The new tree is unbound, so bind() has to be called
// again before the equalities can be asked for.
void FilterExpression::assign(std::string_view text)
{
    m_text.assign(text);
    m_nodes.clear();
    m_required.clear();
    // The line filters of the view hold four conditions and their "and"; room for them at once
    // saves moving the nodes as they come.
    m_nodes.reserve(8);
    m_root = -1;
    m_bound = false;
    try {
        // Parses the member copy, not the argument, so that the positions in errors refer to the
        // text fail() quotes.
        FilterParser(*this, m_text).run();
    } catch (...) {
        // Nodes added before the error are dropped, so a failed parse leaves an expression without
        // conditions; m_text keeps the refused text.
        m_nodes.clear();
        m_root = -1;
        throw;
    }
}

void FilterExpression::fail(std::size_t position, const std::string& what) const
{
    std::string where =
        position > m_text.size() ? std::string(" at the end") : " at position " + std::to_string(position);
    throw FilterError("Invalid filter \"" + m_text + "\": " + what + where + ".");
}

void FilterExpression::bind(const std::vector<host::ColumnInfo>& columns)
{
    for (Node& node : m_nodes) {
        if (node.kind == NodeKind::Condition) {
            bindCondition(node, columns);
        }
    }
    // Reached only when every condition could be bound, since bindCondition throws otherwise.
    m_bound = true;
    m_required.clear();
    if (m_root < 0) {
        return;
    }
    // Walks down from the root through And nodes only, because an equality below an Or need not
    // hold for a matching row. "a = 1 and (b = 2 or c = 3)" yields only a. The list is used as a
    // stack, so the equalities come out in reverse order of the text.
    std::vector<int> pending{m_root};
    while (!pending.empty()) {
        const int index = pending.back();
        const Node& node = m_nodes[static_cast<std::size_t>(index)];
        pending.pop_back();
        if (node.kind == NodeKind::And) {
            pending.insert(pending.end(), node.children.begin(), node.children.end());
        } else if (node.kind == NodeKind::Condition && node.condition.op == FilterOp::Equal) {
            m_required.push_back(index);
        }
    }
}

void FilterExpression::bindCondition(Node& node, const std::vector<host::ColumnInfo>& columns) const
{
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const host::ColumnInfo& column) {
        return common::equalsNoCase(column.name, node.fieldName);
    });
    if (found == columns.end()) {
        fail(node.fieldPosition, "there is no field " + node.fieldName);
    }
    FilterCondition& condition = node.condition;
    // The column is remembered as its index in this list, so the bound filter fits only rows laid
    // out in the same order. Names match in any letter case, and the first match is taken.
    condition.column = static_cast<int>(found - columns.begin());
    const std::string& source = node.literalSource;
    const std::string& name = found->name;
    switch (found->type) {
    case host::ColumnType::Integer:
    case host::ColumnType::Decimal:
    case host::ColumnType::Float: {
        // Numeric columns accept quoted numbers as well, with blanks around them ignored: ' 12 '
        // is read as 12.
        const std::string_view number = node.literalQuoted ? trimmedBlanks(source) : std::string_view(source);
        if (!isNumberText(number)) {
            fail(node.literalPosition, "field " + name + " is numeric and '" + source + "' is not a number");
        }
        condition.literal = numberLiteral(number, found->type);
        return;
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        if (!node.literalQuoted) {
            fail(node.literalPosition, "field " + name + " holds text; put the value " + source + " in single quotes");
        }
        condition.literal.kind = FilterLiteral::Kind::Text;
        // Trailing spaces carry no meaning, in line with compareBlankPadded; leading ones are
        // kept.
        condition.literal.text = std::string(common::trimTrailingSpaces(source));
        return;
    case host::ColumnType::Date:
    case host::ColumnType::Time:
    case host::ColumnType::Timestamp:
        break;
    }

    // The three date and time types share the rest: each sets the form to show in an error, and
    // fills value only if the literal parses and was quoted.
    const char separator = common::regional().dateSeparator;
    const std::string dateForm = std::string("mm") + separator + "dd" + separator + "yyyy";
    const std::string_view text = trimmedBlanks(source);
    std::optional<std::int64_t> value;
    std::string form;
    if (found->type == host::ColumnType::Date) {
        form = "a date '" + dateForm + "'";
        if (const auto date = common::Date::parseMdy(text, separator); date && node.literalQuoted) {
            value = date->toDayNumber();
        }
    } else if (found->type == host::ColumnType::Time) {
        form = "a time 'hh:mm:ss'";
        if (const auto time = common::TimeOfDay::parseIso(text); time && node.literalQuoted) {
            value = time->toSeconds();
        }
    } else {
        form = "a time stamp '" + dateForm + "' or '" + dateForm + " hh:mm:ss'";
        // The text is already trimmed, so a blank found here has something after it, which must
        // then be a valid time. Without a blank the default TimeOfDay stands in, and a date alone
        // is accepted.
        const auto blank = text.find(' ');
        const auto date = common::Date::parseMdy(text.substr(0, blank), separator);
        std::optional<common::TimeOfDay> time = common::TimeOfDay{};
        if (blank != std::string_view::npos) {
            time = common::TimeOfDay::parseIso(trimmedBlanks(text.substr(blank)));
        }
        if (date && time && node.literalQuoted) {
            // Seconds counted from day number 0: day 100 at 01:00:00 gives 100 * 86400 + 3600 =
            // 8643600. The product is formed in 64 bits because a 32-bit one would overflow from
            // day 24856 on.
            value = std::int64_t{date->toDayNumber()} * 86400 + time->toSeconds();
        }
    }
    if (!value) {
        const std::string shown = node.literalQuoted ? "'" + source + "'" : source;
        fail(node.literalPosition, "field " + name + " needs " + form + ", not " + shown);
    }
    // Dates, times and time stamps become plain integers (days, seconds, seconds), so they compare
    // as numbers; the unit follows from the column type.
    condition.literal.kind = FilterLiteral::Kind::Integer;
    condition.literal.integer = *value;
}

// Gives the conditions every matching row must meet, or an empty list when there is no filter or
// it is not bound. The pointers lead into m_nodes and become invalid with the next assign().
std::vector<const FilterCondition*> FilterExpression::requiredEqualities() const
{
    std::vector<const FilterCondition*> result;
    if (m_root < 0 || !m_bound) {
        return result;
    }
    for (const int index : m_required) {
        result.push_back(&m_nodes[static_cast<std::size_t>(index)].condition);
    }
    return result;
}

// As requiredEqualities(), but for one column and without building a list; null when that column
// has no such condition. If a column is tested twice, as in "a = 1 and a = 2", the later condition
// in the text is returned, as m_required runs backwards.
const FilterCondition* FilterExpression::requiredEquality(int column) const noexcept
{
    if (m_root < 0 || !m_bound) {
        return nullptr;
    }
    for (const int index : m_required) {
        const FilterCondition& condition = m_nodes[static_cast<std::size_t>(index)].condition;
        if (condition.column == column) {
            return &condition;
        }
    }
    return nullptr;
}

} // namespace mixorder
