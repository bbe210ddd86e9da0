#pragma once

#include "mixorder/cli/commandline.h"

namespace mixorder::cli {

// "demo-host [--orders N] [--lines-per-order N] [--closed-percent N] [--seed N] [--today YYYY-MM-DD]":
// creates or replaces the demo host in "<program folder>/demohost" and lists what it made.
int runDemoHost(const CommandContext& context, ArgumentList& arguments);

inline constexpr Command kDemoHostCommand{
    "demo-host", "[--orders N] [--lines-per-order N] [--closed-percent N] [--seed N] [--today YYYY-MM-DD]",
    "Create or replace the demo host (system name *DEMO) in FOLDER/demohost.", runDemoHost};

} // namespace mixorder::cli
