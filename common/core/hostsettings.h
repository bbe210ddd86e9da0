#pragma once

#include <filesystem>
#include <string>

namespace common {

// The IBM i system to connect to, as the host connection names it. Empty means not configured.
extern std::string SystemName;
// The host library that holds the order tables. Empty means not configured.
extern std::string DataLibrary;

// Sets SystemName and DataLibrary from "Host" and "DataLib" of section "REPETE" of the given
// "Mixorder.INI" (empty when the file or a key is missing).
void LoadHostSettings(const std::filesystem::path& iniPath);

} // namespace common
