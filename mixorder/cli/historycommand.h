#pragma once

#include "mixorder/cli/commandline.h"

namespace mixorder::cli {

// "history [--order INV] [--since YYYY-MM-DD] [--format text|json]": the export history of the
// program folder, oldest run first. --order keeps the runs that wrote or removed that invoice, with
// that order alone; --since the runs started on or after that day. No history yet: no run.
int runHistory(const CommandContext& context, ArgumentList& arguments);

inline constexpr Command kHistoryCommand{
    "history", "[--order INV] [--since YYYY-MM-DD] [--format text|json]",
    "Print the export history (history.sqlite): each run with who ran it, its outcome, its files with their "
    "SHA-256 and its orders.",
    runHistory};

} // namespace mixorder::cli
