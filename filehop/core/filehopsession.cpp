/*
 * Runs the transfer cycle for one program folder and keeps what outlasts a tick: the folder lock,
 * the timer, the current fault, the log file and the history. A tick goes through startTick,
 * runTick and endTick in that order. Meanwhile the cycle reports to Events, which hands on to the
 * session, and the session logs, updates its state and tells the observer. Values read from
 * outside a tick, such as the fault, the data library and the history problem, are guarded by
 * m_mutex, which is released before the observer is told.
 */
#include "filehop/core/filehopsession.h"

#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace filehop {

namespace fs = std::filesystem;

namespace {

// How often the lock is tried while waiting for it, and the longest step of watch() between looks at
// the stop flag.
constexpr int kPauseMs = 100;
// Entries of the transfer history kept in memory while it cannot be written; beyond them the oldest go.
constexpr std::size_t kMaxWaitingRecords = 10'000;

std::string entryCount(std::size_t count)
{
    return count == 1 ? std::string("1 entry") : std::to_string(count) + " entries";
}

// Gives a hidden file in the same folder: Tlgxfer.dat is locked by .Tlgxfer.dat.lock. Other
// programs working on the folder must use the same name, or the lock does not keep them out.
fs::path lockFileBeside(const fs::path& jobFile)
{
    return jobFile.parent_path() / ("." + jobFile.filename().string() + ".lock");
}

} // namespace

// The cycle's reports, taken in by the session before anything reaches the front end.
class FilehopSession::Events final : public TransferEvents
{
public:
    explicit Events(FilehopSession& session) : m_session(session) {}

    void clearLog() override { m_session.tell(&FilehopObserver::jobLogStarted); }
    void addLog(std::string_view line) override { m_session.log(line); }
    void setStatus(std::string_view text) override { m_session.tell(&FilehopObserver::statusText, text); }
    void setTimeLabel(std::string_view text) override { m_session.tell(&FilehopObserver::tickTime, text); }
    void setProgress(std::uint64_t total, std::uint64_t position) override
    {
        m_session.tell(&FilehopObserver::progress, total, position);
    }
    void openSetup(SetupReason reason, std::string_view detail) override { m_session.setupRequested(reason, detail); }
    void showError(std::string_view text) override
    {
        // An error shown by the cycle marks the tick as needing attention even if its report turns
        // out complete.
        m_session.m_tickAttention = true;
        m_session.log(text);
        m_session.tell(&FilehopObserver::errorMessage, text);
    }
    std::string dataLibrary() override { return m_session.dataLibrary(); }
    void jobStarted() override { m_session.jobStarted(); }
    void fileHandled(const TransferRecord& record) override { m_session.recordTransfer(record); }

private:
    FilehopSession& m_session;
};

// Members are initialised in the order of their declaration, and m_lockFile is built from
// m_jobFile, so m_jobFile must be declared first. programName and pause are moved out of options
// here, which is why takeLock reads the members for those two.
FilehopSession::FilehopSession(fs::path programFolder, const Clock& clock, FilehopSessionOptions options)
    : m_clock(clock), m_programName(std::move(options.programName)), m_pause(std::move(options.pause)),
      m_stop(options.stop != nullptr ? options.stop : &m_ownStop),
      m_jobFile(common::SettingsFilePath(JobFileName, programFolder)), m_lockFile(lockFileBeside(m_jobFile)),
      m_logFile(common::FilehopIniPath(programFolder).parent_path() / LogFileName, options.logFileLimit)
{
    // Comes before anything that writes to the folder. If the lock is not to be had this throws,
    // and no session exists.
    takeLock(options);
    try {
        m_startup = startFilehop(programFolder, options.userName);
    } catch (const common::SettingsError& error) {
        // The per-user number could not be written; the transfers do not depend on it.
        m_startupProblem = error.what();
        m_startup.programFolder = programFolder;
        // startFilehop did not return, so the two paths the cycle needs are filled in by hand and
        // the archive folder is created. A failure to create it is ignored at this point.
        m_startup.archiveDir = programFolder / ArchiveFolderName;
        std::error_code ignored;
        fs::create_directories(m_startup.archiveDir, ignored);
    }
    const common::IniFile ini(common::FilehopIniPath(programFolder));
    m_timer.setIntervalSeconds(ini.read(common::keys::TransferInterval));
    m_dataLibrary = ini.read(common::keys::TransferDataLib);
    m_minimize = ini.read(common::keys::TransferMinimize);
    // The cycle is given a reference to the events object, so that object has to exist first.
    m_events = std::make_unique<Events>(*this);
    m_cycle = std::make_unique<TransferCycle>(m_startup.programFolder, m_startup.archiveDir, *m_events, m_clock);
    // The same flag ends the lock wait, the settle wait and watch(), so one stop request reaches
    // whichever of them is running.
    m_cycle->setCancelFlag(m_stop);
    // Comes last because it can log, which needs the log file and the clock. Its failure is
    // recorded and does not stop the session from being built.
    openHistory();
}

FilehopSession::~FilehopSession()
{
    // The front end may be gone already; what is said here goes to the log file.
    m_observer = nullptr;
    if (m_waitingRecords.empty()) {
        return;
    }
    // One last try for the entries that waited for the history.
    if (!m_history) {
        // No history was ever opened, so this opens one, which also writes the waiting entries.
        // Otherwise the one at hand gets a last write.
        openHistory();
    } else {
        writeWaitingRecords();
    }
    if (!m_waitingRecords.empty()) {
        log("The transfer history has lost " + entryCount(m_waitingRecords.size()) +
            " that waited for it; the log has those transfers.");
    }
}

// Tries once at once, then again after each pause until the wait is used up or a stop is
// requested. Ends with m_lock held or throws FilehopInUse naming the holder.
void FilehopSession::takeLock(const FilehopSessionOptions& options)
{
    // Built anew for each try, so the lock file carries the time at which the lock was obtained
    // and not the time the waiting began.
    const auto me = [this] {
        const Moment now = m_clock.now();
        return common::LockHolder{m_programName, static_cast<long>(::getpid()), now.date, now.time};
    };
    const auto inUse = [this] {
        return "The program folder " + m_jobFile.parent_path().string() + " is in use by " +
               common::lockHolderText(common::FileLock::holderOf(m_lockFile), m_clock.now().date) + " (lock file " +
               m_lockFile.string() + ")";
    };
    m_lock = common::FileLock::tryAcquire(m_lockFile, me());
    // A negative wait counts as none. A wait of 2 seconds gives 2000 ms, which is up to 20 pauses
    // of 100 ms with a try after each.
    const long long waitMs = std::max(options.lockWaitSeconds, 0) * 1000LL;
    long long waited = 0;
    if (!m_lock && waitMs > 0 && options.waiting) {
        // Told once, before the first pause, and not when a single try is all that was asked for.
        options.waiting(inUse());
    }
    while (!m_lock && waited < waitMs && !stopRequested()) {
        pause(kPauseMs);
        // Counts the pauses asked for and not the clock, so a pause function passed in through the
        // options decides how long the wait really takes.
        waited += kPauseMs;
        m_lock = common::FileLock::tryAcquire(m_lockFile, me());
    }
    if (!m_lock) {
        throw FilehopInUse(inUse());
    }
}

void FilehopSession::pause(int milliseconds)
{
    if (m_pause) {
        m_pause(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

// Returns a copy made under the lock, because setup() may replace the value while a tick is asking
// for it.
std::string FilehopSession::dataLibrary() const
{
    const std::lock_guard lock(m_mutex);
    return m_dataLibrary;
}

std::string FilehopSession::helpPage() const
{
    return helpPageAddress(common::IniFile(common::FilehopIniPath(m_startup.programFolder)));
}

std::optional<TransferFault> FilehopSession::fault() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault;
}

void FilehopSession::startTimer(CycleTimer::Apply apply)
{
    // The callback is set before start(), so that the change start() makes reaches the new one.
    m_timer.setApply(std::move(apply));
    m_timer.start();
}

// Claims the tick and stops the timer. Refused while another tick or job runs or the setup dialog
// is open. A caller that gets true must call endTick() afterwards, or all later ticks are refused.
bool FilehopSession::startTick()
{
    if (m_tickRunning || m_timer.jobRunning() || m_timer.setupOpen()) {
        return false;
    }
    m_tickRunning = true;
    m_timer.jobStarted();
    return true;
}

// Does the tick's work between startTick and endTick. An exception from the cycle becomes a
// problem in the report, so endTick is still reached and the next tick can try again.
void FilehopSession::runTick()
{
    // A history that failed is tried again once a tick, and said again while it still fails.
    if (!historyProblem().empty()) {
        if (!m_history) {
            openHistory();
        } else {
            writeWaitingRecords();
        }
    }
    // These describe the current tick alone. m_transferSettingsOffered, m_jobFileMissingTold and
    // the fault are left as they are, because they stop the same message from coming at every
    // tick.
    m_tickAttention = false;
    m_jobOpen = false;
    m_jobFileMissing = false;
    m_lastReport = {};
    try {
        m_lastReport = m_cycle->tick();
    } catch (const std::exception& error) {
        m_tickAttention = true;
        m_lastReport.problems.emplace_back(error.what());
        log(error.what());
    }
    // The last job has no following jobStarted() to close it, so it is closed here, after the
    // cycle has made its late reports.
    settleJob();
    if (!m_lastReport.completed()) {
        m_tickAttention = true;
    }
    if (!m_jobFileMissing) {
        // The job file was there this time, so if it goes missing again that is a new event and is
        // said once more.
        m_jobFileMissingTold = false;
    }
}

void FilehopSession::endTick()
{
    m_tickRunning = false;
    m_timer.jobEnded();
}

bool FilehopSession::tick()
{
    if (!startTick()) {
        return false;
    }
    runTick();
    endTick();
    return true;
}

// Returns false when a stop was requested, also if there was nothing to wait for. The wait is
// skipped when the settle time is 0 or observe() counts no files.
bool FilehopSession::waitForSettledFiles()
{
    const int settle = settleSeconds(common::IniFile(common::FilehopIniPath(m_startup.programFolder)));
    if (settle > 0 && m_cycle->observe() > 0) {
        // Uses the steady clock, so setting the system time does not stretch or cut the wait. A
        // settle time of 5 ends it 5000 ms from now.
        const std::int64_t until = m_clock.steadyMilliseconds() + settle * 1000LL;
        while (!stopRequested() && m_clock.steadyMilliseconds() < until) {
            pause(kPauseMs);
        }
    }
    return !stopRequested();
}

// Stands in for a real timer: it sleeps in short steps and adds them up while CycleTimer says the
// timer runs. The first tick comes after one full interval, not at once.
void FilehopSession::watch()
{
    bool running = false;
    int interval = 0;
    int waited = 0;
    startTimer([&](bool on, int intervalMs) {
        running = on;
        interval = intervalMs;
        // A tick stops and restarts the timer, which calls this and sets the count back to 0. The
        // interval therefore runs from the end of one tick to the start of the next.
        waited = 0;
    });
    while (!stopRequested()) {
        // The last step is cut to what remains, so an interval that is no multiple of 100 ms is
        // not overrun. With 2147483647 ms the final step is 47 ms.
        const int step = running ? std::min(kPauseMs, interval - waited) : kPauseMs;
        pause(step);
        // Checked again after the pause, so that a stop during it does not start another tick.
        if (!running || stopRequested()) {
            continue;
        }
        waited += step;
        if (waited >= interval) {
            tick();
        }
    }
    m_timer.stop();
    // The callback refers to local variables of this function, so it must be removed before they
    // go out of scope.
    m_timer.setApply({});
}

void FilehopSession::setup(const std::function<bool()>& runDialog)
{
    const common::IniFile ini(common::FilehopIniPath(m_startup.programFolder));
    // The dialog works on a copy, since the mutex must not be held while it is open: a log line or
    // a dataLibrary() call would wait for it.
    std::string library = dataLibrary();
    const auto keep = [&] {
        const std::lock_guard lock(m_mutex);
        m_dataLibrary = library;
    };
    try {
        runSetupCommand(m_timer, ini, library, runDialog);
    } catch (...) {
        // Whatever library holds by then is kept even when the command fails, and the exception
        // goes on to the caller.
        keep();
        throw;
    }
    keep();
}

// Writes to the log file first and then tells the observer, which gets the line even if the file
// could not be written. Passwords are taken out once, ahead of both.
void FilehopSession::log(std::string_view text)
{
    const std::string stamp = logTimeStamp(m_clock.now());
    const std::string line = stamp + " " + common::withoutPasswords(text);
    std::string failure;
    {
        const std::lock_guard lock(m_mutex);
        failure = m_logFile.append(line);
        // Each new reason once, not at every line.
        if (failure == m_logFileFailure) {
            failure.clear();
        } else {
            // Also reached when writing works again: the reason is then empty and is remembered as
            // such, so the same failure coming back later is reported anew.
            m_logFileFailure = failure;
        }
    }
    tell(&FilehopObserver::logLine, line);
    if (!failure.empty()) {
        tell(&FilehopObserver::logLine, stamp + " " + failure);
    }
}

// All three reasons mark the tick and end in attentionNeeded, also when the log and status
// messages are held back as already said.
void FilehopSession::setupRequested(SetupReason reason, std::string_view detail)
{
    m_tickAttention = true;
    switch (reason) {
    case SetupReason::JobFileMissing:
        // Said once until a job file turns up, not at every tick.
        m_jobFileMissing = true;
        if (!m_jobFileMissingTold) {
            m_jobFileMissingTold = true;
            log(std::string(detail) + "; nothing is sent until jobs are added (filehop-cli jobs add).");
            tell(&FilehopObserver::statusText, detail);
        }
        break;
    case SetupReason::NoHost:
        // Keeps settleJob() from taking this job for a success, which would clear the fault and
        // allow the offer again.
        m_jobFailed = true;
        // The settings are offered once and not at each tick. A job that goes through resets this,
        // so a host that is lost later is offered again.
        if (!m_transferSettingsOffered) {
            m_transferSettingsOffered = true;
            log(detail);
            tell(&FilehopObserver::statusText, detail);
            tell(&FilehopObserver::transferSettingsWanted, detail);
        }
        break;
    case SetupReason::JobFailed:
        m_jobFailed = true;
        recordFault(detail);
        break;
    }
    tell(&FilehopObserver::attentionNeeded, reason, detail);
}

void FilehopSession::jobStarted()
{
    // Closes the job before this one, while m_jobFailed still speaks of that job; the line below
    // resets it.
    settleJob();
    m_jobOpen = true;
    m_jobFailed = false;
}

// A job is over once the next one starts or the tick ends: the cycle reports a failed connection only
// after the job has ended.
void FilehopSession::settleJob()
{
    if (!m_jobOpen) {
        return;
    }
    m_jobOpen = false;
    // A job cut short by a stop shows nothing about the connection, so a fault from before stays
    // in place.
    if (m_jobFailed || stopRequested()) {
        return;
    }
    m_transferSettingsOffered = false;
    clearFault();
}

// Starts an outage or counts one more failure in it. For the third failure in a row, since still
// holds the first time, at the latest one, and failures is 3.
void FilehopSession::recordFault(std::string_view detail)
{
    const Moment now = m_clock.now();
    TransferFault fault;
    bool began = false;
    {
        const std::lock_guard lock(m_mutex);
        began = !m_fault;
        if (began) {
            // The count starts at 0 because the shared code below raises it to 1 for this first
            // failure.
            m_fault = TransferFault{std::string(detail), now, now, 0};
        }
        m_fault->error = detail;
        m_fault->at = now;
        ++m_fault->failures;
        // A copy for the messages below, which are sent without the lock, so an observer can call
        // fault() from within them.
        fault = *m_fault;
    }
    if (began) {
        log("Transfers stopped: trying again at every tick.");
    }
    tell(&FilehopObserver::statusText, std::string(detail) + " - trying again at the next tick.");
    tell(&FilehopObserver::faultChanged, std::optional<TransferFault>(fault));
    if (began) {
        // Sent for the first failure of an outage alone; the later ones show up through
        // faultChanged.
        tell(&FilehopObserver::outageBegan, fault);
    }
}

void FilehopSession::clearFault()
{
    std::optional<TransferFault> ended;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping with an empty value takes the fault and clears it in one step under the lock.
        // Most successful jobs find none and return below without a message.
        ended.swap(m_fault);
    }
    if (!ended) {
        return;
    }
    log("Transfers go through again; they had failed " + std::to_string(ended->failures) + " time(s) since " +
        formatShortDateLongTime(ended->since) + ".");
    tell(&FilehopObserver::faultChanged, std::optional<TransferFault>());
}

fs::path FilehopSession::historyFile() const
{
    return transferHistoryFile(m_startup.programFolder);
}

std::string FilehopSession::historyProblem() const
{
    const std::lock_guard lock(m_mutex);
    return m_historyProblem;
}

// Failures are recorded by historyFailed and not thrown, since the transfers do not depend on the
// history.
void FilehopSession::openHistory()
{
    const Moment now = m_clock.now();
    try {
        auto history = std::make_unique<TransferHistory>(historyFile(), true, now);
        if (!history->setAside().empty()) {
            log("The transfer history " + historyFile().string() + " was damaged; it is kept as " +
                history->setAside().string() + " and a new one begins.");
        }
        const int days = historyDays(
            common::IniFile(common::FilehopIniPath(m_startup.programFolder)).read(common::keys::TransferHistoryDays));
        history->removeOlderThan(now.date, days);
        // Assigned once opening and clearing out old entries have both worked. Until then
        // m_history stays null, which runTick() and the destructor take as the sign to open it
        // again.
        m_history = std::move(history);
    } catch (const std::exception& error) {
        historyFailed(error.what());
        return;
    }
    writeWaitingRecords();
}

// Needs m_history to be set. On failure the entries stay in memory for a later try. On success a
// recorded problem is cleared and its end reported, also when no entries were waiting.
bool FilehopSession::writeWaitingRecords()
{
    if (!m_waitingRecords.empty()) {
        try {
            m_history->add(m_waitingRecords);
        } catch (const std::exception& error) {
            historyFailed(error.what());
            return false;
        }
    }
    std::string ended;
    {
        const std::lock_guard lock(m_mutex);
        ended.swap(m_historyProblem);
    }
    if (!ended.empty()) {
        log("The transfer history works again" +
            (m_waitingRecords.empty() ? std::string(".")
                                      : "; the " + entryCount(m_waitingRecords.size()) + " that waited are written.") +
            (m_droppedRecords > 0 ? " " + std::to_string(m_droppedRecords) + " older ones were lost." : ""));
        tell(&FilehopObserver::historyProblem, std::string_view());
    }
    // Emptied after the message above, which still counts the entries and the dropped ones.
    m_waitingRecords.clear();
    m_droppedRecords = 0;
    return true;
}

// Entries go through the waiting list even when the history works, so they are not lost if the
// write fails.
void FilehopSession::recordTransfer(const TransferRecord& record)
{
    if (m_waitingRecords.size() >= kMaxWaitingRecords) {
        // At the limit the oldest entry makes room: with 10,000 waiting, the next one leaves
        // 10,000 and raises the dropped count by 1, which is told when writing works again.
        m_waitingRecords.erase(m_waitingRecords.begin());
        ++m_droppedRecords;
    }
    m_waitingRecords.push_back(record);
    // Once it failed in this tick, the others wait for the next: a locked history would hold up every file.
    if (m_history && historyProblem().empty()) {
        writeWaitingRecords();
    }
}

void FilehopSession::historyFailed(const std::string& reason)
{
    const std::string text =
        "The transfer history cannot be written (" + reason + "); the transfers go on" +
        (m_waitingRecords.empty() ? std::string() : ", and " + entryCount(m_waitingRecords.size()) + " wait for it") +
        ".";
    {
        const std::lock_guard lock(m_mutex);
        // A problem text that is not empty is also the signal that makes recordTransfer() hold
        // back and runTick() try again.
        m_historyProblem = text;
    }
    log(text);
    tell(&FilehopObserver::statusText, text);
    tell(&FilehopObserver::historyProblem, text);
}

std::string logTimeStamp(const Moment& moment)
{
    return moment.date.toIso() + " " + moment.time.toIso();
}

// Shows the time of the latest failure, whereas outageNotice gives the time the outage began.
std::string trayToolTip(const std::optional<TransferFault>& fault)
{
    if (!fault) {
        return "File transfer client - Double-click to restore the application";
    }
    return "File transfer client - transfers failing\nLast error (" + formatShortDateLongTime(fault->at) +
           "): " + fault->error;
}

std::string outageNotice(const TransferFault& fault)
{
    return "The transfers stopped at " + formatShortDateLongTime(fault.since) + ": " + fault.error +
           "\nThe files wait; Filehop tries again at every tick.";
}

} // namespace filehop
