#include "mixorder/core/mixorderstate.h"

#include "common/core/settingskeys.h"

namespace mixorder {

Clock systemClock()
{
    return [] { return common::Date::today(); };
}

MixorderState::MixorderState(std::filesystem::path settingsFile) : m_settings(settingsFile) {}

void MixorderState::readSharedKeys()
{
    m_defaultBatchSize = m_settings.read(common::keys::BatchSize);
    m_expType = m_settings.read(common::keys::ExpType);
    m_updateBaseFormula = m_settings.read(common::keys::UpdateBaseFormula);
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
    if (mixerType().wem && !m_formVals) {
        m_formVals.emplace();
    }
}

void MixorderState::writeOnDestroy()
{
    m_settings.write(common::keys::BatchSize, m_defaultBatchSize);
}

void MixorderState::applyTo(HostConnection& connection) const
{
    connection.setMixerType(m_expType);
    connection.setDftLoc(m_dftLoc);
}

} // namespace mixorder
