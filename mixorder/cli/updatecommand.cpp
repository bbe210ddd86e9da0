/*
 * Runs the update check without a window by answering its prompts from the command line. The --yes
 * flag is fixed in the prompts object before the check starts, and the outcome the check returns
 * is then turned into an exit code.
 */
#include "mixorder/cli/updatecommand.h"

#include "common/core/inifile.h"
#include "common/core/programfolder.h"
#include "mixorder/core/updatecheck.h"

namespace mixorder::cli {

namespace {

class UpdatePrompts final : public common::Prompts
{
public:
    UpdatePrompts(std::ostream& out, std::ostream& err, bool answer) : m_out(out), m_err(err), m_answer(answer) {}

    void showMessage(std::string_view text) override { m_out << text << "\n"; }
    void showError(std::string_view text) override { m_err << text << "\n"; }
    // Writes the question with the preset answer after it, so the output shows what was decided;
    // without --yes the line ends in " No".
    bool confirm(std::string_view question) override
    {
        m_out << question << (m_answer ? " Yes" : " No") << "\n";
        return m_answer;
    }

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_answer;
};

} // namespace

int runCheckUpdates(const CommandContext& context, ArgumentList& arguments)
{
    const bool yes = arguments.takeFlag("--yes");
    arguments.expectEmpty();

    const common::IniFile settings(common::MixorderIniPath(context.programFolder));
    const UpdateCheckSetup setup = runningProgramUpdateCheck(settings);
    UpdatePrompts prompts(context.out, context.err, yes);
    switch (checkForUpdates(setup, prompts)) {
    case UpdateCheckOutcome::Current:
    case UpdateCheckOutcome::HandedOff:
        return 0;
    case UpdateCheckOutcome::Declined:
        return kExitNewerVersion;
    case UpdateCheckOutcome::NoVersionFile:
        context.err << "The update server has no version file.\n";
        return kExitFailure;
    // Both share the failure code below, and no text is added here, unlike for a missing version
    // file.
    case UpdateCheckOutcome::NotAVersion:
    case UpdateCheckOutcome::Failed:
        break;
    }
    return kExitFailure;
}

} // namespace mixorder::cli
