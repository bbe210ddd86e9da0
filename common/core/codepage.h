#pragma once

#include "common/core/error.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

// An unknown code page, or one that is not a single-byte code page.
class CodePageError final : public Error
{
public:
    using Error::Error;
};

// Converts between UTF-8, the text of the whole core, and a single-byte code page such as
// Windows-1252 ("CP1252") or the EBCDIC of the IBM i host ("IBM037"), named as iconv names it.
//
// The constructor reads the code page's 256 characters from iconv once; the conversions are then
// table look-ups, so an object is cheap to use per line and safe to share between threads.
// Neither direction fails:
// - a byte the code page leaves undefined reads as the character of the same number (Windows reads
//   the five gaps of Windows-1252, 0x81 0x8D 0x8F 0x90 0x9D, as U+0081 etc.), and that character is
//   written back as that byte, so reading and writing again gives the same bytes;
// - a character the code page cannot hold is written as `replacement`, one per character;
// - a byte that is not part of valid UTF-8 (stray continuation byte, truncated or overlong sequence,
//   surrogate) is written as `replacement`, one per bad byte.
class CodeConverter final
{
public:
    static constexpr char replacement = '?';

    // Throws CodePageError when iconv does not know the name or the code page is not single-byte.
    explicit CodeConverter(std::string_view codePage);

    const std::string& codePage() const noexcept { return m_codePage; }

    std::string toUtf8(std::string_view bytes) const;
    std::string fromUtf8(std::string_view utf8) const;

    // As above, appending to `out`, for loops that reuse one buffer.
    void appendUtf8(std::string_view bytes, std::string& out) const;
    void appendFromUtf8(std::string_view utf8, std::string& out) const;

private:
    bool encode(char32_t character, char& byte) const noexcept;

    std::string m_codePage;
    std::array<char32_t, 256> m_toUnicode{};
    // Byte for each character below U+0100, -1 where the code page has none.
    std::array<std::int16_t, 256> m_lowToByte{};
    // Characters from U+0100 up, sorted, with their bytes.
    std::vector<std::pair<char32_t, unsigned char>> m_highToByte;
    bool m_asciiCompatible = false;
};

// The Windows ANSI code page of U.S. systems, used by every text file the programs write and read.
const CodeConverter& windows1252();
std::string toWindows1252(std::string_view utf8);
std::string fromWindows1252(std::string_view bytes);

// Appends the UTF-8 form of `character` (which must be at most U+10FFFF and not a surrogate).
void appendUtf8Char(char32_t character, std::string& out);

// Decodes one UTF-8 character at the start of `text` (not empty). Returns the number of bytes it
// takes, or 0 when the first byte does not begin a valid, complete, shortest-form sequence.
std::size_t decodeUtf8Char(std::string_view text, char32_t& character) noexcept;

} // namespace common
