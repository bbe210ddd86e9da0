/*
 * Gathers the command descriptors in one constant table and runs the program with it. Lookup and
 * usage text both work from this table, so its order is also the order in which the help lists the
 * commands.
 */
#include "mixorder/cli/commands.h"

#include "mixorder/cli/demohostcommand.h"
#include "mixorder/cli/exportcommands.h"
#include "mixorder/cli/historycommand.h"
#include "mixorder/cli/hostcommands.h"
#include "mixorder/cli/updatecommand.h"

#include <array>

namespace mixorder::cli {

namespace {

// A new command adds its entry here.
constexpr std::array kCommands{
    kDemoHostCommand, kOrdersCommand,  kExportCommand,    kRestoreCommand,
    kHistoryCommand,  kSystemsCommand, kLibrariesCommand, kCheckUpdatesCommand,
};

} // namespace

std::span<const Command> allCommands()
{
    return kCommands;
}

int runMixorderCli(std::span<const std::string> arguments, std::ostream& out, std::ostream& err, const Clock& today)
{
    return runCommandLine(arguments, kCommands, out, err, today);
}

} // namespace mixorder::cli
