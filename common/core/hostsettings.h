#pragma once

#include <filesystem>
#include <string>

namespace common {

// Which host the export program works on: "Host" and "DataLib" of section "REPETE" of "Mixorder.INI".
// Each program run keeps one value of it in its session; the setup dialog edits a copy that its caller
// takes back.
struct HostSettings
{
    // The IBM i system to connect to, as the host connection names it. Empty means not configured.
    std::string systemName;
    // The host library that holds the order tables. Empty means not configured.
    std::string dataLibrary;

    friend bool operator==(const HostSettings&, const HostSettings&) = default;
};

// "Host" and "DataLib" of section "REPETE" of the given "Mixorder.INI" (empty when the file or a key
// is missing).
HostSettings LoadHostSettings(const std::filesystem::path& iniPath);

} // namespace common
