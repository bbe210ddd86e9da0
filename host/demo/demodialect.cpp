/*
 * Turns SQL text written for DB2 for i into text SQLite can answer, and reads column types back
 * from SQLite's declarations. The scanners walk the text once from left to right and keep no state
 * between calls. Quoted tokens and comments are passed over whole through endOfQuoted and
 * endOfComment, so a digit or dash inside them is not mistaken for something else.
 * rewriteDateLiterals and parameterizeLiterals share this pattern: the first changes literals in
 * place, the second lifts them out and gives up with nullopt once a token is doubtful.
 */
#include "host/demo/demodialect.h"

#include "common/core/date.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace host::demo {

namespace {

// Index just past the closing quote of the quoted token starting at `start`; doubled quotes stay
// inside. An unterminated token runs to the end of the text.
std::size_t endOfQuoted(std::string_view sql, std::size_t start)
{
    // The character at `start` decides which quote closes the token, so one scan serves
    // identifiers and strings. For 'O''BRIEN' at 0 it jumps over the pair at 2 and 3 and returns
    // 10.
    const char quote = sql[start];
    std::size_t i = start + 1;
    while (i < sql.size()) {
        if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// Call it only where startsComment is true, since the second character is read unchecked. A line
// comment includes its newline; a comment that is never closed runs to the end of the text.
std::size_t endOfComment(std::string_view sql, std::size_t start)
{
    if (sql[start + 1] == '-') {
        const auto end = sql.find('\n', start);
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    const auto end = sql.find("*/", start + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
}

bool startsComment(std::string_view sql, std::size_t i)
{
    return i + 1 < sql.size() && ((sql[i] == '-' && sql[i + 1] == '-') || (sql[i] == '/' && sql[i + 1] == '*'));
}

// Accepts the text only when the number uses all of it: "30" passes, "30A" and an empty text fail.
// from_chars may already have stored 30 when "30A" is refused, so `value` counts only after true.
bool parseInt(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// "(p)" or "(p,s)" after a type name, blanks allowed.
bool parseSizeAndScale(std::string_view rest, int& size, int& scale)
{
    std::string compact;
    for (const char c : rest) {
        if (c != ' ') {
            compact += c;
        }
    }
    // With three characters as the minimum, "()" is refused. "(9, 2)" is compacted to "(9,2)" and
    // gives size 9 and scale 2; in "(9,2,1)" the part "2,1" is not a number and fails.
    if (compact.size() < 3 || compact.front() != '(' || compact.back() != ')') {
        return false;
    }
    const std::string_view inner = std::string_view(compact).substr(1, compact.size() - 2);
    const auto comma = inner.find(',');
    if (comma == std::string_view::npos) {
        scale = 0;
        return parseInt(inner, size);
    }
    return parseInt(inner.substr(0, comma), size) && parseInt(inner.substr(comma + 1), scale);
}

// Letters, digits and the characters SQLite takes inside a name.
bool isNameChar(char c) noexcept
{
    // The cast is needed because isalnum is undefined for negative values, which bytes from 0x80
    // up have where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The literal `text` between its quotes, doubled quotes made single.
std::string unquotedText(std::string_view quoted)
{
    std::string value;
    value.reserve(quoted.size());
    // Starting at 1 and stopping before the last character drops the outer quotes and keeps the
    // look at i + 1 inside the text. 'O''B' gives O'B, and '' gives an empty text.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        value += quoted[i];
        if (quoted[i] == '\'' && quoted[i + 1] == '\'') {
            ++i;
        }
    }
    return value;
}

// Words after which a literal is more than a value.
bool refusesParameters(std::string_view word)
{
    static constexpr std::array<std::string_view, 5> kWords{"CAST", "ORDER", "GROUP", "OVER", "WINDOW"};
    return std::any_of(kWords.begin(), kWords.end(),
                       [word](std::string_view refused) { return common::equalsNoCase(word, refused); });
}

} // namespace

std::string quoteIdentifier(std::string_view name)
{
    return common::quoted(name, '"');
}

std::string quoteText(std::string_view text)
{
    return common::quoted(text, '\'');
}

// '05/31/2019' becomes '2019-05-31'. In the last branch the search starts one character further
// on, so a lone minus or slash is copied and the loop still advances.
std::string rewriteDateLiterals(std::string_view sql)
{
    std::string result;
    result.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '"' || startsComment(sql, i)) {
            const std::size_t end = c == '"' ? endOfQuoted(sql, i) : endOfComment(sql, i);
            result.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '\'') {
            const std::size_t end = endOfQuoted(sql, i);
            const std::string_view literal = sql.substr(i, end - i);
            std::optional<common::Date> date;
            // The first quote after the opening one must also be the last character, which rules
            // out doubled quotes. The size test leaves a lone quote at the end of the text as it
            // is.
            if (literal.size() >= 2 && literal.back() == '\'' && literal.find('\'', 1) == literal.size() - 1) {
                date = common::Date::parseMdy(literal.substr(1, literal.size() - 2));
            }
            if (date) {
                result += '\'';
                result += date->toIso();
                result += '\'';
            } else {
                result.append(literal);
            }
            i = end;
        } else {
            // Up to the next character that may open a quote or a comment, in one piece.
            const std::size_t next = std::min(sql.find_first_of("\"'-/", i + 1), sql.size());
            result.append(sql.substr(i, next - i));
            i = next;
        }
    }
    return result;
}

// UPDATE T SET A = 5 WHERE B = 'O''X' gives the text UPDATE T SET A = ? WHERE B = ? with the
// literals 5 and O'X. Each literal is stored at the moment its "?" is written, so the two stay in
// the same order for binding. A refusal at any token discards the whole result.
std::optional<ParameterizedSql> parameterizeLiterals(std::string_view sql)
{
    // No statement needs more; a long list of values is prepared as it is.
    constexpr std::size_t kMaxLiterals = 200;
    ParameterizedSql result;
    result.text.reserve(sql.size());
    bool firstWord = true;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0 || startsComment(sql, i);
        if (firstWord && !blank && !(isNameChar(c) && !isDigit(c) && c != '$')) {
            return std::nullopt; // the statement does not start with its verb
        }
        if (c == '"' || startsComment(sql, i)) {
            const std::size_t end = c == '"' ? endOfQuoted(sql, i) : endOfComment(sql, i);
            result.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '\'') {
            const std::size_t end = endOfQuoted(sql, i);
            const std::string_view literal = sql.substr(i, end - i);
            if (literal.size() < 2 || literal.back() != '\'' || (i > 0 && isNameChar(sql[i - 1]))) {
                return std::nullopt; // not closed, or a blob literal X'...'
            }
            result.literals.emplace_back(unquotedText(literal));
            result.text += '?';
            // Digits inside a name such as UFTRAN1 do not come here, because the name branch takes
            // the whole word. A minus sign is copied as text, so -5 becomes -? with the literal 5.
            i = end;
        } else if (isDigit(c)) {
            if (i > 0 && sql[i - 1] == '.') {
                return std::nullopt; // a number written ".5"
            }
            std::size_t end = i;
            while (end < sql.size() && isDigit(sql[end])) {
                ++end;
            }
            bool fraction = false;
            if (end < sql.size() && sql[end] == '.') {
                fraction = true;
                ++end;
                while (end < sql.size() && isDigit(sql[end])) {
                    ++end;
                }
            }
            if (end < sql.size() && (isNameChar(sql[end]) || sql[end] == '.')) {
                return std::nullopt; // 0x1F, 1e5 and the like
            }
            const char* first = sql.data() + i;
            const char* last = sql.data() + end;
            // Whole numbers and fractions keep separate types because SQLite calculates
            // differently with them: 7 / 2 is 3, but 7 / 2.0 is 3.5.
            if (fraction) {
                double value = 0;
                const auto [ptr, ec] = std::from_chars(first, last, value);
                if (ec != std::errc() || ptr != last) {
                    return std::nullopt;
                }
                result.literals.emplace_back(value);
            } else {
                std::int64_t value = 0;
                const auto [ptr, ec] = std::from_chars(first, last, value);
                if (ec != std::errc() || ptr != last) {
                    return std::nullopt; // beyond 64 bits SQLite reads a floating number
                }
                result.literals.emplace_back(value);
            }
            result.text += '?';
            i = end;
        } else if (isNameChar(c) && c != '$') {
            std::size_t end = i;
            while (end < sql.size() && isNameChar(sql[end])) {
                ++end;
            }
            const std::string_view word = sql.substr(i, end - i);
            if (firstWord && !common::equalsNoCase(word, "UPDATE") && !common::equalsNoCase(word, "DELETE") &&
                !common::equalsNoCase(word, "INSERT")) {
                return std::nullopt;
            }
            if (refusesParameters(word)) {
                return std::nullopt;
            }
            firstWord = false;
            result.text.append(word);
            i = end;
        } else if (c == '?' || c == ':' || c == '@' || c == '#' || c == '$' || c == '[' || c == '`') {
            return std::nullopt; // parameters of the statement's own, or names quoted another way
        } else {
            result.text += c;
            ++i;
        }
        // Checked after each token: 200 literals still pass, the 201st ends the work.
        if (result.literals.size() > kMaxLiterals) {
            return std::nullopt;
        }
    }
    if (result.literals.empty()) {
        return std::nullopt;
    }
    return result;
}

// Semicolons count as blank too, and so does a comment that is never closed. An empty text gives
// true.
bool isBlankSql(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (startsComment(text, i)) {
            i = endOfComment(text, i);
        } else if (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ';') {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<ColumnInfo> columnInfoFromDeclaredType(std::string_view declaredType)
{
    const std::string upper = common::upperCase(declaredType);
    const auto paren = upper.find('(');
    // A view into `upper`, which must outlive it. Blanks before the bracket are trimmed, so
    // "numeric (7,3)" splits into "NUMERIC" and "(7,3)"; without a bracket substr takes the whole
    // text.
    std::string_view base = std::string_view(upper).substr(0, paren);
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    const std::string_view rest =
        paren == std::string::npos ? std::string_view{} : std::string_view(upper).substr(paren);

    ColumnInfo info;
    if (base == "CHAR" || base == "CHARACTER" || base == "VARCHAR") {
        info.type = base == "VARCHAR" ? ColumnType::VarChar : ColumnType::Char;
        int scale = 0;
        // CHAR without a length means one character. A length below 1 or a scale other than 0
        // makes the type unknown.
        if (rest.empty()) {
            info.size = 1;
        } else if (!parseSizeAndScale(rest, info.size, scale) || scale != 0 || info.size < 1) {
            return std::nullopt;
        }
        return info;
    }
    if (base == "NUMERIC" || base == "DECIMAL" || base == "DEC") {
        info.size = 5;
        if (!rest.empty() && !parseSizeAndScale(rest, info.size, info.scale)) {
            return std::nullopt;
        }
        // The scale decides the type: NUMERIC(7,3) is Decimal with size 7, while NUMERIC(7) has
        // scale 0 and is Integer.
        info.type = info.scale > 0 ? ColumnType::Decimal : ColumnType::Integer;
        return info;
    }
    if (base == "SMALLINT" || base == "INTEGER" || base == "INT" || base == "BIGINT") {
        info.type = ColumnType::Integer;
        info.size = base == "SMALLINT" ? 5 : base == "BIGINT" ? 19 : 10;
        return info;
    }
    if (base == "REAL" || base == "DOUBLE" || base == "FLOAT" || base == "DOUBLE PRECISION") {
        info.type = ColumnType::Float;
        info.size = base == "REAL" ? 7 : 15;
        return info;
    }
    if (base == "DATE") {
        info.type = ColumnType::Date;
        info.size = 10;
        return info;
    }
    if (base == "TIME") {
        info.type = ColumnType::Time;
        info.size = 8;
        return info;
    }
    if (base == "TIMESTAMP") {
        info.type = ColumnType::Timestamp;
        info.size = 26;
        return info;
    }
    return std::nullopt;
}

} // namespace host::demo
