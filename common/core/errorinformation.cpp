#include "common/core/errorinformation.h"

namespace common {

void ErrInfo::fillError(const Error& error)
{
    m_state.errNumber = "Error help context:  " + std::to_string(error.helpContext());
    m_state.errDesc = std::string("Error description: ") + error.what();
}

void ErrInfo::ReportHostError(const Error& error)
{
    fillError(error);
    m_display.showModal(m_state);
}

void ErrInfo::ReportHostError(const Error& error, const hostcalls::CommandErrorList& errorList)
{
    fillError(error);
    m_state.caRC = "Client Access return code:  " + std::to_string(errorList.returnCode);
    m_state.caMessages.insert(m_state.caMessages.end(), errorList.messages.begin(), errorList.messages.end());
    m_display.resetCursor();
    m_display.showModal(m_state);
    m_prompts.showError(error.what());
}

} // namespace common
