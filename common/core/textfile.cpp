/*
 * Converts between text files and UTF-8 lines. Reading loads the whole content, picks the encoding
 * from the byte order mark, converts, and only then splits into lines; without a mark the bytes
 * are taken as Windows-1252. Writing goes the other way, one Windows-1252 line with CR LF at a
 * time. Stream failures become FileError, with the system's reason when errno holds one, which is
 * why errno is cleared before the stream operations.
 */
#include "common/core/textfile.h"

#include "common/core/codepage.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <utility>

namespace common {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

std::string withReason(std::string message, int error)
{
    if (error != 0) {
        message += ": ";
        message += std::strerror(error);
    }
    return message;
}

// Copies valid sequences unchanged and replaces an undecodable byte with U+FFFD. It moves on by
// just that one byte, so a valid character right after it is still found.
std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        char32_t character = 0;
        const std::size_t length = decodeUtf8Char(text.substr(position), character);
        if (length == 0) {
            appendUtf8Char(replacementCharacter, out);
            ++position;
        } else {
            out.append(text, position, length);
            position += length;
        }
    }
    return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool littleEndian)
{
    const auto unitAt = [bytes, littleEndian](std::size_t position) {
        const auto first = static_cast<unsigned char>(bytes[position]);
        const auto second = static_cast<unsigned char>(bytes[position + 1]);
        return littleEndian ? static_cast<char32_t>(second << 8 | first) : static_cast<char32_t>(first << 8 | second);
    };
    const auto isHigh = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };

    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    for (; position + 1 < bytes.size(); position += 2) {
        const char32_t unit = unitAt(position);
        // Needs all four bytes of a surrogate pair before looking at the second unit, so a text
        // cut off after a high surrogate is not read past its end.
        if (isHigh(unit) && position + 3 < bytes.size() && isLow(unitAt(position + 2))) {
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8Char(0x10000 + ((unit - 0xD800) << 10) + (unitAt(position + 2) - 0xDC00), out);
            position += 2;
        } else if (isHigh(unit) || isLow(unit)) {
            appendUtf8Char(replacementCharacter, out);
        } else {
            appendUtf8Char(unit, out);
        }
    }
    // An odd byte is left at the end; it shows as a replacement character instead of vanishing.
    if (position < bytes.size()) {
        appendUtf8Char(replacementCharacter, out);
    }
    return out;
}

// CR, LF and CR LF each end a line, so "a\r\n\nb" gives "a", "" and "b". A line end at the very
// end adds no empty line, and empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::size_t size = text.size();
    for (std::size_t position = 0; position < size; ++position) {
        const char character = text[position];
        if (character != '\r' && character != '\n') {
            continue;
        }
        lines.emplace_back(text.substr(start, position - start));
        if (character == '\r' && position + 1 < size && text[position + 1] == '\n') {
            ++position;
        }
        start = position + 1;
    }
    if (start < size) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

// Returns false on a read error, with errno as the stream left it.
bool readAll(std::istream& in, std::string& content)
{
    constexpr std::size_t chunk = 1 << 16;
    std::size_t used = 0;
    while (in) {
        // Grows the text by 64 KiB per round and reads straight into it. The last read usually
        // comes up short, so gcount() says how much is real and the final resize cuts off the
        // rest.
        content.resize(used + chunk);
        in.read(content.data() + used, static_cast<std::streamsize>(chunk));
        used += static_cast<std::size_t>(in.gcount());
    }
    content.resize(used);
    // Reaching the end sets failbit as well, so only badbit counts as an error.
    return !in.bad();
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TextLineWriter::TextLineWriter(std::ostream& out, std::filesystem::path path) : m_out(out), m_path(std::move(path)) {}

void appendTextLine(std::string_view utf8, std::string& out)
{
    windows1252().appendFromUtf8(utf8, out);
    out += "\r\n";
}

void TextLineWriter::writeLine(std::string_view utf8)
{
    // The buffer is a member so that its memory is reused from line to line.
    m_buffer.clear();
    appendTextLine(utf8, m_buffer);
    // Cleared after the conversion and right before the write, so that an older error is not given
    // as the reason.
    errno = 0;
    m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    if (!m_out) {
        fail(errno);
    }
}

void TextLineWriter::flush()
{
    errno = 0;
    // A buffering stream may report a full disk only here, so a successful writeLine() does not
    // yet prove that the text was stored.
    m_out.flush();
    if (!m_out) {
        fail(errno);
    }
}

void TextLineWriter::fail(int error) const
{
    if (m_path.empty()) {
        throw FileError(withReason("Unable to write the text", error));
    }
    throw FileError(withReason("Unable to write to " + m_path.string(), error));
}

std::vector<std::string> splitTextLines(std::string_view content)
{
    // The mark is cut off before converting, or it would become part of the first line.
    if (startsWith(content, "\xEF\xBB\xBF")) {
        return splitLines(validUtf8(content.substr(3)));
    }
    if (startsWith(content, "\xFF\xFE")) {
        return splitLines(utf16ToUtf8(content.substr(2), true));
    }
    if (startsWith(content, "\xFE\xFF")) {
        return splitLines(utf16ToUtf8(content.substr(2), false));
    }
    return splitLines(windows1252().toUtf8(content));
}

std::vector<std::string> readTextLines(std::istream& in)
{
    std::string content;
    errno = 0;
    if (!readAll(in, content)) {
        throw FileError(withReason("Unable to read the text", errno));
    }
    return splitTextLines(content);
}

std::vector<std::string> readTextFile(const std::filesystem::path& path)
{
    errno = 0;
    // Binary mode keeps the bytes as stored; splitLines() deals with the line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw FileError(withReason("Unable to open " + path.string(), errno));
    }
    std::string content;
    errno = 0;
    if (!readAll(in, content)) {
        throw FileError(withReason("Unable to read " + path.string(), errno));
    }
    return splitTextLines(content);
}

} // namespace common
