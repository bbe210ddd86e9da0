#pragma once

#include "filehop/core/filehopsession.h"

#include <ostream>
#include <string>

namespace filehop::cli {

// The session's reports for a program without a window: the log lines (time-stamped, never a password)
// and what the window would show in a box go to the error stream, each request for the settings with
// what to do about it; the status bar and progress do not.
class StreamEvents final : public FilehopObserver
{
public:
    explicit StreamEvents(std::ostream& err) : m_err(err) {}

    void logLine(std::string_view line) override { m_err << line << '\n' << std::flush; }
    void attentionNeeded(SetupReason reason, std::string_view detail) override;
    void errorMessage(std::string_view text) override { m_err << "filehop-cli: " << text << '\n' << std::flush; }

private:
    std::ostream& m_err;
};

} // namespace filehop::cli
