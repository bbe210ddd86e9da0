/*
 * Builds look-up tables between a single-byte code page and Unicode by asking iconv about each of
 * the 256 byte values, then converts strings from those tables alone. The constructor fills
 * m_toUnicode first and inverts it into m_lowToByte and m_highToByte; the conversions only read
 * them. Towards UTF-8, a byte goes through m_toUnicode and appendUtf8Char. The other way,
 * decodeUtf8Char yields a character that encode looks up, and the replacement stands in where
 * either fails. The Windows-1252 functions share one converter.
 */
#include "common/core/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace common {

namespace {

class IconvHandle final
{
public:
    IconvHandle(const std::string& to, const std::string& from) : m_handle(iconv_open(to.c_str(), from.c_str())) {}
    ~IconvHandle()
    {
        if (valid()) {
            iconv_close(m_handle);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const noexcept { return m_handle != invalid(); }
    iconv_t get() const noexcept { return m_handle; }

private:
    // iconv_open reports failure as -1 cast to iconv_t, not as null, so a null test would miss it
    // and iconv_close would get a bad handle.
    static iconv_t invalid() noexcept { return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }

    iconv_t m_handle;
};

constexpr std::size_t iconvFailed = static_cast<std::size_t>(-1);

enum class ByteKind
{
    Defined,
    Undefined,
    NotSingleByte
};

// What iconv makes of the single byte `byte`: exactly one character, nothing, or something that
// shows the code page is not a plain single-byte table (a lead byte, a shift, several characters).
ByteKind probeByte(iconv_t handle, unsigned char byte, char32_t& character)
{
    // Puts the descriptor back into its initial state, so that nothing left by the previous byte's
    // probe affects this one.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    char input = static_cast<char>(byte);
    char* in = &input;
    std::size_t inLeft = 1;
    // Room for eight UTF-32 characters, so a byte that yields several is found by the length test
    // below.
    char output[32];
    char* out = output;
    std::size_t outLeft = sizeof output;
    if (iconv(handle, &in, &inLeft, &out, &outLeft) == iconvFailed) {
        // EILSEQ means that the byte stands for nothing. Other errors, such as EINVAL for the
        // start of a longer sequence, mean that one byte is not enough.
        return errno == EILSEQ ? ByteKind::Undefined : ByteKind::NotSingleByte;
    }
    // iconv may hold a character back until it sees what follows; this call flushes it into the
    // output before the length is judged. Exactly four bytes means one character.
    if (iconv(handle, nullptr, nullptr, &out, &outLeft) == iconvFailed || out - output != 4) {
        return ByteKind::NotSingleByte;
    }
    const auto* units = reinterpret_cast<const unsigned char*>(output);
    // Put together byte by byte, so the host's own byte order plays no part: AC 20 00 00 gives
    // U+20AC.
    character = static_cast<char32_t>(units[0]) | static_cast<char32_t>(units[1]) << 8 |
                static_cast<char32_t>(units[2]) << 16 | static_cast<char32_t>(units[3]) << 24;
    return ByteKind::Defined;
}

} // namespace

CodeConverter::CodeConverter(std::string_view codePage) : m_codePage(codePage)
{
    // With the byte order in the name, iconv writes no byte order mark, which would upset the
    // four-byte test in probeByte.
    const IconvHandle handle("UTF-32LE", m_codePage);
    if (!handle.valid()) {
        throw CodePageError("Unknown code page \"" + m_codePage + "\": " + std::strerror(errno));
    }
    std::array<bool, 256> defined{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        char32_t character = 0;
        switch (probeByte(handle.get(), static_cast<unsigned char>(byte), character)) {
        case ByteKind::Defined:
            // appendUtf8Char relies on this check: it does not test for surrogates or values above
            // U+10FFFF itself.
            if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
                throw CodePageError("Code page \"" + m_codePage + "\" is not a single-byte code page");
            }
            m_toUnicode[byte] = character;
            defined[byte] = true;
            break;
        case ByteKind::Undefined:
            m_toUnicode[byte] = static_cast<char32_t>(byte);
            break;
        case ByteKind::NotSingleByte:
            throw CodePageError("Code page \"" + m_codePage + "\" is not a single-byte code page");
        }
    }

    m_lowToByte.fill(-1);
    // Defined bytes first, so that a gap's stand-in never hides a real character of the code page.
    for (const bool pass : {true, false}) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (defined[byte] != pass) {
                continue;
            }
            const char32_t character = m_toUnicode[byte];
            if (character < 256) {
                // The first byte entered keeps the slot, so of several defined bytes with the same
                // character the lowest is the one written back.
                if (m_lowToByte[character] < 0) {
                    m_lowToByte[character] = static_cast<std::int16_t>(byte);
                }
            } else {
                m_highToByte.emplace_back(character, static_cast<unsigned char>(byte));
            }
        }
    }
    // A stable sort keeps equal characters in byte order, so the binary search in encode finds the
    // lowest byte, the same rule as in the low table.
    std::stable_sort(m_highToByte.begin(), m_highToByte.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });

    // Lets appendFromUtf8 copy ASCII runs unchanged. An EBCDIC page fails the test, since its
    // letters have other numbers ("A" is 0xC1), and goes character by character.
    m_asciiCompatible = true;
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        m_asciiCompatible = m_asciiCompatible && m_toUnicode[byte] == byte;
    }
}

std::string CodeConverter::toUtf8(std::string_view bytes) const
{
    std::string out;
    appendUtf8(bytes, out);
    return out;
}

std::string CodeConverter::fromUtf8(std::string_view utf8) const
{
    std::string out;
    appendFromUtf8(utf8, out);
    return out;
}

void CodeConverter::appendUtf8(std::string_view bytes, std::string& out) const
{
    // A lower bound: each byte becomes at least one byte of UTF-8, and characters from U+0080 up
    // take more.
    out.reserve(out.size() + bytes.size());
    for (const char byte : bytes) {
        // The cast matters where char is signed: byte 0x80 would otherwise become a negative
        // index.
        const char32_t character = m_toUnicode[static_cast<unsigned char>(byte)];
        if (character < 0x80) {
            out.push_back(static_cast<char>(character));
        } else {
            appendUtf8Char(character, out);
        }
    }
}

void CodeConverter::appendFromUtf8(std::string_view utf8, std::string& out) const
{
    // An upper bound, as each byte written uses up at least one byte read.
    out.reserve(out.size() + utf8.size());
    std::size_t position = 0;
    while (position < utf8.size()) {
        if (m_asciiCompatible && static_cast<unsigned char>(utf8[position]) < 0x80) {
            // A run of ASCII goes over as it is, in one piece.
            std::size_t end = position + 1;
            while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80) {
                ++end;
            }
            out.append(utf8.data() + position, end - position);
            position = end;
            continue;
        }
        char32_t character = 0;
        const std::size_t length = decodeUtf8Char(utf8.substr(position), character);
        char byte = replacement;
        if (length == 0) {
            ++position;
        } else {
            position += length;
            if (!encode(character, byte)) {
                byte = replacement;
            }
        }
        out.push_back(byte);
    }
}

bool CodeConverter::encode(char32_t character, char& byte) const noexcept
{
    if (character < 256) {
        const std::int16_t found = m_lowToByte[character];
        if (found < 0) {
            return false;
        }
        byte = static_cast<char>(found);
        return true;
    }
    const auto found = std::lower_bound(m_highToByte.begin(), m_highToByte.end(), character,
                                        [](const auto& entry, char32_t value) { return entry.first < value; });
    // lower_bound returns the first entry not below the character, which may belong to a larger
    // one, so equality has to be checked.
    if (found == m_highToByte.end() || found->first != character) {
        return false;
    }
    byte = static_cast<char>(found->second);
    return true;
}

const CodeConverter& windows1252()
{
    // Built on the first call; the language makes that initialisation safe when several threads
    // arrive together.
    static const CodeConverter converter("CP1252");
    return converter;
}

std::string toWindows1252(std::string_view utf8)
{
    return windows1252().fromUtf8(utf8);
}

std::string fromWindows1252(std::string_view bytes)
{
    return windows1252().toUtf8(bytes);
}

void appendUtf8Char(char32_t character, std::string& out)
{
    if (character < 0x80) {
        out.push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (character >> 6)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        // Four bits, then six, then six: U+20AC gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (character >> 12)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (character >> 18)));
        out.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

std::size_t decodeUtf8Char(std::string_view text, char32_t& character) noexcept
{
    const auto byteAt = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char first = byteAt(0);
    if (first < 0x80) {
        character = first;
        return 1;
    }
    std::size_t length = 0;
    // Bounds for the second byte, narrowed below for some first bytes. E0 80 80 would be an
    // overlong U+0000 and is refused because 80 is below A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;  // shortest form
        high = first == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        // Continuation bytes, C0 and C1 (which could begin only overlong forms) and F5 upwards
        // start no character.
        return 0;
    }
    // The size is tested first, so byteAt(1) is not read beyond the text.
    if (text.size() < length || byteAt(1) < low || byteAt(1) > high) {
        return 0;
    }
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E2 82 AC runs through 0x2, 0x82 and 0x20AC.
    char32_t value = first & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        const unsigned char next = byteAt(index);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (next & 0x3F);
    }
    character = value;
    return length;
}

} // namespace common
