#pragma once

#include "common/core/error.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace common {

// A program file's version record. Both fields start empty; the caller owns the record.
struct tAppInfo
{
    std::string strFileVersion; // "FileVersion", for example "2.0.6.15"
    std::string strFileDesc;    // "FileDescription"; empty when the record has none
};

// Raised when a program file cannot be read or is a damaged ELF file. The message is "AppInfo",
// a line feed and the underlying message.
class AppInfoError final : public Error
{
public:
    explicit AppInfoError(const std::string& detail);

    const std::string& detail() const noexcept { return m_detail; }

private:
    std::string m_detail;
};

// Reads the version record (see docs/version-records.md) from the program file itself; the program
// is never run. A file without a record, ELF or not, returns true and leaves `info` untouched. When
// the record is found both fields are set, a missing key giving an empty field. Throws AppInfoError.
bool GetAppInfo(const std::filesystem::path& path, tAppInfo& info);

// The same over a file's bytes held in memory.
bool GetAppInfoFromImage(std::span<const std::byte> image, tAppInfo& info);

// The file of the program that is running now. Throws AppInfoError.
std::filesystem::path RunningExecutablePath();

} // namespace common
