/*
 * Holds the settings-backed state of the export program and the clock it is stamped with. Creation
 * and a confirmed setup share one reading step for the settings both need, and each adds its own
 * handling of the default location, append lines and form values. The batch size is written back
 * at destruction. Lock records are built from the program name, the process id and the replaceable
 * clock.
 */
#include "mixorder/core/mixorderstate.h"

#include "common/core/settingskeys.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace mixorder {

bool isBatchSize(long long value) noexcept
{
    return value >= 0 && value <= kMaxBatchSize;
}

Clock systemClock()
{
    return [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The C library counts years from 1900 and months from 0. It may report second 60 for a
        // leap second, which is clipped to 59.
        return LocalTime{common::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                         common::TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)}};
    };
}

MixorderState::MixorderState(std::filesystem::path settingsFile)
    : m_settingsPath(settingsFile), m_settings(std::move(settingsFile))
{}

std::string MixorderState::exportFileSetting() const
{
    return m_settings.read(common::keys::ExportFile);
}

std::filesystem::path MixorderState::programFolder() const
{
    // Without the "." of a folder given as "." ("--dir ."), so that messages name the files plainly.
    std::filesystem::path folder;
    // The path is rebuilt part by part: "/srv/./Mixorder.INI" gives "/srv". Parts named ".." stay
    // as they are.
    for (const std::filesystem::path& part : std::filesystem::absolute(m_settingsPath).parent_path()) {
        if (part != ".") {
            folder /= part;
        }
    }
    return folder;
}

void MixorderState::readSharedKeys()
{
    const int batchSize = m_settings.read(common::keys::BatchSize);
    // Cleared on each reading, so a valid value after a setup removes an earlier rejection.
    m_rejectedBatchSize.reset();
    if (isBatchSize(batchSize)) {
        m_defaultBatchSize = batchSize;
    } else {
        // The field and the mixers take five digits; another value would be written into every record.
        m_defaultBatchSize = 0;
        m_rejectedBatchSize = batchSize;
    }
    m_expType = m_settings.read(common::keys::ExpType);
    m_updateBaseFormula = m_settings.read(common::keys::UpdateBaseFormula);
    // ExpType has to be read before this test, because mixerType() derives its flags from
    // m_expType. For other types m_microCode keeps its previous value.
    if (mixerType().microNutrient) {
        m_microCode = m_settings.read(common::keys::MicroCode);
        m_exportDrugs = m_settings.read(common::keys::ExportDrugs);
    } else {
        m_exportDrugs = false;
    }
}

void MixorderState::readOnCreate()
{
    readSharedKeys();
    m_dftLoc = m_settings.read(common::keys::DftLoc);
    m_appendLines.clear();
    if (mixerType().wem) {
        m_formVals.emplace();
    }
}

void MixorderState::readAfterSetup()
{
    readSharedKeys();
    // Form values that already exist survive a setup; only a missing list is created.
    if (mixerType().wem && !m_formVals) {
        m_formVals.emplace();
    }
}

common::LockHolder MixorderState::lockHolder() const
{
    const LocalTime time = now();
    return common::LockHolder{m_programName, static_cast<long>(::getpid()), time.date, time.time};
}

void MixorderState::releaseExportLockWhenNothingKept()
{
    if (!m_appendTakenFromSetAside && m_appendLines.empty()) {
        m_exportLock.keep(std::nullopt);
    }
}

void MixorderState::writeOnDestroy()
{
    m_settings.write(common::keys::BatchSize, m_defaultBatchSize);
}

} // namespace mixorder
