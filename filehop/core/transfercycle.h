#pragma once

#include "common/core/filesafety.h"
#include "common/core/inifile.h"
#include "common/net/ftpclient.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/leftovers.h"
#include "filehop/core/moment.h"
#include "filehop/core/settledfiles.h"
#include "filehop/core/transferhistory.h"
#include "filehop/core/transfersettings.h"
#include "filehop/core/transfertexts.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filehop {

// Why the cycle asks for the setup dialog.
enum class SetupReason
{
    JobFileMissing, // no "Tlgxfer.dat" in the program folder
    NoHost,         // "Host" of section "Transfer" is empty
    JobFailed,      // connection, login or change of directory failed
};

// What the cycle tells its window (or the headless tool). Calls come on the thread that runs the
// cycle, one after the other.
class TransferEvents
{
public:
    virtual ~TransferEvents() = default;

    virtual void clearLog() = 0;
    virtual void addLog(std::string_view line) = 0;
    virtual void setStatus(std::string_view text) = 0;
    // The date and time of the tick, for the window's time label.
    virtual void setTimeLabel(std::string_view text) = 0;
    // Total and position of the running upload (the window's hidden progress bar).
    virtual void setProgress(std::uint64_t total, std::uint64_t position) = 0;
    // The "&Setup" command; returns when the dialog has closed. `detail` says what failed.
    virtual void openSetup(SetupReason reason, std::string_view detail) = 0;
    // The program's general error message (a read error in the job file).
    virtual void showError(std::string_view text) = 0;
    // The program-wide data library at the moment a job starts.
    virtual std::string dataLibrary() = 0;
    // A due job begins and ends; the cycle timer stays stopped in between.
    virtual void jobStarted() {}
    virtual void jobEnded() {}
    // A file taken by a job was sent, or is left for a later tick: the entry of the transfer history.
    virtual void fileHandled(const TransferRecord& record) { (void)record; }
};

// What one tick did, for a caller that must say whether everything went (filehop-cli run-once).
struct TickReport
{
    std::size_t filesSent = 0;
    // Where each due file that was not sent lies now: under its own name, or under its time-stamp name.
    std::vector<std::string> filesLeft;
    // What kept a job from running at all, or the job file from being read ("job 3 is refused").
    std::vector<std::string> problems;
    // Files seen that have not settled yet: they wait for a later tick, which is no failure.
    std::size_t filesWaiting = 0;

    bool completed() const noexcept { return filesLeft.empty() && problems.empty(); }
    // "2 of 5 files sent; 3 left for the next run: NAME, NAME, NAME", then the problems.
    std::string summary() const;
};

// The settle time of section "Transfer": "SettleSeconds", or the longer of "Interval" and 2 s.
int settleSeconds(const common::IniFile& ini);

// The timed transfer cycle: each tick walks the job file and, for every due job, uploads its file or
// files over one FTP connection, keeps archive copies, calls the host program and deletes the local
// files. Settings come from "FILEHOP.INI" in the program folder, read anew for every job.
class TransferCycle final
{
public:
    TransferCycle(std::filesystem::path programFolder, std::filesystem::path archiveDir, TransferEvents& events,
                  const Clock& clock);

    // One tick of the cycle timer.
    TickReport tick();

    // Walks the job file without sending anything and notes the size and time of every file a job
    // would send, so that a single tick one settle time later can send them (filehop-cli run-once).
    // Returns how many files were seen.
    std::size_t observe();

    // One job over one connection; `listing` is the folder listing of a whole-folder job. Errors of
    // connecting, logging in and changing directory are passed on (after the connection is closed).
    void RunXferJob(XferJob job, const std::string& dataLibrary, const std::vector<std::string>& listing);

    // The names of the plain files of a folder (regular, visible, not read-only; no links), in the order
    // the directory gives them. Empty for an empty folder name or a folder that cannot be listed.
    static std::vector<std::string> ListFolderFiles(const std::filesystem::path& folder);

    // Gives the local file its time-stamp name in its folder (the first one free both there and in the
    // archive folder, each try 72 minutes after the last) and files a copy in the archive folder, whole
    // and on disk. Returns the new local path, or empty text when the file is missing, the rename fails
    // (a file that already has the new name is never replaced) or the archive copy fails (logged; the
    // file then has its own name back and no copy is left). `type` receives the transfer type.
    std::string MoveFileName(const std::string& PCFile, const std::string& IFSDir, common::net::TransferType& type);

    const std::filesystem::path& archiveDir() const noexcept { return m_archiveDir; }

    // Upload speed limit in bytes per second (0: none); tests slow uploads down to see them midway.
    void setMaxSendSpeed(std::int64_t bytesPerSecond) { m_maxSendSpeed = bytesPerSecond; }
    // A flag that, once true, stops the running tick: the FTP step fails within about a second (the
    // file stays under its stamped name next to its archive copy) and no further job starts.
    void setCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // Where the FTP password is looked for before "PWD" (readTransferPassword).
    void setPasswordSources(PasswordSources sources) { m_passwordSources = std::move(sources); }

private:
    class Observer;
    // A file uploaded and not yet deleted, with what it was when its archive copy was taken.
    struct SentFile
    {
        std::string stampedPath;
        std::string ownPath;
        std::string hostName;
        std::optional<common::FileIdentity> copied;
        TransferRecord record;
    };

    bool cancelled() const noexcept { return m_cancel != nullptr && m_cancel->load(); }
    bool settled(const std::string& path);
    std::vector<std::string> filesOfJob(const XferJob& job) const;
    void runDueJob(const XferJob& job, std::size_t number);
    void runJob(XferJob job, const std::string& dataLibrary, const std::vector<std::string>& files);
    std::string moveToStampedName(const std::string& file, const std::string& IFSDir, common::net::TransferType& type,
                                  const std::string* leftoverOf, std::string& liesAt,
                                  std::optional<common::FileIdentity>& copied, std::string& failure);
    bool unchangedSinceCopied(const SentFile& sent);
    std::optional<SentFile> SendJobFile(common::net::FtpClient& client, const XferJob& job, const std::string& file);
    void callAndFinish(common::net::FtpClient& client, const XferJob& job, const SentFile& sent,
                       const std::string& dataLibrary, const std::string& area);
    void finish(const SentFile& sent);
    void giveBack(const SentFile& sent, const std::string& reason);
    TransferRecord takenRecord(const XferJob& job, const std::string& file) const;
    void recordFailure(TransferRecord record, const std::string& reason);

    std::filesystem::path m_programFolder;
    std::filesystem::path m_archiveDir;
    TransferEvents& m_events;
    const Clock& m_clock;
    std::int64_t m_maxSendSpeed = 0;
    const std::atomic<bool>* m_cancel = nullptr;
    SettledFiles m_settled;
    LeftoverList m_leftovers;
    std::int64_t m_settleMilliseconds = 0;
    TickReport m_report;
    // "host:port" of the running job's server, for its history entries.
    std::string m_server;
    PasswordSources m_passwordSources;
};

} // namespace filehop
