/*
 * Keeps a setup dialog's field values and visibility as plain data and moves them between an INI
 * file, the host utilities and the user's choices. GetIniInfo loads the stored values, and
 * FormShow then has the host utilities fill the two lists. Choosing a system clears the library;
 * choosing a library then stores both, and BitBtn1Click writes them again with the other choices.
 * The free functions at the end run the dialog through a showModal callback and return the host
 * settings that result.
 */
#include "common/setup/setupdialog.h"

#include "common/core/settingskeys.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace common {

namespace {

constexpr std::string_view kSabreLabel = "SABRE Output file";
constexpr std::string_view kWemDirectoryLabel = "WEM Export Directory";
constexpr std::string_view kMicroLabel = "Micro Nutrient Directory";
constexpr std::string_view kWemFileLabel = "WEM Export File";

// Skips leading blanks and reads digits up to the first other character: "  120" gives 120 and
// "12a" gives 12. Empty or blank text gives 0, because find_first_not_of then returns npos and the
// loop does not run.
int parseBatchSize(const std::string& text)
{
    std::size_t i = text.find_first_not_of(' ');
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the value cannot pass 999999 and the cast to int holds for
        // text of any length.
        if (value > 99999) {
            break; // the field holds at most five digits
        }
    }
    return static_cast<int>(value);
}

} // namespace

const SetupVariant& mixorderSetupVariant()
{
    // A name's position is the index that RadioGroup1 and the ExpType key hold, so reordering the
    // names changes what stored settings mean. The reference returned stays valid until the
    // program ends.
    static const SetupVariant variant{{"Repete", "WEM", "Micro Nutrient", "WEM Version 2"}, true, true, 381, 394};
    return variant;
}

const SetupVariant& filehopSetupVariant()
{
    // With three names the last index is 2, the highest mixer type GetIniInfo takes over from the
    // INI file.
    static const SetupVariant variant{{"Repete", "WEM", "Micro Nutrient"}, false, false, 381, 384};
    return variant;
}

ProposedFolders proposedFoldersUnder(const std::filesystem::path& home)
{
    return {(home / "WEM" / "WEMSpeak" / "data_io").string(), (home / "Documents" / "ZOV" / "FTP files").string()};
}

ProposedFolders defaultProposedFolders()
{
    // HOME wins unless it is unset or empty, then the user's passwd entry is used. If neither
    // gives a directory, home stays empty and the proposed folders become relative paths such as
    // "WEM/WEMSpeak/data_io".
    std::filesystem::path home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    return proposedFoldersUnder(home);
}

TSetupFormState::TSetupFormState(const SetupVariant& variant, std::filesystem::path iniPath, HostUtilities& host,
                                 ProposedFolders folders)
    : m_variant(variant), m_iniPath(std::move(iniPath)), m_host(host), m_folders(std::move(folders))
{}

void TSetupFormState::setBatchText(const std::string& text)
{
    // Unchanged text is passed over, so MaskEdit1Change and its update of BatchSize and
    // BitBtn1Enabled run only on a real change.
    if (text != MaskEdit1) {
        MaskEdit1Change(text);
    }
}

void TSetupFormState::GetIniInfo(std::vector<std::string>& M)
{
    const IniFile ini(m_iniPath);
    M = ini.readSection(keys::RepeteSection);
    m_hostSettings = {ini.read(keys::Host), ini.read(keys::DataLib)};

    const int last = static_cast<int>(m_variant.mixerTypes.size()) - 1;
    // Clamps the stored type to -1 (nothing chosen) up to the last one offered: with three types 7
    // becomes 2, and -4 becomes -1. This must run before ExportFile is read below, because the
    // click puts its own folder or path into Edit1.
    RadioGroup1Click(std::min(std::max(ini.read(keys::ExpType), -1), last));

    const int choice = RadioGroup1;
    if (m_variant.hasBaseFormula) {
        if (choice == Repete || choice == Wem) {
            CheckBox1.checked = ini.read(keys::Formulas);
            cbBaseFormula.checked = ini.read(keys::UpdateBaseFormula);
            CheckBox1.checked = true;
        }
    } else {
        if (choice != Repete) {
            CheckBox1.checked = ini.read(keys::Formulas);
        }
        CheckBox1.checked = true;
    }
    if (m_variant.hasExportDrugs) {
        if (choice == MicroNutrient) {
            cbExportDrugs = {true, true, ini.read(keys::ExportDrugs)};
        } else {
            // The checked state is not loaded here; BitBtn1Click does not write it for these types
            // either, so the stored choice survives.
            cbExportDrugs.visible = false;
            cbExportDrugs.enabled = false;
        }
    }

    BatchSize = ini.read(keys::BatchSize);
    setBatchText(std::to_string(BatchSize));
    // Read again because setBatchText may have replaced BatchSize with the number parsed from the
    // text, which differs for a value the parser cannot represent: a stored -5 parses as 0.
    BatchSize = ini.read(keys::BatchSize);
    Edit1 = ini.read(keys::ExportFile);
    // Remembers the stored path so that RadioGroup1Click can bring it back when the user returns
    // to Repete after another type put a folder into Edit1.
    initialdir = Edit1;
    CheckBox2 = ini.read(keys::LoadLbs);
}

void TSetupFormState::FormShow()
{
    // Comes first because it loads the host settings that the list calls below take as arguments.
    GetIniInfo(Memo1);
    ComboBox2.selectText(m_hostSettings.dataLibrary);
    m_host.FillSystemList(ComboBox1, m_hostSettings.systemName);
    if (!ComboBox1.text().empty()) {
        m_host.FillDataLibraryList(ComboBox2, m_hostSettings.dataLibrary);
    }
}

void TSetupFormState::ComboBox1Change(int index)
{
    // An index outside the list counts as no selection.
    ComboBox1.itemIndex = index >= 0 && static_cast<std::size_t>(index) < ComboBox1.items.size() ? index : -1;
    // A library belongs to one system, so the old choice is dropped and BitBtn1Enabled goes off
    // before anything is asked of the host. The system name enters m_hostSettings only in
    // ComboBox2Change.
    ComboBox2.itemIndex = -1;
    m_hostSettings.dataLibrary.clear();
    BitBtn1Enabled = false;
    const std::string chosen = ComboBox1.text();
    if (chosen.empty()) {
        return;
    }
    // The chosen system is already the defined one, so its definition and the UserSpaceCreated
    // flag are kept and only the library list is filled again.
    if (m_host.SystemDefined && m_host.definedSystem() == chosen) {
        m_host.FillDataLibraryList(ComboBox2, m_hostSettings.dataLibrary);
        return;
    }
    m_host.UserSpaceCreated = false;
    m_host.defineSystem(chosen);
    m_host.SystemDefined = true;
    m_host.FillDataLibraryList(ComboBox2, m_hostSettings.dataLibrary);
}

void TSetupFormState::ComboBox2Change(int index)
{
    ComboBox2.itemIndex = index >= 0 && static_cast<std::size_t>(index) < ComboBox2.items.size() ? index : -1;
    if (ComboBox2.text().empty()) {
        return;
    }
    m_hostSettings.systemName = ComboBox1.text();
    m_hostSettings.dataLibrary = ComboBox2.text();
    // Both names are written here, without waiting for BitBtn1Click.
    IniFile ini(m_iniPath);
    ini.write(keys::Host, m_hostSettings.systemName);
    ini.write(keys::DataLib, m_hostSettings.dataLibrary);
    BitBtn1Enabled = bitbtn1enabled();
    m_host.CallCommitProgram(m_hostSettings.dataLibrary, hostcalls::kCommitFile);
}

void TSetupFormState::RadioGroup1Click(int index)
{
    // Called for a user's choice and by GetIniInfo. The optional boxes are hidden first, so each
    // branch only has to show what its type needs.
    RadioGroup1 = index;
    cbExportDrugs.visible = false;
    cbExportDrugs.enabled = false;
    CheckBox1.visible = false;
    CheckBox1.enabled = false;

    const auto hideBaseFormula = [this] {
        if (m_variant.hasBaseFormula) {
            // Clears the check mark as well as hiding the box, so a later BitBtn1Click stores
            // false for UpdateBaseFormula.
            cbBaseFormula = {false, false, false};
        }
    };
    const auto proposeFolder = [this](std::string_view label, const std::string& folder) {
        // Replaces whatever path Edit1 held; when GetIniInfo is the caller, it puts the stored
        // path back afterwards.
        Label4 = label;
        Label4Left = 1;
        Edit1 = folder;
        SaveDialog1InitialDir = Edit1;
    };

    if (index == Repete) {
        if (m_variant.hasBaseFormula) {
            cbBaseFormula.visible = true;
            cbBaseFormula.enabled = true;
        }
        Label4 = kSabreLabel;
        Label4Left = 19;
        Edit1 = initialdir;
    } else if (index == MicroNutrient) {
        hideBaseFormula();
        CheckBox1.checked = true;
        if (m_variant.hasExportDrugs) {
            cbExportDrugs.visible = true;
            cbExportDrugs.enabled = true;
        }
        proposeFolder(kMicroLabel, m_folders.microNutrient);
    } else if (index == WemVersion2 && m_variant.mixerTypes.size() > WemVersion2) {
        hideBaseFormula();
        CheckBox1.checked = true;
        // Only the label changes here; Edit1 keeps the path of the type chosen before.
        Label4 = kWemFileLabel;
        Label4Left = 19;
    } else {
        // WEM, or nothing chosen
        hideBaseFormula();
        CheckBox1.checked = true;
        proposeFolder(kWemDirectoryLabel, m_folders.wemExport);
    }
}

void TSetupFormState::MaskEdit1Change(const std::string& text)
{
    MaskEdit1 = text;
    BatchSize = parseBatchSize(text);
    BitBtn1Enabled = bitbtn1enabled();
}

void TSetupFormState::BitBtn3Chosen(const std::string& path)
{
    Edit1 = path;
}

void TSetupFormState::BitBtn1Click()
{
    IniFile ini(m_iniPath);
    ini.write(keys::Host, m_hostSettings.systemName);
    ini.write(keys::DataLib, m_hostSettings.dataLibrary);
    ini.write(keys::BatchSize, BatchSize);
    ini.write(keys::ExportFile, Edit1);
    ini.write(keys::ExpType, RadioGroup1);
    ini.write(keys::Formulas, CheckBox1.checked);
    ini.write(keys::LoadLbs, CheckBox2);
    if (m_variant.hasBaseFormula) {
        ini.write(keys::UpdateBaseFormula, cbBaseFormula.checked);
    }
    // For the other types the box is hidden and its state was not loaded, so writing it could
    // overwrite the stored choice.
    if (m_variant.hasExportDrugs && RadioGroup1 == MicroNutrient) {
        ini.write(keys::ExportDrugs, cbExportDrugs.checked);
    }
}

SetupOutcome runSetupCommand(TSetupFormState& dialog, const HostSettings& settings, const ShowSetupModal& showModal)
{
    // Read before the dialog opens, because BitBtn1Click overwrites this key and the old value is
    // needed for the comparison below.
    const int mixerType = IniFile(dialog.iniPath()).read(keys::ExpType);
    dialog.setHostSettings(settings);
    dialog.ComboBox1.selectText(settings.systemName);
    dialog.ComboBox2.selectText(settings.dataLibrary);
    SetupOutcome outcome;
    if (showModal()) {
        outcome.accepted = true;
        dialog.setHostSettings({dialog.ComboBox1.text(), dialog.ComboBox2.text()});
        // The INI file is opened afresh to see what the dialog wrote. A changed type alone asks
        // for a reconnect: the same host and library with ExpType going from 0 to 2 gives true.
        outcome.reconnect =
            dialog.hostSettings() != settings || IniFile(dialog.iniPath()).read(keys::ExpType) != mixerType;
    }
    outcome.settings = dialog.hostSettings();
    return outcome;
}

HostSettings configureMissingSystem(TSetupFormState& dialog, const HostSettings& settings,
                                    const ShowSetupModal& showModal)
{
    dialog.setHostSettings(settings);
    // Clears both selections, so the dialog opens without a preselected system or library.
    dialog.ComboBox1.itemIndex = -1;
    dialog.ComboBox2.itemIndex = -1;
    if (showModal()) {
        dialog.setHostSettings({dialog.ComboBox1.text(), dialog.ComboBox2.text()});
    }
    return dialog.hostSettings();
}

HostSettings setupAtStartup(TSetupFormState& dialog, const ShowSetupModal& showModal)
{
    dialog.GetIniInfo(dialog.Memo1);
    // The dialog is shown only when no system name is stored; otherwise the loaded settings are
    // returned without asking.
    if (dialog.hostSettings().systemName.empty()) {
        return configureMissingSystem(dialog, dialog.hostSettings(), showModal);
    }
    return dialog.hostSettings();
}

} // namespace common
