/*
 * Turns command-line options into generator settings, creates the demo host below the program
 * folder and prints a table of the libraries made. Options that are not given keep the defaults of
 * DemoHostOptions, except the date, which comes from the context's clock.
 */
#include "mixorder/cli/demohostcommand.h"

#include "host/demo/demogenerator.h"

#include <climits>
#include <iomanip>

namespace mixorder::cli {

int runDemoHost(const CommandContext& context, ArgumentList& arguments)
{
    host::DemoHostOptions options;
    options.today = context.today().date;
    if (const auto orders = arguments.takeInteger("--orders", 1, 1'000'000)) {
        options.orders = static_cast<int>(*orders);
    }
    if (const auto lines = arguments.takeInteger("--lines-per-order", 1, 999)) {
        options.linesPerOrder = static_cast<int>(*lines);
    }
    if (const auto closed = arguments.takeInteger("--closed-percent", 0, 100)) {
        options.closedPercent = static_cast<int>(*closed);
    }
    // The upper bound is the largest unsigned value, so the cast below cannot change the number.
    if (const auto seed = arguments.takeInteger("--seed", 0, UINT_MAX)) {
        options.seed = static_cast<unsigned>(*seed);
    }
    if (const auto today = arguments.takeValue("--today")) {
        const auto date = common::Date::parseIso(*today);
        if (!date) {
            throw UsageError("--today must be a date YYYY-MM-DD (got \"" + *today + "\")");
        }
        options.today = *date;
    }
    // Stands after the last option is taken and before the generator runs, so a mistyped option
    // stops the command while an existing demo host is still untouched.
    arguments.expectEmpty();

    const host::DemoHostSummary summary = host::createDemoHost(context.programFolder / "demohost", options);
    context.out << "Created the demo host in " << summary.folder.string() << " (seed " << options.seed << ", today "
                << options.today.toIso() << "):\n";
    for (const host::DemoLibrarySummary& library : summary.libraries) {
        // setw holds for the next item only, while left and right stay in force; hence the width
        // is repeated and the alignment switched back after the name.
        context.out << "  " << std::left << std::setw(8) << library.name << std::right << std::setw(8) << library.orders
                    << " orders " << std::setw(9) << library.lines << " lines " << std::setw(3) << library.locations
                    << " locations (" << library.mixLocations << " mix) " << library.rations << " rations\n";
    }
    context.out << "Connect with the system name *DEMO and one of these libraries.\n";
    return 0;
}

} // namespace mixorder::cli
