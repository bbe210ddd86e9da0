#pragma once

#include "mixorder/cli/commandline.h"

#include <ostream>
#include <span>
#include <string>

namespace mixorder::cli {

// Every command of mixorder-cli.
std::span<const Command> allCommands();

// mixorder-cli with its arguments (without the program name): the whole program, for its own
// main and for tests that run it in their process. `today` gives the date the view and demo-host start from.
int runMixorderCli(std::span<const std::string> arguments, std::ostream& out, std::ostream& err, const Clock& today);

} // namespace mixorder::cli
