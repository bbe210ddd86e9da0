/*
 * Prints the host systems and the data libraries for the command line. Both commands refuse
 * leftover arguments before they create the host programs, then write results to the output stream
 * and explanations to the error stream. The library listing goes through two choice lists, and the
 * system list has to be filled first, since the library call is given no system of its own.
 */
#include "mixorder/cli/hostcommands.h"

#include "common/core/connectionstring.h"
#include "common/core/errorinformation.h"
#include "common/core/hostsettings.h"
#include "common/core/programfolder.h"
#include "common/core/prompts.h"
#include "host/hostfactory.h"
#include "setup/core/hostutilities.h"

#include <ostream>

namespace mixorder::cli {

int runSystems(const CommandContext& context, ArgumentList& arguments)
{
    arguments.expectEmpty();
    const auto programs = host::createHostPrograms(context.programFolder);
    const host::SystemList systems = programs->systems();
    for (const std::string& name : systems.names) {
        context.out << name << (name == systems.defaultName ? " (default)" : "") << "\n";
    }
    if (systems.names.empty()) {
        context.err << "No host system is configured (no ODBC data source, no demo host).\n";
    }
    // An empty list still counts as success here, while runLibraries fails without a system.
    return 0;
}

int runLibraries(const CommandContext& context, ArgumentList& arguments)
{
    const std::optional<std::string> system = arguments.takeValue("--system");
    arguments.expectEmpty();
    const common::HostSettings settings = common::LoadHostSettings(common::MixorderIniPath(context.programFolder));

    const auto programs = host::createHostPrograms(context.programFolder);
    common::StreamErrorInfoDisplay display(context.err);
    common::StreamPrompts prompts(context.err);
    common::ErrInfo errInfo(display, prompts);
    setup::HostUtilities utilities(*programs, errInfo);

    // A given --system wins even when its value is empty; the INI name is used only without the
    // option.
    const std::string wanted = system ? *system : settings.systemName;
    setup::ChoiceList systems;
    utilities.FillSystemList(systems, wanted);
    if (systems.text().empty()) {
        context.err << (wanted.empty()
                            ? std::string("No host system is configured.\n")
                            : "The host system \"" + common::shownSystemName(wanted) + "\" is not configured.\n");
        return kExitFailure;
    }
    // The INI's library belongs to the INI's system: with A configured and --system B, an empty
    // name is passed instead.
    const std::string configured = systems.text() == settings.systemName ? settings.dataLibrary : std::string();
    setup::ChoiceList libraries;
    utilities.FillDataLibraryList(libraries, configured);
    for (std::size_t i = 0; i < libraries.items.size(); ++i) {
        context.out << libraries.items[i] << (static_cast<int>(i) == libraries.itemIndex ? " (configured)" : "")
                    << "\n";
    }
    // Failures show only in the display's report count, so lines already printed can still end in
    // exit code 1.
    return display.reports() == 0 ? 0 : kExitFailure;
}

} // namespace mixorder::cli
