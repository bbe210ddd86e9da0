#pragma once

#include "filehop/core/transfercycle.h"

#include <ostream>
#include <string>

namespace filehop::cli {

// The cycle's window texts for a program without a window: the log lines (never a password) and
// what the window would show in a box go to the error stream; the status bar and progress do not.
class StreamEvents final : public TransferEvents
{
public:
    StreamEvents(std::ostream& err, std::string dataLibrary) : m_err(err), m_dataLibrary(std::move(dataLibrary)) {}

    void clearLog() override {}
    void addLog(std::string_view line) override { m_err << line << '\n' << std::flush; }
    void setStatus(std::string_view) override {}
    void setTimeLabel(std::string_view) override {}
    void setProgress(std::uint64_t, std::uint64_t) override {}
    void openSetup(SetupReason reason, std::string_view detail) override;
    void showError(std::string_view text) override
    {
        m_failed = true;
        m_err << "filehop-cli: " << text << '\n' << std::flush;
    }
    std::string dataLibrary() override { return m_dataLibrary; }

    // Whether anything since the last reset asked for the setup or was an error.
    bool failed() const noexcept { return m_failed; }
    void reset() noexcept { m_failed = false; }

private:
    std::ostream& m_err;
    std::string m_dataLibrary;
    bool m_failed = false;
};

} // namespace filehop::cli
