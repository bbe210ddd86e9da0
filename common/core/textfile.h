#pragma once

#include "common/core/error.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A text file that cannot be opened, read or written.
class FileError final : public Error
{
public:
    using Error::Error;
};

// Writes the text files the programs hand to other systems: one line per call, in Windows-1252
// (characters outside it become "?"), each ended by CR LF, no byte-order mark.
// The stream is checked after every line, so a full disk ends the export at the line that failed.
class TextLineWriter final
{
public:
    // `path` names the file in error messages; empty when the stream is not a file.
    explicit TextLineWriter(std::ostream& out, std::filesystem::path path = {});

    // Throws FileError when the stream fails.
    void writeLine(std::string_view utf8);
    template <typename Lines> void writeLines(const Lines& lines)
    {
        for (const auto& line : lines) {
            writeLine(line);
        }
    }
    // Pushes buffered text to the file; throws FileError when that fails. Call before closing,
    // as a stream that fails only when it is closed reports nothing.
    void flush();

private:
    [[noreturn]] void fail(int error) const;

    std::ostream& m_out;
    std::filesystem::path m_path;
    std::string m_buffer;
};

// Appends the bytes of one line as TextLineWriter writes it: Windows-1252, ended by CR LF.
void appendTextLine(std::string_view utf8, std::string& out);

// Splits the content of a text file into lines, without their ends, as UTF-8. A line ends at
// CR LF, LF or CR; a last line without an end is still a line; an empty text has no lines.
// The text is Windows-1252 unless it begins with a byte-order mark: EF BB BF UTF-8, FF FE UTF-16
// little-endian, FE FF UTF-16 big-endian. Bytes that are not valid in a marked encoding become
// U+FFFD.
std::vector<std::string> splitTextLines(std::string_view content);

// Reads the whole stream and splits it as splitTextLines does. Throws FileError on a read error.
std::vector<std::string> readTextLines(std::istream& in);

// Throws FileError when the file cannot be opened or read.
std::vector<std::string> readTextFile(const std::filesystem::path& path);

} // namespace common
