#pragma once

#include "tests/support/demotoday.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

struct CliRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs mixorder-cli's command line in this process, the arguments separated by blanks, with
// `workingFolder` (when given) as the working folder for the time of the run. Its clock says kDemoToday,
// whatever the machine's says.
CliRun runCli(std::string_view arguments, const std::filesystem::path& workingFolder = {});

} // namespace testsupport
