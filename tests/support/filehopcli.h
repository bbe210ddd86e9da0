#pragma once

#include "tests/support/clirun.h"

#include <filesystem>
#include <string>

namespace testsupport {

// Runs the built filehop-cli on the program folder `folder` with `arguments` (already quoted for the
// shell) and `input` as its standard input; `prefix` is shell text put before the program (variables,
// "timeout ..."). Its input and error output pass through files in `folder`.
CliRun runFilehopCli(const std::filesystem::path& folder, const std::string& arguments, const std::string& input = "",
                     const std::string& prefix = "");

} // namespace testsupport
