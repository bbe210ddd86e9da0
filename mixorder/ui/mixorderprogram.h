#pragma once

#include "common/core/prompts.h"
#include "mixorder/core/mixordersession.h"
#include "mixorder/ui/tform2.h"
#include "mixorder/ui/trepetef1.h"
#include "setup/ui/shareddialogs.h"

#include <filesystem>
#include <memory>

namespace mixorder {

// The program from its start to its main window: splash window, application title, main window,
// host settings, first connection. The objects live as long as this one.
class MixorderProgram final
{
public:
    MixorderProgram(std::filesystem::path programFolder, common::Prompts& prompts, Clock today);
    ~MixorderProgram();
    MixorderProgram(const MixorderProgram&) = delete;
    MixorderProgram& operator=(const MixorderProgram&) = delete;

    // The start-up sequence. True when the main window was shown and runs; false when the program
    // ends because no host system is configured (the message has been shown) or the operator gave up
    // waiting for the host (Cancel on the splash window).
    bool start();

    TRepeteF1* mainWindow() noexcept { return m_window.get(); }
    // The session of the program; start() makes it.
    MixorderSession& session() noexcept { return *m_session; }
    HostConnection& connection() noexcept { return m_session->connection(); }
    MixorderState& state() noexcept { return m_session->state(); }
    // Where "Sysname.dat" is looked for; tests point it into their own folder.
    void setSysnameFile(std::filesystem::path file) { m_sysnameFile = std::move(file); }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_settingsFile;
    std::filesystem::path m_sysnameFile;
    common::Prompts& m_prompts;
    Clock m_today;
    // The host's program calls behind the setup dialog's lists.
    std::unique_ptr<host::HostPrograms> m_hostPrograms;
    std::unique_ptr<MixorderSession> m_session;
    // The window shows the session, so it goes first.
    std::unique_ptr<TRepeteF1> m_window;
    // Its dialogs are children of the window, so they go first.
    std::unique_ptr<setup::SharedDialogs> m_dialogs;
};

} // namespace mixorder
