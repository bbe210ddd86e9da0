#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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
// Creates or replaces the file with exactly these bytes.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace testsupport
