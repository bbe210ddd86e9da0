/*
 * Shifts stored passwords to and from their scrambled form, and blanks passwords out of text. The
 * shift itself is done in one place, on UTF-16 units; the UTF-8 overloads convert to UTF-16, call
 * the UTF-16 overload and convert back, since a unit's position decides its shift. Blanking is a
 * separate single pass that does not use the shift. No state is kept between calls.
 */
#include "common/core/password.h"

#include <algorithm>
#include <cctype>

#include "common/core/codepage.h"
#include "common/core/textutil.h"

namespace common {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Unsigned arithmetic and the 16-bit mask make the shift wrap, so the two directions cancel out
// for any unit. At index 0 the step is 4: 'a' (0x61) is stored as 0x65, and decoding 0x0002 gives
// 0xFFFE.
std::u16string shifted(std::u16string_view text, int direction)
{
    std::u16string result(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto step = static_cast<unsigned>(i + 1 + StoredPasswordOffset);
        const unsigned code = text[i];
        result[i] = static_cast<char16_t>((direction > 0 ? code + step : code - step) & 0xFFFFu);
    }
    return result;
}

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string result;
    result.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t character = 0;
        std::size_t length = decodeUtf8Char(utf8, character);
        if (length == 0) {
            // Consuming one byte here keeps the loop moving; decoding resumes at the next byte.
            character = Replacement;
            length = 1;
        }
        utf8.remove_prefix(length);
        if (character >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which becomes the pair 0xD83D 0xDE00.
            character -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (character >> 10));
            result += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
        } else {
            result += static_cast<char16_t>(character);
        }
    }
    return result;
}

std::string toUtf8(std::u16string_view utf16)
{
    std::string result;
    result.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        // The shift can break a surrogate pair or form a new one, so pairing is judged on the
        // units as they stand now.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8Char(0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00), result);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8Char(Replacement, result);
        } else {
            appendUtf8Char(unit, result);
        }
    }
    return result;
}

} // namespace

std::u16string DecodeStoredPassword(std::u16string_view stored)
{
    return shifted(stored, -1);
}

std::u16string EncodeStoredPassword(std::u16string_view password)
{
    return shifted(password, +1);
}

std::string DecodeStoredPassword(std::string_view storedUtf8)
{
    return toUtf8(DecodeStoredPassword(toUtf16(storedUtf8)));
}

std::string EncodeStoredPassword(std::string_view passwordUtf8)
{
    return toUtf8(EncodeStoredPassword(toUtf16(passwordUtf8)));
}

std::string withoutPasswords(std::string_view text)
{
    const auto isWordCharacter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto startsWithNoCase = [text](std::size_t at, std::string_view word) {
        return text.size() - at >= word.size() && equalsNoCase(text.substr(at, word.size()), word);
    };
    std::string result;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A name must start a word: "MYPWD=x" is left alone, while "old-pwd=x" is blanked.
        if (at > 0 && isWordCharacter(text[at - 1])) {
            continue;
        }
        std::size_t position = at;
        if (startsWithNoCase(at, "PASSWORD")) {
            position += 8;
        } else if (startsWithNoCase(at, "PWD")) {
            position += 3;
        } else {
            continue;
        }
        while (position < text.size() && isBlank(text[position])) {
            ++position;
        }
        if (position == text.size() || text[position] != '=') {
            continue;
        }
        ++position;
        while (position < text.size() && isBlank(text[position])) {
            ++position;
        }
        // The blanks after "=" stay in the output: "UID=a;Pwd = x;DB=b" becomes "UID=a;Pwd =
        // ;DB=b".
        const std::size_t valueBegin = position;
        if (position < text.size() && text[position] == '{') {
            // In braces a value may hold ";" and line ends; "}}" is a "}" of the value. Without its
            // closing brace it runs to the end of the text.
            for (++position; position < text.size(); ++position) {
                if (text[position] == '}') {
                    if (position + 1 < text.size() && text[position + 1] == '}') {
                        // This stops on the second brace of "}}"; the loop's own increment then
                        // steps past it.
                        ++position;
                    } else {
                        ++position;
                        break;
                    }
                }
            }
        }
        // When no delimiter follows, find_first_of returns npos, which min turns into the end of
        // the text.
        position = std::min(text.find_first_of(";\r\n", position), text.size());
        result.append(text.substr(copied, valueBegin - copied));
        copied = position;
        // The loop's increment resumes the scan at the delimiter, so a name inside a removed value
        // is not matched again.
        at = position - 1;
    }
    result.append(text.substr(copied));
    return result;
}

bool isPasswordName(std::string_view name)
{
    const auto equals = [name](std::string_view other) {
        // The four-iterator form also compares lengths, so "PWD2" does not match. The casts matter
        // because toupper is undefined for negative char values.
        return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        });
    };
    return equals("PWD") || equals("PASSWORD");
}

} // namespace common
