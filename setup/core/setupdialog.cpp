/*
 * Holds the setup dialog's behaviour without any widget: control state is loaded from the INI
 * file, changed by handlers for the operator's actions, and written back on OK. GetIniInfo() reads
 * the settings, and load() adds the system and library lists that chooseSystem() and
 * chooseLibrary() index into. Picking a system drops the library; picking a library stores both
 * names. The free functions at the end hand host settings to the dialog, show it through a
 * callback and read the result back.
 */
#include "setup/core/setupdialog.h"

#include "common/core/settingskeys.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace setup {

namespace {

constexpr std::string_view kSabreLabel = "SABRE Output file";
constexpr std::string_view kWemDirectoryLabel = "WEM Export Directory";
constexpr std::string_view kMicroLabel = "Micro Nutrient Directory";
constexpr std::string_view kWemFileLabel = "WEM Export File";

// Leading spaces are skipped and reading stops at the first character that is not a digit: "  250"
// gives 250, "12a" gives 12, blank text or "-5" gives 0. The limit is tested after a digit is
// added, so "1234567" stops at 123456.
int parseBatchSize(const std::string& text)
{
    std::size_t i = text.find_first_not_of(' ');
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 99999) {
            break; // the field holds at most five digits
        }
    }
    return static_cast<int>(value);
}

} // namespace

// A name's position in the list is its MixerType value, so the order must not change. The object
// is static because SetupState keeps only a reference to its variant.
const SetupVariant& mixorderSetupVariant()
{
    static const SetupVariant variant{{"Repete", "WEM", "Micro Nutrient", "WEM Version 2"}, true, true, 381, 394};
    return variant;
}

const SetupVariant& filehopSetupVariant()
{
    static const SetupVariant variant{{"Repete", "WEM", "Micro Nutrient"}, false, false, 381, 384};
    return variant;
}

ProposedFolders proposedFoldersUnder(const std::filesystem::path& home)
{
    return {(home / "WEM" / "WEMSpeak" / "data_io").string(), (home / "Documents" / "ZOV" / "FTP files").string()};
}

// An unset or empty HOME falls back to the user's passwd entry. Without either, home stays empty
// and the proposals are relative paths.
ProposedFolders defaultProposedFolders()
{
    std::filesystem::path home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    return proposedFoldersUnder(home);
}

SetupState::SetupState(const SetupVariant& variant, std::filesystem::path iniPath, HostUtilities& host,
                       ProposedFolders folders)
    : m_variant(variant), m_iniPath(std::move(iniPath)), m_host(host), m_folders(std::move(folders))
{}

void SetupState::setBatchText(const std::string& text)
{
    if (text != batchSizeText) {
        editBatchSize(text);
    }
}

void SetupState::GetIniInfo(std::vector<std::string>& M)
{
    const common::IniFile ini(m_iniPath);
    M = ini.readSection(common::keys::RepeteSection);
    m_hostSettings = {ini.read(common::keys::Host), ini.read(common::keys::DataLib)};

    // A stored type outside the list is pulled into range: with three types last is 2, so a stored
    // 3 becomes 2. applyMixerType() must run before the reads below, because it resets boxes and
    // may propose an output path that the stored values then replace.
    const int last = static_cast<int>(m_variant.mixerTypes.size()) - 1;
    applyMixerType(std::min(std::max(ini.read(common::keys::ExpType), -1), last));

    const int choice = mixerType;
    if (m_variant.hasBaseFormula) {
        if (choice == Repete || choice == Wem) {
            exportFormulas.checked = ini.read(common::keys::Formulas);
            baseFormula.checked = ini.read(common::keys::UpdateBaseFormula);
            exportFormulas.checked = true;
        }
    } else {
        if (choice != Repete) {
            exportFormulas.checked = ini.read(common::keys::Formulas);
        }
        exportFormulas.checked = true;
    }
    if (m_variant.hasExportDrugs) {
        if (choice == MicroNutrient) {
            exportDrugs = {true, true, ini.read(common::keys::ExportDrugs)};
        } else {
            exportDrugs.visible = false;
            exportDrugs.enabled = false;
        }
    }

    BatchSize = ini.read(common::keys::BatchSize);
    setBatchText(std::to_string(BatchSize));
    // setBatchText() parses the text into BatchSize, so the number is read again to keep the
    // stored value; a stored -5 would otherwise become 0.
    BatchSize = ini.read(common::keys::BatchSize);
    outputPath = ini.read(common::keys::ExportFile);
    initialdir = outputPath;
    loadLbs = ini.read(common::keys::LoadLbs);
}

// Host settings given by the caller are replaced with those in the file. Libraries are read only
// when a system ended up chosen, as they come from its session.
void SetupState::load()
{
    GetIniInfo(sectionLines);
    libraryList.selectText(m_hostSettings.dataLibrary);
    m_host.FillSystemList(systemList, m_hostSettings.systemName);
    if (!systemList.text().empty()) {
        m_host.FillDataLibraryList(libraryList, m_hostSettings.dataLibrary);
    }
}

// An index outside the list counts as no choice. The library belongs to the previous system, so it
// is dropped and OK goes off until chooseLibrary() or a batch size edit turns it on.
void SetupState::chooseSystem(int index)
{
    systemList.itemIndex = index >= 0 && static_cast<std::size_t>(index) < systemList.items.size() ? index : -1;
    libraryList.itemIndex = -1;
    m_hostSettings.dataLibrary.clear();
    okEnabled = false;
    const std::string chosen = systemList.text();
    if (chosen.empty()) {
        return;
    }
    if (m_host.SystemDefined && m_host.definedSystem() == chosen) {
        m_host.FillDataLibraryList(libraryList, m_hostSettings.dataLibrary);
        return;
    }
    // A new session means a new host job with its own QTEMP, so a user space made in the old one
    // no longer counts.
    m_host.UserSpaceCreated = false;
    m_host.defineSystem(chosen);
    m_host.SystemDefined = true;
    m_host.FillDataLibraryList(libraryList, m_hostSettings.dataLibrary);
}

// Both names are written before the host is called, so a failing commit program does not undo the
// choice. If a write throws, the host is not called.
void SetupState::chooseLibrary(int index)
{
    libraryList.itemIndex = index >= 0 && static_cast<std::size_t>(index) < libraryList.items.size() ? index : -1;
    if (libraryList.text().empty()) {
        return;
    }
    m_hostSettings.systemName = systemList.text();
    m_hostSettings.dataLibrary = libraryList.text();
    common::IniFile ini(m_iniPath);
    ini.write(common::keys::Host, m_hostSettings.systemName);
    ini.write(common::keys::DataLib, m_hostSettings.dataLibrary);
    okEnabled = acceptAllowed();
    m_host.CallCommitProgram(m_hostSettings.dataLibrary, common::hostcalls::kCommitFile);
}

void SetupState::chooseMixerType(int index)
{
    // The output field holds the saved path or one the operator typed or browsed to; proposing the
    // type's folder again would replace it with one that may not exist.
    if (index == mixerType) {
        return;
    }
    applyMixerType(index);
}

// Repete brings back the saved path, WEM and Micro Nutrient propose their folder, and WEM Version
// 2 leaves the output path as it was. hideBaseFormula also clears the tick, so going from Repete
// to WEM and back shows it unticked.
void SetupState::applyMixerType(int index)
{
    mixerType = index;
    exportDrugs.visible = false;
    exportDrugs.enabled = false;
    exportFormulas.visible = false;
    exportFormulas.enabled = false;

    const auto hideBaseFormula = [this] {
        if (m_variant.hasBaseFormula) {
            baseFormula = {false, false, false};
        }
    };
    const auto proposeFolder = [this](std::string_view label, const std::string& folder) {
        outputLabel = label;
        outputLabelLeft = 1;
        outputPath = folder;
        browseFolder = outputPath;
    };

    if (index == Repete) {
        if (m_variant.hasBaseFormula) {
            baseFormula.visible = true;
            baseFormula.enabled = true;
        }
        outputLabel = kSabreLabel;
        outputLabelLeft = 19;
        outputPath = initialdir;
    } else if (index == MicroNutrient) {
        hideBaseFormula();
        exportFormulas.checked = true;
        if (m_variant.hasExportDrugs) {
            exportDrugs.visible = true;
            exportDrugs.enabled = true;
        }
        proposeFolder(kMicroLabel, m_folders.microNutrient);
    } else if (index == WemVersion2 && m_variant.mixerTypes.size() > WemVersion2) {
        hideBaseFormula();
        exportFormulas.checked = true;
        outputLabel = kWemFileLabel;
        outputLabelLeft = 19;
    } else {
        // WEM, or nothing chosen
        hideBaseFormula();
        exportFormulas.checked = true;
        proposeFolder(kWemDirectoryLabel, m_folders.wemExport);
    }
}

void SetupState::editBatchSize(const std::string& text)
{
    batchSizeText = text;
    BatchSize = parseBatchSize(text);
    okEnabled = acceptAllowed();
}

void SetupState::chooseOutputPath(const std::string& path)
{
    outputPath = path;
}

// A write that throws skips the ones after it. For types other than Micro Nutrient the stored
// "Export drugs" value is left untouched.
void SetupState::accept()
{
    common::IniFile ini(m_iniPath);
    ini.write(common::keys::Host, m_hostSettings.systemName);
    ini.write(common::keys::DataLib, m_hostSettings.dataLibrary);
    ini.write(common::keys::BatchSize, BatchSize);
    ini.write(common::keys::ExportFile, outputPath);
    ini.write(common::keys::ExpType, mixerType);
    ini.write(common::keys::Formulas, exportFormulas.checked);
    ini.write(common::keys::LoadLbs, loadLbs);
    if (m_variant.hasBaseFormula) {
        ini.write(common::keys::UpdateBaseFormula, baseFormula.checked);
    }
    if (m_variant.hasExportDrugs && mixerType == MicroNutrient) {
        ini.write(common::keys::ExportDrugs, exportDrugs.checked);
    }
}

// ExpType is compared through the file because accept() writes it there: a change from 0 to 2 asks
// for a reconnect even with the same system and library. `settings` must not be the dialog's own
// hostSettings() reference, or the comparison would test an object against itself.
SetupOutcome runSetupCommand(SetupState& dialog, const common::HostSettings& settings, const ShowSetupModal& showModal)
{
    const int mixerType = common::IniFile(dialog.iniPath()).read(common::keys::ExpType);
    dialog.setHostSettings(settings);
    dialog.systemList.selectText(settings.systemName);
    dialog.libraryList.selectText(settings.dataLibrary);
    SetupOutcome outcome;
    if (showModal()) {
        outcome.accepted = true;
        dialog.setHostSettings({dialog.systemList.text(), dialog.libraryList.text()});
        outcome.reconnect = dialog.hostSettings() != settings ||
                            common::IniFile(dialog.iniPath()).read(common::keys::ExpType) != mixerType;
    }
    outcome.settings = dialog.hostSettings();
    return outcome;
}

// Here `settings` may be the dialog's own object, as setupAtStartup() passes it: setHostSettings()
// takes its argument by value and so copies before assigning.
common::HostSettings configureMissingSystem(SetupState& dialog, const common::HostSettings& settings,
                                            const ShowSetupModal& showModal)
{
    dialog.setHostSettings(settings);
    dialog.systemList.itemIndex = -1;
    dialog.libraryList.itemIndex = -1;
    if (showModal()) {
        dialog.setHostSettings({dialog.systemList.text(), dialog.libraryList.text()});
    }
    return dialog.hostSettings();
}

// Reads the file through GetIniInfo() rather than load(), so a configured system is returned
// without a host call.
common::HostSettings setupAtStartup(SetupState& dialog, const ShowSetupModal& showModal)
{
    dialog.GetIniInfo(dialog.sectionLines);
    if (dialog.hostSettings().systemName.empty()) {
        return configureMissingSystem(dialog, dialog.hostSettings(), showModal);
    }
    return dialog.hostSettings();
}

} // namespace setup
