/*
 * Builds changed copies of texts and counts or cuts UTF-8 texts by character, byte by byte and
 * without shared state. Two file-local tests, for UTF-8 continuation bytes and for control bytes,
 * serve the functions after them. Bytes from 0x80 up do not count as controls, so multi-byte
 * characters pass the control functions unchanged.
 */
#include "common/core/textutil.h"

namespace common {

std::string upperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        c = upperAscii(c);
    }
    return result;
}

std::string quoted(std::string_view text, char open, char close)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += open;
    for (const char c : text) {
        // A closing mark inside goes out twice: a]b between [ and ] becomes [a]]b]. An opening
        // mark inside stays single.
        if (c == close) {
            result += close;
        }
        result += c;
    }
    result += close;
    return result;
}

namespace {

constexpr bool continuesCharacter(char c) noexcept
{
    // Continuation bytes are 10xxxxxx: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives 0xC0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::size_t characterCount(std::string_view utf8) noexcept
{
    std::size_t count = 0;
    for (const char c : utf8) {
        if (!continuesCharacter(c)) {
            ++count;
        }
    }
    return count;
}

std::string_view firstCharacters(std::string_view utf8, std::size_t count) noexcept
{
    std::size_t position = 0;
    std::size_t characters = 0;
    while (position < utf8.size()) {
        // Stopping only at the next lead byte keeps the last character whole: bytes 61 C3 A9 62
        // with a count of 2 end after A9.
        if (!continuesCharacter(utf8[position])) {
            if (characters == count) {
                break;
            }
            ++characters;
        }
        ++position;
    }
    return utf8.substr(0, position);
}

namespace {

constexpr bool isControl(char c) noexcept
{
    // Without the cast, a signed char such as 0xC3 would be negative and pass as below 0x20.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

} // namespace

std::string controlsToBlanks(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (isControl(c)) {
            c = ' ';
        }
    }
    return result;
}

bool hasControlCharacter(std::string_view text) noexcept
{
    for (const char c : text) {
        if (isControl(c)) {
            return true;
        }
    }
    return false;
}

std::string escapeControls(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (isControl(c)) {
            const auto byte = static_cast<unsigned char>(c);
            result += "\\x";
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

std::string percentEncodePath(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            result += ch;
        } else {
            // Encoded byte by byte: C3 A9 becomes %C3%A9.
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 0x0F];
        }
    }
    return result;
}

} // namespace common
