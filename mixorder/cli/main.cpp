#include "mixorder/cli/commands.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return mixorder::cli::runMixorderCli(arguments, std::cout, std::cerr);
}
