// Arbitrary bytes as a text file: reading never fails, every line is valid UTF-8 without line ends,
// and lines written back and read again are the same lines.

#include "common/core/codepage.h"
#include "common/core/textfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool isValidUtf8(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size()) {
        char32_t character = 0;
        const std::size_t length = common::decodeUtf8Char(text.substr(position), character);
        if (length == 0) {
            return false;
        }
        position += length;
    }
    return true;
}

bool startsWithMark(std::string_view bytes)
{
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
}

std::string writeLines(const std::vector<std::string>& lines)
{
    std::ostringstream out;
    common::TextLineWriter writer(out);
    writer.writeLines(lines);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    const std::vector<std::string> lines = common::readTextLines(in);

    for (const auto& line : lines) {
        require(isValidUtf8(line));
        require(line.find_first_of("\r\n") == std::string::npos);
    }

    // Without a mark the text is Windows-1252, which holds every character read from it.
    const std::string written = writeLines(lines);
    if (!startsWithMark(bytes)) {
        require(common::splitTextLines(written) == lines);
    }

    // Any lines: what is read back is each line as Windows-1252 can hold it, unless the written
    // bytes happen to begin like a mark.
    if (!startsWithMark(written)) {
        const std::vector<std::string> readBack = common::splitTextLines(written);
        require(readBack.size() == lines.size());
        for (std::size_t index = 0; index < lines.size(); ++index) {
            require(readBack[index] == common::fromWindows1252(common::toWindows1252(lines[index])));
        }
    }

    require(common::toWindows1252(bytes).size() <= bytes.size());
    return 0;
}
