#pragma once

#include "common/core/error.h"
#include "common/core/filesafety.h"
#include "common/core/hostsettings.h"
#include "common/core/rotatinglog.h"
#include "filehop/core/cycletimer.h"
#include "filehop/core/moment.h"
#include "filehop/core/startup.h"
#include "filehop/core/transfercycle.h"
#include "filehop/core/transferhistory.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filehop {

// Another window or command works on the program folder: the message names it.
class FilehopInUse final : public common::Error
{
public:
    using common::Error::Error;
};

// The transfers' error state: a connection, login or change of directory failed, and no job has gone
// through since.
struct TransferFault
{
    std::string error; // the last failure, as the log has it
    Moment at;         // when it failed (the session's clock)
    Moment since;      // the first failure of this outage
    int failures = 0;  // failed jobs in this outage

    friend bool operator==(const TransferFault&, const TransferFault&) = default;
};

// What a session tells the front end that shows it. Calls come on the thread that runs the tick (the
// window hands them to its own) or, for the front end's own lines, on the caller's.
class FilehopObserver
{
public:
    virtual ~FilehopObserver() = default;

    // A job begins; its log lines follow.
    virtual void jobLogStarted() {}
    // A log line with its time stamp, as the log file has it.
    virtual void logLine(std::string_view line) { (void)line; }
    virtual void statusText(std::string_view text) { (void)text; }
    // The date and time of the tick, for the window's time label.
    virtual void tickTime(std::string_view text) { (void)text; }
    // Total and position of the running upload.
    virtual void progress(std::uint64_t total, std::uint64_t position)
    {
        (void)total;
        (void)position;
    }
    // The error state after each failed job, and nothing once a job has gone through again.
    virtual void faultChanged(const std::optional<TransferFault>& fault) { (void)fault; }
    // An outage begins: once until a job goes through again (the tray's notification).
    virtual void outageBegan(const TransferFault& fault) { (void)fault; }
    // No FTP host is set at all: the transfer settings should be asked for (once until a job finds one).
    virtual void transferSettingsWanted(std::string_view reason) { (void)reason; }
    // Every request of the cycle for the settings, after the session has dealt with it.
    virtual void attentionNeeded(SetupReason reason, std::string_view detail)
    {
        (void)reason;
        (void)detail;
    }
    // The program's general error message (a read error in the job file); the tick waits for it.
    virtual void errorMessage(std::string_view text) { (void)text; }
    // The transfer history cannot be written (what is wrong), or works again (empty). The transfers go
    // on either way.
    virtual void historyProblem(std::string_view text) { (void)text; }
};

struct FilehopSessionOptions
{
    // The program that holds the lock, as the lock file names it ("filehop", "filehop-cli").
    std::string programName = "filehop";
    // The key of the per-user number under "Connect" of "FILEHOP.INI".
    std::string userName;
    // How long to wait for the lock when another program holds it; 0 refuses at once.
    int lockWaitSeconds = 0;
    // Told once when the lock is held by another program and the session waits for it.
    std::function<void(const std::string& inUse)> waiting;
    // The flag that stops the lock wait, a running tick (within about a second, nothing lost) and
    // watch(); signal handlers may set it. The session's own when none is given.
    std::atomic<bool>* stop = nullptr;
    // How the session waits between tries of the lock and between the steps of watch(); tests step it.
    std::function<void(int milliseconds)> pause;
    // Size at which "filehop.log" becomes "filehop.log.1".
    std::uint64_t logFileLimit = 4 * 1024 * 1024;
};

// The transfer client's one owner of its state for one run of a window, "filehop-cli watch" or
// "run-once": the program folder's lock, the start-up (per-user number, archive folder), the settings
// (interval, data library, "Minimize"), the job file, the transfer cycle, the cycle timer's rules, the
// error state of an outage and the log with its file. The window and filehop-cli each make one and show
// what it reports through a FilehopObserver.
class FilehopSession final
{
public:
    // Takes the lock of the program folder (waiting as the options say) and starts up. FilehopInUse,
    // naming the holder, when another program keeps it; common::Error when the lock file cannot serve.
    FilehopSession(std::filesystem::path programFolder, const Clock& clock, FilehopSessionOptions options = {});
    ~FilehopSession();
    FilehopSession(const FilehopSession&) = delete;
    FilehopSession& operator=(const FilehopSession&) = delete;

    // The one front end; nullptr for none. Set it before the first tick.
    void setObserver(FilehopObserver* observer) noexcept { m_observer = observer; }

    const std::filesystem::path& programFolder() const noexcept { return m_startup.programFolder; }
    const std::filesystem::path& archiveDir() const noexcept { return m_startup.archiveDir; }
    const std::filesystem::path& jobFile() const noexcept { return m_jobFile; }
    const std::filesystem::path& lockFile() const noexcept { return m_lockFile; }
    const std::filesystem::path& logFile() const noexcept { return m_logFile.path(); }
    const Clock& clock() const noexcept { return m_clock; }
    // What went wrong at start-up without stopping the transfers (the per-user number not written).
    const std::string& startupProblem() const noexcept { return m_startupProblem; }
    // The transfer history beside "FILEHOP.INI", and what keeps it from being written (empty when it
    // works). Entries that could not be written wait in memory and go in once it works again.
    std::filesystem::path historyFile() const;
    std::string historyProblem() const;

    // The settings as last read: at start-up, and after the setup.
    std::string dataLibrary() const;
    bool minimizeAtStart() const noexcept { return m_minimize; }
    int intervalSeconds() const noexcept { return m_timer.intervalMs() / 1000; }
    // The help page of the "HelpServer" setting as it is now.
    std::string helpPage() const;

    CycleTimer& timer() noexcept { return m_timer; }
    TransferCycle& cycle() noexcept { return *m_cycle; }

    // The cycle timer drives `apply` (the window's timer) from now on, and starts.
    void startTimer(CycleTimer::Apply apply);
    // A tick in three steps for a front end that runs it on a worker thread: startTick on the front
    // end's thread (false, and nothing happens, while a tick runs or the setup is open; else the timer
    // stops), runTick on any thread, endTick on the front end's thread (the timer runs again).
    bool startTick();
    void runTick();
    void endTick();
    // The three steps in one; false when no tick could start.
    bool tick();
    // Whether the last tick left something for a person: a job that failed or was skipped, no job
    // file, an error in it.
    bool tickNeedsAttention() const noexcept { return m_tickAttention; }
    // What the last tick sent and left.
    const TickReport& lastReport() const noexcept { return m_lastReport; }
    // For a single tick (filehop-cli run-once): the files are looked at once, and this returns when they
    // have had the settle time to stand still, so that the tick can take them; false when stopped first.
    bool waitForSettledFiles();
    // The cycle on its timer, as the window runs it, until the stop flag is set (filehop-cli watch).
    void watch();

    // A setup dialog (`runDialog`, true for OK) under the timer's rules; the settings are read again.
    void setup(const std::function<bool()>& runDialog);
    // The export program's host system and data library, which the shared setup dialog edits; the
    // transfers never use them (they keep a data library of their own). Front end's thread only.
    const common::HostSettings& hostSettings() const noexcept { return m_hostSettings; }
    void setHostSettings(common::HostSettings settings) { m_hostSettings = std::move(settings); }

    // A line of the front end's own: stamped, written to the log file and reported.
    void log(std::string_view text);
    std::optional<TransferFault> fault() const;

    void requestStop() noexcept { *m_stop = true; }
    bool stopRequested() const noexcept { return m_stop->load(); }

private:
    class Events;

    void takeLock(const FilehopSessionOptions& options);
    void pause(int milliseconds);
    void setupRequested(SetupReason reason, std::string_view detail);
    void jobStarted();
    void settleJob();
    void recordFault(std::string_view detail);
    void clearFault();
    void openHistory();
    bool writeWaitingRecords();
    void recordTransfer(const TransferRecord& record);
    void historyFailed(const std::string& reason);
    template <typename Method, typename... Args> void tell(Method method, Args&&... args)
    {
        if (m_observer != nullptr) {
            (m_observer->*method)(std::forward<Args>(args)...);
        }
    }

    const Clock& m_clock;
    std::string m_programName;
    std::function<void(int)> m_pause;
    std::atomic<bool> m_ownStop{false};
    std::atomic<bool>* m_stop;
    std::filesystem::path m_jobFile;
    std::filesystem::path m_lockFile;
    std::optional<common::FileLock> m_lock;
    FilehopStartup m_startup;
    std::string m_startupProblem;
    FilehopObserver* m_observer = nullptr;
    CycleTimer m_timer;
    bool m_minimize = false;
    bool m_tickRunning = false;
    common::HostSettings m_hostSettings;

    // Touched by the tick and by the front end's thread.
    mutable std::mutex m_mutex;
    std::string m_dataLibrary;
    std::optional<TransferFault> m_fault;
    common::RotatingLogFile m_logFile;
    std::string m_logFileFailure;

    // The running tick's own.
    bool m_tickAttention = false;
    TickReport m_lastReport;
    bool m_jobOpen = false;
    bool m_jobFailed = false;
    bool m_jobFileMissing = false;
    bool m_jobFileMissingTold = false;
    bool m_transferSettingsOffered = false;

    // The transfer history: touched at start-up and by the running tick only.
    std::unique_ptr<TransferHistory> m_history;
    std::vector<TransferRecord> m_waitingRecords;
    std::size_t m_droppedRecords = 0;
    std::string m_historyProblem; // also read by the front end's thread, under m_mutex

    std::unique_ptr<Events> m_events;
    std::unique_ptr<TransferCycle> m_cycle;
};

// Where the transfer client keeps its log beside "FILEHOP.INI".
inline constexpr std::string_view LogFileName = "filehop.log";

// The time stamp in front of every log line: "2026-12-14 16:05:09".
std::string logTimeStamp(const Moment& moment);
// The tray icon's tooltip: the program, and in an outage the last error and its time.
std::string trayToolTip(const std::optional<TransferFault>& fault);
// The tray notification when an outage begins.
std::string outageNotice(const TransferFault& fault);

} // namespace filehop
