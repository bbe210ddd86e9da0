#include "common/ui/shareddialogs.h"

#include "common/core/programfolder.h"

namespace common {

SharedDialogs::SharedDialogs(const SetupVariant& variant, const std::filesystem::path& programFolder, Prompts& prompts,
                             QWidget* parent, std::unique_ptr<host::HostPrograms> programs,
                             std::filesystem::path programFile)
    : m_programs(programs ? std::move(programs) : host::createHostPrograms(programFolder)),
      m_errorDialog(std::make_unique<TerrInfo>(parent)), m_errInfo(std::make_unique<ErrInfo>(*m_errorDialog, prompts)),
      m_host(std::make_unique<HostUtilities>(*m_programs, *m_errInfo)),
      m_setupState(std::make_unique<SetupState>(variant, MixorderIniPath(programFolder), *m_host)),
      m_setupForm(std::make_unique<TSetupForm>(*m_setupState, prompts, parent)),
      m_aboutBox(std::make_unique<TAboutBox>(prompts, std::move(programFile), parent))
{}

SharedDialogs::~SharedDialogs() = default;

HostSettings SharedDialogs::setupAtStartup()
{
    m_host->SystemDefined = false;
    m_host->UserSpaceCreated = false;
    return common::setupAtStartup(*m_setupState, [this] { return m_setupForm->run(); });
}

HostSettings SharedDialogs::configureAtStartup(const HostSettings& settings)
{
    m_host->SystemDefined = false;
    m_host->UserSpaceCreated = false;
    return configureMissingSystem(*m_setupState, settings, [this] { return m_setupForm->run(); });
}

SetupOutcome SharedDialogs::setupCommand(const HostSettings& settings)
{
    return runSetupCommand(*m_setupState, settings, [this] { return m_setupForm->run(); });
}

SetupOutcome SharedDialogs::setupDialog(const HostSettings& settings)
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

} // namespace common
