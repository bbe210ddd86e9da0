#include "host/demo/demodialect.h"

#include "common/core/date.h"
#include "common/core/textutil.h"

#include <cctype>
#include <charconv>

namespace host::demo {

namespace {

// Index just past the closing quote of the quoted token starting at `start`; doubled quotes stay
// inside. An unterminated token runs to the end of the text.
std::size_t endOfQuoted(std::string_view sql, std::size_t start)
{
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

} // namespace

std::string quoteIdentifier(std::string_view name)
{
    return common::quoted(name, '"');
}

std::string quoteText(std::string_view text)
{
    return common::quoted(text, '\'');
}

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
            result += c;
            ++i;
        }
    }
    return result;
}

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
