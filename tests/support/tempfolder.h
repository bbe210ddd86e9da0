#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A new, empty folder under the system's temporary folder, unique to this process and this object
// (so tests on a shared machine never meet), removed with everything in it at the end.
class TempFolder final
{
public:
    explicit TempFolder(std::string_view tag = "tg");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The whole file as bytes; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
// Creates or replaces the file with exactly these bytes, and the folders above it that are missing.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// The names in a folder, sorted: what a test checks when nothing may be left behind.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
