#pragma once

#include "common/core/errorinformation.h"
#include "common/core/prompts.h"
#include "common/ui/taboutbox.h"
#include "common/ui/terrinfo.h"
#include "host/hostprograms.h"
#include "setup/core/hostutilities.h"
#include "setup/core/setupdialog.h"
#include "setup/ui/tsetupform.h"

#include <filesystem>
#include <memory>

class QWidget;

namespace setup {

// The dialogs both programs share and the host objects behind them, built once by the program
// and kept to its end: the "Error Information" dialog, the host utilities on the program's host
// calls, the setup dialog in the program's variant, and the about box.
class SharedDialogs final
{
public:
    // `programFolder` holds "Mixorder.INI"; `programs` (the program's, which outlive these dialogs)
    // lists the systems and defines the host jobs; `programFile` defaults to the running executable.
    SharedDialogs(const SetupVariant& variant, const std::filesystem::path& programFolder, host::HostPrograms& programs,
                  common::Prompts& prompts, QWidget* parent = nullptr, std::filesystem::path programFile = {});
    ~SharedDialogs();

    SharedDialogs(const SharedDialogs&) = delete;
    SharedDialogs& operator=(const SharedDialogs&) = delete;

    HostUtilities& host() noexcept { return *m_host; }
    SetupState& setupState() noexcept { return *m_setupState; }
    TSetupForm& setupForm() noexcept { return *m_setupForm; }
    common::TAboutBox& aboutBox() noexcept { return *m_aboutBox; }
    common::TerrInfo& errorDialog() noexcept { return *m_errorDialog; }
    common::ErrInfo& errInfo() noexcept { return *m_errInfo; }

    // Start-up (the flags cleared, the settings loaded, the dialog shown when no system is
    // configured): the host settings afterwards, a system configured when their system name is set.
    common::HostSettings setupAtStartup();
    // Start-up after the settings were loaded and "Host" was found empty: the flags cleared and the
    // dialog shown on `settings` with nothing chosen; the host settings it leaves.
    common::HostSettings configureAtStartup(const common::HostSettings& settings);
    // Mixorder's File > Setup on the program's host settings; the caller takes the outcome's.
    SetupOutcome setupCommand(const common::HostSettings& settings);
    // Filehop's File > Setup: the dialog as it is, on the program's host settings; whether OK closed it
    // and the host settings it leaves, for the caller to take.
    SetupOutcome setupDialog(const common::HostSettings& settings);
    // Help > About.
    void about();

private:
    std::unique_ptr<common::TerrInfo> m_errorDialog;
    std::unique_ptr<common::ErrInfo> m_errInfo;
    std::unique_ptr<HostUtilities> m_host;
    std::unique_ptr<SetupState> m_setupState;
    std::unique_ptr<TSetupForm> m_setupForm;
    std::unique_ptr<common::TAboutBox> m_aboutBox;
};

} // namespace setup
