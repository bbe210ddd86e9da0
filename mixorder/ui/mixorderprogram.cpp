#include "mixorder/ui/mixorderprogram.h"

#include "common/core/programfolder.h"
#include "host/hostfactory.h"
#include "mixorder/core/startup.h"

#include <QApplication>

namespace mixorder {

namespace {

// "tlglogo.bmp" of the settings folder (the program folder of a portable copy), else the one an
// installed copy keeps in its data folder.
std::filesystem::path splashPicture(const std::filesystem::path& folder)
{
    const std::filesystem::path own = folder / "tlglogo.bmp";
    std::error_code error;
    if (std::filesystem::exists(own, error)) {
        return own;
    }
    try {
        return common::ProgramFolder().parent_path() / common::InstalledDataFolder / "tlglogo.bmp";
    } catch (const common::ProgramFolderError&) {
        return own;
    }
}

} // namespace

MixorderProgram::MixorderProgram(std::filesystem::path programFolder, common::Prompts& prompts, Clock today)
    : m_folder(std::move(programFolder)), m_settingsFile(common::MixorderIniPath(m_folder)),
      m_sysnameFile(defaultSysnameFile()), m_prompts(prompts), m_today(std::move(today))
{}

MixorderProgram::~MixorderProgram() = default;

bool MixorderProgram::start()
{
    auto splash = std::make_unique<TForm2>();
    splash->setStatus("Loading...");
    splash->loadPicture(splashPicture(m_folder));
    splash->show();
    // The start-up blocks the event loop but for the wait for the host: the splash window is mapped
    // and painted now, so that the operator sees what it is waiting for.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    splash->repaint();
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));

    m_session = std::make_unique<MixorderSession>(
        [folder = m_folder](std::string_view system) { return host::createHostDatabase(system, folder); }, m_prompts,
        m_settingsFile, m_today);
    m_window = std::make_unique<TRepeteF1>(*m_session);
    m_hostPrograms = host::createHostPrograms(m_folder);
    m_dialogs = std::make_unique<setup::SharedDialogs>(setup::mixorderSetupVariant(), m_folder, *m_hostPrograms,
                                                       m_prompts, m_window.get());
    m_window->setSharedDialogs(m_dialogs.get());

    StartupSteps steps;
    steps.settingsFile = m_settingsFile;
    steps.sysnameFile = m_sysnameFile;
    steps.splashStatus = splash->statusLine();
    steps.configure = [this](const common::HostSettings& settings) { return m_dialogs->configureAtStartup(settings); };
    steps.settingsWritten = [this] { m_session->runCreationSteps(); };
    steps.useSettings = [this](const common::HostSettings& settings) { m_session->setHostSettings(settings); };
    steps.connect = [this](const HostConnection::StatusLine& status) { m_session->connect(status); };
    // The splash window stays responsive while the host is waited for, and its Cancel ends the program.
    m_session->connection().setOpenRunner(splash->openRunner());
    const StartupResult result = connectAtStartup(steps, m_prompts);
    m_session->connection().setOpenRunner(nullptr);
    const bool cancelled = splash->cancelled();
    splash.reset();
    if (result == StartupResult::Aborted || cancelled) {
        m_dialogs.reset();
        m_window.reset();
        return false;
    }
    m_window->show();
    return true;
}

} // namespace mixorder
