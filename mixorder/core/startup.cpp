/*
 * Runs the start-up decisions through the callbacks of StartupSteps: the settings are loaded,
 * completed by the dialog when the system name is empty, passed to their owner, and only then used
 * to connect or to give up with a message.
 */
#include "mixorder/core/startup.h"

#include "common/core/connectionstring.h"

#include <fstream>
#include <system_error>

namespace mixorder {

std::filesystem::path defaultSysnameFile()
{
    return std::filesystem::path("/Sysname.dat");
}

StartupResult connectAtStartup(const StartupSteps& steps, common::Prompts& prompts)
{
    common::HostSettings settings = common::LoadHostSettings(steps.settingsFile);
    if (settings.systemName.empty() && steps.configure) {
        settings = steps.configure(settings);
        if (steps.settingsWritten) {
            steps.settingsWritten();
        }
    }
    // Both outcomes pass here, so the owner gets the settings even when the system name is still
    // empty. The connect step is given no settings, so this has to come first.
    if (steps.useSettings) {
        steps.useSettings(settings);
    }

    if (!settings.systemName.empty()) {
        if (steps.splashStatus) {
            steps.splashStatus("Connecting to " + common::shownSystemName(settings.systemName) + "...");
        }
        if (steps.connect) {
            // A status line that does nothing stands in for an unset one, so connect can call it
            // without a check.
            steps.connect(steps.splashStatus ? steps.splashStatus : [](const std::string&) {});
        }
        return StartupResult::Running;
    }

    // Only a file that can be opened is deleted; whether the deletion worked does not matter.
    if (std::ifstream(steps.sysnameFile).is_open()) {
        std::error_code ignored;
        std::filesystem::remove(steps.sysnameFile, ignored);
    }
    prompts.showMessage(kMissingSystemMessage);
    return StartupResult::Aborted;
}

} // namespace mixorder
