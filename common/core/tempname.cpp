/*
 * Derives the temporary name by plain text editing, without touching the disk.
 */
#include "common/core/tempname.h"

#include <string>
#include <utility>

namespace common {

std::filesystem::path TempNameOf(const std::filesystem::path& path)
{
    std::string text = path.string();
    const std::size_t folderEnd = text.find_last_of("/\\");
    const std::size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
    const std::size_t dot = text.rfind('.');
    // A dot in a folder does not count: "a.b/file" becomes "a.b/file.TMP".
    if (dot != std::string::npos && dot >= nameStart) {
        text.resize(dot);
    }
    text += ".TMP";
    return std::filesystem::path(std::move(text));
}

} // namespace common
