#pragma once

#include "mixorder/cli/commandline.h"

namespace mixorder::cli {

// "check-updates [--yes]": Help > "Check for updates" without a window. The messages go to standard
// output; the question is answered No, or Yes with --yes (which starts the updater). Exit code 0 when
// the program is current or the updater was started, 3 when a newer version is available, 1 when the
// check failed or the server has no version file.
int runCheckUpdates(const CommandContext& context, ArgumentList& arguments);

inline constexpr int kExitNewerVersion = 3;

inline constexpr Command kCheckUpdatesCommand{
    "check-updates", "[--yes]",
    "Ask the update server (section \"Update\" of Mixorder.INI) for a newer version; --yes starts the updater.",
    runCheckUpdates};

} // namespace mixorder::cli
