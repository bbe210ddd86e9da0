#pragma once

#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "setup/core/hostutilities.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace setup {

// The two forms of the setup dialog, as data: Mixorder's (four mixer types, "Update Base Formula"
// and "Export drugs") and Filehop's older one (three mixer types, neither box).
struct SetupVariant
{
    std::vector<std::string> mixerTypes;
    bool hasBaseFormula = false;
    bool hasExportDrugs = false;
    int clientWidth = 381;
    int clientHeight = 394;
};
const SetupVariant& mixorderSetupVariant();
const SetupVariant& filehopSetupVariant();

// The output folders the dialog proposes for the mixer types whose output is a folder.
struct ProposedFolders
{
    std::string wemExport;     // WEM's data exchange folder
    std::string microNutrient; // the Micro Nutrient output folder
};
// Under the user's home: "~/WEM/WEMSpeak/data_io" and "~/Documents/ZOV/FTP files".
ProposedFolders proposedFoldersUnder(const std::filesystem::path& home);
ProposedFolders defaultProposedFolders();

struct CheckState
{
    bool visible = false;
    bool enabled = false;
    bool checked = false;
};

// The setup dialog without its window: every control's state and every handler. The window
// forwards each event here and then mirrors the state. Edits section "REPETE" of "Mixorder.INI"
// and its own copy of the host settings, which its caller gives it and takes back.
class SetupState final
{
public:
    enum MixerType
    {
        Repete = 0,
        Wem = 1,
        MicroNutrient = 2,
        WemVersion2 = 3,
    };

    SetupState(const SetupVariant& variant, std::filesystem::path iniPath, HostUtilities& host,
               ProposedFolders folders = defaultProposedFolders());

    const SetupVariant& variant() const noexcept { return m_variant; }
    const std::filesystem::path& iniPath() const noexcept { return m_iniPath; }
    HostUtilities& host() noexcept { return m_host; }

    // The system and the data library as the dialog has them: its caller's when it opens, then as it
    // loads and chooses them (a library chosen is written at once, so Cancel keeps it too).
    const common::HostSettings& hostSettings() const noexcept { return m_hostSettings; }
    void setHostSettings(common::HostSettings settings) { m_hostSettings = std::move(settings); }

    // Controls.
    int mixerType = 0; // index of the chosen mixer type, -1 for none
    CheckState baseFormula;
    CheckState exportFormulas; // "Export formulas": never shown
    CheckState exportDrugs;
    ChoiceList systemList;  // AS/400
    ChoiceList libraryList; // Data Library
    std::string batchSizeText = "     ";
    std::string outputLabel = "SABRE Output file";
    int outputLabelLeft = 19;
    std::string outputPath;
    bool loadLbs = false; // "Show load size and batch size in lbs:"
    bool okEnabled = true;
    std::vector<std::string> sectionLines;
    std::string browseFolder;

    // State of the dialog object.
    int BatchSize = 0;
    std::string initialdir;

    void GetIniInfo(std::vector<std::string>& M);
    bool acceptAllowed() const { return true; }

    void load();
    void chooseSystem(int index);
    void chooseLibrary(int index);
    // A click on a mixer type; a click on the type already chosen changes nothing.
    void chooseMixerType(int index);
    void editBatchSize(const std::string& text);
    // Browse: the save-file dialog opens with outputPath as its file name; a confirmed path lands here.
    void chooseOutputPath(const std::string& path);
    // OK: writes the keys; throws common::SettingsError when the file refuses a write (the dialog stays).
    void accept();

    static constexpr int kLabelRight = 106;
    static constexpr int kFieldLeft = 120;

private:
    void setBatchText(const std::string& text);
    void applyMixerType(int index);

    const SetupVariant& m_variant;
    std::filesystem::path m_iniPath;
    HostUtilities& m_host;
    ProposedFolders m_folders;
    common::HostSettings m_hostSettings;
};

// What Mixorder's Setup command learnt from the dialog.
struct SetupOutcome
{
    bool accepted = false;         // OK was pressed
    bool reconnect = false;        // system, library or "ExpType" changed: reopen the host connection
    common::HostSettings settings; // for the caller to take, whichever button closed the dialog
};

// Shows the dialog modally (the window has the state load when it appears); true for OK.
using ShowSetupModal = std::function<bool()>;

// Mixorder's Setup command: notes the caller's host settings and "ExpType", puts the two names into
// the dialog's lists, shows it, and after OK takes the lists' texts as the host settings. The caller
// takes the outcome's settings (after Cancel too), then reconnects when told and reads its settings
// again.
SetupOutcome runSetupCommand(SetupState& dialog, const common::HostSettings& settings, const ShowSetupModal& showModal);

// Start-up with no system configured: shows the dialog, on the caller's host settings, with no system
// and no library chosen; after OK the lists' texts are the host settings returned. (After Cancel they
// are what the dialog itself set: a library chosen in it configures the system.)
common::HostSettings configureMissingSystem(SetupState& dialog, const common::HostSettings& settings,
                                            const ShowSetupModal& showModal);

// Start-up: loads the settings through the dialog, then configureMissingSystem when no system is
// configured. The host settings afterwards: a system is configured when their system name is not empty.
common::HostSettings setupAtStartup(SetupState& dialog, const ShowSetupModal& showModal);

} // namespace setup
