#pragma once

#include "common/core/error.h"
#include "common/core/hostcalls.h"
#include "common/core/prompts.h"

#include <ostream>
#include <string>
#include <vector>

namespace common {

// What the "Error Information" window shows; the window mirrors it when it is shown.
struct ErrorInfoState
{
    std::string errNumber = "Error Help Context:";
    std::string errDesc = "Error description:";
    std::string caRC = "Client Access return code:";
    // Never cleared: each full report appends its messages below the earlier ones.
    std::vector<std::string> caMessages;
};

// The window side of the report: the "Error Information" dialog or, headless, a stream.
class ErrorInfoDisplay
{
public:
    virtual ~ErrorInfoDisplay() = default;
    // Back to the default arrow (a wait cursor may be up while the host call ran).
    virtual void resetCursor() = 0;
    // Shows the state modally; returns when the user closed it.
    virtual void showModal(const ErrorInfoState& state) = 0;
};

// The report written to a stream by the headless tools: the dialog's caption and texts, one per line.
class StreamErrorInfoDisplay final : public ErrorInfoDisplay
{
public:
    explicit StreamErrorInfoDisplay(std::ostream& out) : m_out(out) {}

    void resetCursor() override {}
    void showModal(const ErrorInfoState& state) override;
    int reports() const noexcept { return m_reports; }

private:
    std::ostream& m_out;
    int m_reports = 0;
};

// The "Error Information" dialog's state (unit Err_Info), one per program, kept from start to end, and the two
// forms of ReportHostError.
class ErrInfo final
{
public:
    ErrInfo(ErrorInfoDisplay& display, Prompts& prompts) : m_display(display), m_prompts(prompts) {}

    const ErrorInfoState& state() const noexcept { return m_state; }

    // Short form (building the system and library lists): the help context and the message.
    void ReportHostError(const Error& error);
    // Full form (every single host call): also the error list's return code and messages, the
    // cursor reset, and after the dialog the message in the standard error box.
    void ReportHostError(const Error& error, const hostcalls::CommandErrorList& errorList);

private:
    void fillError(const Error& error);

    ErrorInfoDisplay& m_display;
    Prompts& m_prompts;
    ErrorInfoState m_state;
};

} // namespace common
