#pragma once

#include "tests/support/clirun.h"
#include "tests/support/demotoday.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Runs mixorder-cli's command line in this process, the arguments separated by blanks, with
// `workingFolder` (when given) as the working folder for the time of the run. Its clock says kDemoToday,
// whatever the machine's says.
CliRun runCli(std::string_view arguments, const std::filesystem::path& workingFolder = {});

} // namespace testsupport
