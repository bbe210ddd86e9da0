/*
 * Collects host-call failures into one lasting state and hands it to a display. Both report forms
 * refill the error texts first; the full one also replaces the return code, appends its messages
 * and ends with the standard error box.
 */
#include "common/core/errorinformation.h"

namespace common {

void StreamErrorInfoDisplay::showModal(const ErrorInfoState& state)
{
    ++m_reports;
    m_out << "Error Information\n"
          << state.errNumber << "\n"
          << state.errDesc << "\n"
          << state.caRC << "\n"
          << "Client Access Messages:\n";
    for (const std::string& message : state.caMessages) {
        m_out << message << "\n";
    }
}

void ErrInfo::fillError(const Error& error)
{
    m_state.errNumber = "Error help context:  " + std::to_string(error.helpContext());
    m_state.errDesc = std::string("Error description: ") + error.what();
}

void ErrInfo::ReportHostError(const Error& error)
{
    // The return code and messages of an earlier full report stay in the state and are shown
    // again.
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
