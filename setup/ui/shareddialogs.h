#pragma once

#include "common/core/errorinformation.h"
#include "common/core/prompts.h"
#include "common/setup/hostutilities.h"
#include "common/setup/setupdialog.h"
#include "common/ui/taboutbox.h"
#include "common/ui/terrinfo.h"
#include "common/ui/tsetupform.h"
#include "host/hostprograms.h"

#include <filesystem>
#include <memory>

class QWidget;

namespace common {

// The dialogs both programs share and the host objects behind them, built once by the program
// and kept to its end: the "Error Information" dialog, the host utilities on the configured
// systems, the setup dialog in the program's variant, and the about box.
class SharedDialogs final
{
public:
    // `programFolder` holds "Mixorder.INI" and, for "*DEMO", the demo host. `programs` defaults to
    // the configured systems (createHostPrograms); `programFile` to the running executable.
    SharedDialogs(const SetupVariant& variant, const std::filesystem::path& programFolder, Prompts& prompts,
                  QWidget* parent = nullptr, std::unique_ptr<host::HostPrograms> programs = nullptr,
                  std::filesystem::path programFile = {});
    ~SharedDialogs();

    SharedDialogs(const SharedDialogs&) = delete;
    SharedDialogs& operator=(const SharedDialogs&) = delete;

    HostUtilities& host() noexcept { return *m_host; }
    SetupState& setupState() noexcept { return *m_setupState; }
    TSetupForm& setupForm() noexcept { return *m_setupForm; }
    TAboutBox& aboutBox() noexcept { return *m_aboutBox; }
    TerrInfo& errorDialog() noexcept { return *m_errorDialog; }
    ErrInfo& errInfo() noexcept { return *m_errInfo; }

    // Start-up (the flags cleared, the settings loaded, the dialog shown when no system is
    // configured): the host settings afterwards, a system configured when their system name is set.
    HostSettings setupAtStartup();
    // Start-up after the settings were loaded and "Host" was found empty: the flags cleared and the
    // dialog shown on `settings` with nothing chosen; the host settings it leaves.
    HostSettings configureAtStartup(const HostSettings& settings);
    // Mixorder's File > Setup on the program's host settings; the caller takes the outcome's.
    SetupOutcome setupCommand(const HostSettings& settings);
    // Filehop's File > Setup: the dialog as it is, on the program's host settings; whether OK closed it
    // and the host settings it leaves, for the caller to take.
    SetupOutcome setupDialog(const HostSettings& settings);
    // Help > About.
    void about();

private:
    std::unique_ptr<host::HostPrograms> m_programs;
    std::unique_ptr<TerrInfo> m_errorDialog;
    std::unique_ptr<ErrInfo> m_errInfo;
    std::unique_ptr<HostUtilities> m_host;
    std::unique_ptr<SetupState> m_setupState;
    std::unique_ptr<TSetupForm> m_setupForm;
    std::unique_ptr<TAboutBox> m_aboutBox;
};

} // namespace common
