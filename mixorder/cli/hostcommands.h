#pragma once

#include "mixorder/cli/commandline.h"

namespace mixorder::cli {

// "systems": the configured host systems, one per line, the default marked "(default)".
int runSystems(const CommandContext& context, ArgumentList& arguments);
// "libraries [--system NAME]": the data libraries of the system (default: "Host" of Mixorder.INI,
// else the default system) through the same host calls as the setup dialog; the configured data
// library marked "(configured)". Host failures are reported with the texts of the "Error
// Information" dialog on the error stream, and the exit code is then 1.
int runLibraries(const CommandContext& context, ArgumentList& arguments);

inline constexpr Command kSystemsCommand{"systems", "", "List the configured host systems; the default is marked.",
                                         runSystems};
inline constexpr Command kLibrariesCommand{
    "libraries", "[--system NAME]", "List the data libraries of a host system as the setup dialog does.", runLibraries};

} // namespace mixorder::cli
