#include "common/core/regional.h"
#include "mixorder/cli/commandline.h"
#include "mixorder/cli/demohostcommand.h"
#include "mixorder/cli/exportcommands.h"
#include "mixorder/cli/updatecommand.h"

#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Every command of the program; a new command adds its entry here.
constexpr std::array kCommands{
    mixorder::cli::kDemoHostCommand,
    mixorder::cli::kOrdersCommand,
    mixorder::cli::kExportCommand,
    mixorder::cli::kCheckUpdatesCommand,
};

} // namespace

int main(int argc, char** argv)
{
    // The same regional settings as the window, so that both write the same files.
    common::setRegionalFromSystemLocale();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return mixorder::cli::runCommandLine(arguments, kCommands, std::cout, std::cerr);
}
