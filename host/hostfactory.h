#pragma once

#include "host/hostdatabase.h"
#include "host/hostprograms.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace host {

// The system name that selects the embedded demo host instead of an ODBC data source.
inline constexpr std::string_view kDemoSystemName = "*DEMO";

// Whether the configured system name selects the demo host: "*DEMO" in any letter case.
bool isDemoSystem(std::string_view systemName);

// The back end for the configured system: the demo host in "<programFolder>/demohost" for "*DEMO",
// otherwise the ODBC back end, whose "DATABASE" parameter names the data source.
std::unique_ptr<HostDatabase> createHostDatabase(std::string_view systemName,
                                                 const std::filesystem::path& programFolder);

// The program's host calls: "*DEMO" (when `programFolder`/demohost exists) is the demo host, every
// other name an ODBC data source of the user or of the system. See docs/host-programs.md.
std::unique_ptr<HostPrograms> createHostPrograms(const std::filesystem::path& programFolder);

} // namespace host
