#include "common/core/heapsetup.h"
#include "common/core/regional.h"
#include "mixorder/cli/commands.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // An export holds every open order line and every listed order in memory at once.
    common::growHeapOnHugePages();
    // The same regional settings as the window, so that both write the same files.
    common::setRegionalFromSystemLocale();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return mixorder::cli::runMixorderCli(arguments, std::cout, std::cerr, mixorder::systemClock());
}
