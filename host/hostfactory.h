#pragma once

#include "host/hostdatabase.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace host {

// The system name that selects the embedded demo host instead of an ODBC data source.
inline constexpr std::string_view kDemoSystemName = "*DEMO";

// The back end for the configured system: the demo host in "<programFolder>/demohost" for "*DEMO"
// (in any letter case), otherwise the ODBC back end, whose "DATABASE" parameter names the data source.
std::unique_ptr<HostDatabase> createHostDatabase(std::string_view systemName,
                                                 const std::filesystem::path& programFolder);

} // namespace host
