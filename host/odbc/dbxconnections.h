#pragma once

#include "host/hostdatabase.h"

#include <filesystem>
#include <string_view>

namespace host {

// The file and section in which the connection layer keeps the host connection's parameters.
inline constexpr std::string_view kDbxConnectionsFileName = "dbxconnections.ini";
inline constexpr std::string_view kDbxConnectionName = "MYAS400CONN";

// Merges the "key=value" lines of section "MYAS400CONN" of "dbxconnections.ini" in the given folder
// (the one named by "WinDir") into the parameters: a name already there (compared without regard to
// case) takes the file's value in its place, a new name is appended. Returns false, leaving the
// parameters as they were, when the folder is empty or the file or the section is missing or
// unreadable.
bool readDbxConnectionParams(const std::filesystem::path& windowsFolder, ConnectionParams& params);

} // namespace host
