#pragma once

#include "common/core/prompts.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/ui/tform2.h"
#include "mixorder/ui/trepetef1.h"

#include "common/ui/shareddialogs.h"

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
    // ends because no host system is configured (the message has been shown).
    bool start();

    TRepeteF1* mainWindow() noexcept { return m_window.get(); }
    HostConnection& connection() noexcept { return m_connection; }
    MixorderState& state() noexcept { return m_state; }
    // Where "Sysname.dat" is looked for; tests point it into their own folder.
    void setSysnameFile(std::filesystem::path file) { m_sysnameFile = std::move(file); }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_settingsFile;
    std::filesystem::path m_sysnameFile;
    common::Prompts& m_prompts;
    Clock m_today;
    MixorderState m_state;
    HostConnection m_connection;
    std::unique_ptr<TRepeteF1> m_window;
    // Its dialogs are children of the window, so they go first.
    std::unique_ptr<common::SharedDialogs> m_dialogs;
};

} // namespace mixorder
