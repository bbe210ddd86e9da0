#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small text helpers shared by every module. "Blank" means different things to different
// readers of text, so each trim names the characters it takes off; all of them work on bytes and
// leave the text between untouched.
namespace common {

// `text` without leading and trailing bytes found in `blanks`; always a view into `text` (an
// all-blank text gives the empty view at its end), so callers may take positions from it.
constexpr std::string_view trimAny(std::string_view text, std::string_view blanks) noexcept
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return text.substr(text.size());
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Spaces only: the padding of fixed-length host texts.
constexpr std::string_view trimSpaces(std::string_view text) noexcept
{
    return trimAny(text, " ");
}

// Trailing spaces only, as a CHAR column's padding.
constexpr std::string_view trimTrailingSpaces(std::string_view text) noexcept
{
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// Spaces and tabs: the blanks of a settings or connection-string line.
constexpr std::string_view trimBlanks(std::string_view text) noexcept
{
    return trimAny(text, " \t");
}

// White space as the C library knows it: space, tab, line feed, vertical tab, form feed, carriage
// return.
constexpr std::string_view trimWhitespace(std::string_view text) noexcept
{
    return trimAny(text, " \t\n\v\f\r");
}

constexpr bool isSpaceOrControl(char c) noexcept
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Spaces and every control character (each byte up to ' '): what an operator's field or an export
// field is cleaned of.
constexpr std::string_view trimControls(std::string_view text) noexcept
{
    while (!text.empty() && isSpaceOrControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpaceOrControl(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr char lowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upperAscii(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal but for the case of the letters A to Z (names of fields, keys, parameters).
constexpr bool equalsNoCase(std::string_view left, std::string_view right) noexcept
{
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (lowerAscii(left[i]) != lowerAscii(right[i])) {
            return false;
        }
    }
    return true;
}

// `text` with the letters a to z in upper case; every other byte as it is.
std::string upperCase(std::string_view text);

// `text` between `open` and `close`, each `close` inside doubled, so that the text cannot end the
// quoted field early: SQL identifiers and literals, ODBC braced values, CSV fields.
std::string quoted(std::string_view text, char open, char close);
inline std::string quoted(std::string_view text, char quote)
{
    return quoted(text, quote, quote);
}

// The number of characters of a UTF-8 text (every byte that does not continue a character).
std::size_t characterCount(std::string_view utf8) noexcept;

// The first `count` characters of a UTF-8 text; a character is never cut in two.
std::string_view firstCharacters(std::string_view utf8, std::size_t count) noexcept;

// `text` with every control character (line breaks, tabs, DEL) turned into a blank, so that a host
// text put into a record can neither end the record nor start another one.
std::string controlsToBlanks(std::string_view text);

// True when the text holds a control character (a byte below ' ', or DEL): on a protocol line such a
// character could end the line and start another command.
bool hasControlCharacter(std::string_view text) noexcept;

// `text` with every control character written as "\xHH" (upper-case hex), so that a message can name
// a file whose name holds one.
std::string escapeControls(std::string_view text);

// `text` as the path of a URL: every byte but the unreserved characters (letters, digits, "-._~") and
// "/" percent-encoded.
std::string percentEncodePath(std::string_view text);

} // namespace common
