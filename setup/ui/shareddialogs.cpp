/*
 * Builds the shared dialogs as a chain of objects and runs them. The setup entry points differ in
 * what they do around the window's modal run(), but they all work on the one SetupState and return
 * the host settings it ends up with.
 */
#include "setup/ui/shareddialogs.h"

#include "common/core/programfolder.h"

namespace setup {

// Built in member order, because later objects refer to earlier ones, and destroyed in reverse. A
// parent must outlive this object, or Qt would delete the form first and its unique_ptr would
// delete it again.
SharedDialogs::SharedDialogs(const SetupVariant& variant, const std::filesystem::path& programFolder,
                             host::HostPrograms& programs, common::Prompts& prompts, QWidget* parent,
                             std::filesystem::path programFile)
    : m_errorDialog(std::make_unique<common::TerrInfo>(parent)),
      m_errInfo(std::make_unique<common::ErrInfo>(*m_errorDialog, prompts)),
      m_host(std::make_unique<HostUtilities>(programs, *m_errInfo)),
      m_setupState(std::make_unique<SetupState>(variant, common::MixorderIniPath(programFolder), *m_host)),
      m_setupForm(std::make_unique<TSetupForm>(*m_setupState, prompts, parent)),
      m_aboutBox(std::make_unique<common::TAboutBox>(prompts, std::move(programFile), parent))
{}

SharedDialogs::~SharedDialogs() = default;

common::HostSettings SharedDialogs::setupAtStartup()
{
    m_host->SystemDefined = false;
    m_host->UserSpaceCreated = false;
    // The qualified name is needed: a plain setupAtStartup would find this member instead.
    return setup::setupAtStartup(*m_setupState, [this] { return m_setupForm->run(); });
}

common::HostSettings SharedDialogs::configureAtStartup(const common::HostSettings& settings)
{
    m_host->SystemDefined = false;
    m_host->UserSpaceCreated = false;
    return configureMissingSystem(*m_setupState, settings, [this] { return m_setupForm->run(); });
}

SetupOutcome SharedDialogs::setupCommand(const common::HostSettings& settings)
{
    return runSetupCommand(*m_setupState, settings, [this] { return m_setupForm->run(); });
}

// Unlike setupCommand(), this does not copy the lists' texts into the settings, and reconnect
// stays false.
SetupOutcome SharedDialogs::setupDialog(const common::HostSettings& settings)
{
    m_setupState->setHostSettings(settings);
    SetupOutcome outcome;
    outcome.accepted = m_setupForm->run();
    outcome.settings = m_setupState->hostSettings();
    return outcome;
}

void SharedDialogs::about()
{
    m_aboutBox->exec();
}

} // namespace setup
