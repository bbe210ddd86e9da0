#pragma once

#include "common/core/date.h"
#include "common/core/filesafety.h"
#include "common/core/inifile.h"
#include "mixorder/core/exportlock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mixorder {

// The mixer types of the "ExpType" key. Each flag is its own comparison, so a value outside 0..3
// sets none of them.
struct MixerFlags
{
    bool repete = false;
    bool wem = false;
    bool microNutrient = false;
    bool wemVersion2 = false;

    static MixerFlags fromType(long type) noexcept { return MixerFlags{type == 0, type == 1, type == 2, type == 3}; }
};

// The batch size takes 0 to 99999 (five positions in the records), wherever it comes from.
inline constexpr int kMaxBatchSize = 99999;
bool isBatchSize(long long value) noexcept;

// A local date and time to the second.
struct LocalTime
{
    LocalTime() = default;
    // Not explicit: a date alone stands for its midnight, so that a clock that knows only the day serves.
    LocalTime(const common::Date& day, const common::TimeOfDay& timeOfDay = {}) : date(day), time(timeOfDay) {}

    common::Date date;
    common::TimeOfDay time;
};

// The local date and time now; tests replace it so that "yesterday", the names of discarded export
// files and the export lock's holder record are stable.
using Clock = std::function<LocalTime()>;
Clock systemClock();

// The program-wide state of the export program that its main window reads from "Mixorder.INI"
// (section "REPETE") and that the other commands read and change while it runs.
class MixorderState final
{
public:
    explicit MixorderState(std::filesystem::path settingsFile);

    // The reads of the main window's creation: batch size, mixer type, default location, base
    // formula, Micro Nutrient settings; AppendLines empty, FormVals empty for WEM.
    void readOnCreate();
    // The reads after a confirmed setup: as at creation except the default location; FormVals is
    // created when the mixer type is now WEM and it does not exist yet.
    void readAfterSetup();
    // The main window's destruction: "BatchSize" := DefaultBatchSize.
    void writeOnDestroy();

    const std::filesystem::path& settingsPath() const noexcept { return m_settingsPath; }
    common::IniFile& SettingsFile() noexcept { return m_settings; }
    const common::IniFile& SettingsFile() const noexcept { return m_settings; }

    // "ExportFile" as the settings file holds it now (untrimmed); read at each use, as the setup may
    // change it while the program runs.
    std::string exportFileSetting() const;
    // The folder of the settings file, as an absolute path: a relative "ExportFile" lies there.
    std::filesystem::path programFolder() const;

    int expType() const noexcept { return m_expType; }
    MixerFlags mixerType() const noexcept { return MixerFlags::fromType(m_expType); }
    int DefaultBatchSize() const noexcept { return m_defaultBatchSize; }
    void setDefaultBatchSize(int value) noexcept { m_defaultBatchSize = isBatchSize(value) ? value : 0; }
    // A "BatchSize" from the settings file that was out of range and so not taken (the batch size is 0).
    std::optional<int> rejectedBatchSize() const noexcept { return m_rejectedBatchSize; }
    int DftLoc() const noexcept { return m_dftLoc; }
    // The mixer type and the default location as a caller chooses them without the settings file.
    void setExpType(int type) noexcept { m_expType = type; }
    void setDftLoc(int location) noexcept { m_dftLoc = location; }
    bool UpdateBaseFormula() const noexcept { return m_updateBaseFormula; }
    const std::string& MicroCode() const noexcept { return m_microCode; }
    bool ExportDrugs() const noexcept { return m_exportDrugs; }

    std::vector<std::string>& AppendLines() noexcept { return m_appendLines; }
    // True while the read-back of start-up (or Refresh) holds the earlier export files set aside
    // under their ".TMP" names: the next run writes what was kept of them (AppendLines, the formula
    // list) instead of their lines, and drops them once its own files are in place.
    bool appendTakenFromSetAside() const noexcept { return m_appendTakenFromSetAside; }
    void setAppendTakenFromSetAside(bool taken) noexcept
    {
        m_appendTakenFromSetAside = taken;
        if (!taken) {
            m_setAsideFile.reset();
        }
    }
    // The file the read-back set aside, as it was then. Another program (a second window, mixorder-cli)
    // may give it its final name back and export into it meanwhile; the run then finds another file
    // there and carries that file whole instead of the append data.
    const std::optional<common::FileIdentity>& setAsideFile() const noexcept { return m_setAsideFile; }
    void setSetAsideFile(std::optional<common::FileIdentity> file) noexcept { m_setAsideFile = file; }
    std::optional<std::vector<std::string>>& FormVals() noexcept { return m_formVals; }

    // The program's clock and the name it goes by, for the export lock's holder record and the names of
    // discarded export files.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    LocalTime now() const { return m_clock(); }
    void setProgramName(std::string name) { m_programName = std::move(name); }
    // This program as holder of the export lock: its name, its process and the time now.
    common::LockHolder lockHolder() const;
    // The export lock as this program holds it; the run, the read-back and the restore all go through it.
    ExportLock& exportLock() noexcept { return m_exportLock; }
    // Lets a kept export lock go once nothing of an earlier export file is kept: no file set aside by the
    // read-back, no lines of it.
    void releaseExportLockWhenNothingKept();

private:
    void readSharedKeys();

    std::filesystem::path m_settingsPath;
    common::IniFile m_settings;
    int m_expType = 0;
    int m_defaultBatchSize = 0;
    std::optional<int> m_rejectedBatchSize;
    int m_dftLoc = 0;
    bool m_updateBaseFormula = true;
    std::string m_microCode = "MI";
    bool m_exportDrugs = false;
    std::vector<std::string> m_appendLines;
    bool m_appendTakenFromSetAside = false;
    std::optional<common::FileIdentity> m_setAsideFile;
    std::optional<std::vector<std::string>> m_formVals;
    Clock m_clock = systemClock();
    std::string m_programName = "mixorder";
    ExportLock m_exportLock;
};

} // namespace mixorder
