#include "filehop/core/transfercycle.h"

#include "common/core/checksum.h"
#include "common/core/error.h"
#include "common/core/filesafety.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"
#include "common/core/textutil.h"
#include "filehop/core/jobcheck.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <system_error>

namespace filehop {

namespace fs = std::filesystem;
using common::net::FtpClient;
using common::net::FtpError;

class TransferCycle::Observer final : public common::net::FtpObserver
{
public:
    Observer(TransferEvents& events, const Clock& clock) : m_events(events), m_meter(clock) {}

    void sent(std::string_view data) override { log(SentPrefix, data); }
    void received(std::string_view data) override { log(ReceivedPrefix, data); }
    void status(std::string_view text) override
    {
        m_events.addLog(text);
        m_events.setStatus(text);
    }
    void networkStatus(std::string_view text) override { m_events.addLog(text); }
    void workBegin(bool, std::uint64_t total) override
    {
        m_meter.workBegin(total);
        m_events.setProgress(m_meter.total(), 0);
    }
    void work(bool upload, std::uint64_t bytesSoFar) override
    {
        m_events.setStatus(m_meter.work(upload, bytesSoFar));
        m_events.setProgress(m_meter.total(), m_meter.position());
    }
    void workEnd(bool, bool completed) override
    {
        // After a failure the log says what happened; "Transfer complete." would say the opposite.
        const std::string text = m_meter.workEnd();
        if (completed) {
            m_events.setStatus(text);
        }
        m_events.setProgress(m_meter.total(), 0);
    }

private:
    void log(std::string_view prefix, std::string_view data)
    {
        for (const std::string& line : AddLogLines(prefix, data)) {
            m_events.addLog(line);
        }
    }

    TransferEvents& m_events;
    ProgressMeter m_meter;
};

namespace {

bool fileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

bool isRegularFile(const std::string& path)
{
    return !path.empty() && common::nodeKindOfName(path) == common::NodeKind::RegularFile;
}

// A path as a log line shows it: a control character in a file name must not break the line.
std::string shown(std::string_view path)
{
    return common::escapeControls(path);
}

// A name that FTP can carry as one name on one command line.
bool sendableName(std::string_view name)
{
    return !name.empty() && !common::hasControlCharacter(name) && name.find('/') == std::string_view::npos;
}

// Refuses a setting that would put a control character on a command line: with a line break in it, the
// rest would reach the server as a command of its own. The value is never shown (it may be the password).
void checkSetting(std::string_view key, std::string_view value)
{
    if (common::hasControlCharacter(value)) {
        throw FtpError("\"" + std::string(key) + "\" in section \"Transfer\" holds a control character, which would " +
                           "reach the FTP server as a command of its own; nothing is sent",
                       0);
    }
}

void checkCaFile(const std::string& caFile)
{
    switch (common::nodeKindOf(caFile)) {
    case common::NodeKind::RegularFile:
        return;
    case common::NodeKind::Missing:
        throw FtpError("\"CAFile\" in section \"Transfer\" names " + caFile + ", which does not exist", 0);
    case common::NodeKind::Other:
        break;
    }
    throw FtpError("\"CAFile\" in section \"Transfer\" names " + caFile + ", which is " + common::describeNode(caFile) +
                       ", not a regular file",
                   0);
}

// The SHA-256 of a file for the history; empty when it cannot be read or `cancel` stops the reading.
std::string fingerprintOf(const fs::path& path, const std::atomic<bool>* cancel)
{
    std::ifstream in(path, std::ios::binary);
    common::Sha256 sum;
    std::string buffer(1 << 20, '\0');
    while (in) {
        if (cancel != nullptr && cancel->load()) {
            return {};
        }
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sum.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    return in.bad() || !in.eof() ? std::string() : sum.hex();
}

std::string jobName(std::size_t number)
{
    return "job " + std::to_string(number);
}

} // namespace

std::string TickReport::summary() const
{
    const std::size_t left = filesLeft.size();
    std::string text = std::to_string(filesSent) + " of " + std::to_string(filesSent + left) + " files sent";
    if (left > 0) {
        text += "; " + std::to_string(left) + " left for the next run: ";
        for (std::size_t i = 0; i < left; ++i) {
            text += (i > 0 ? ", " : "") + shown(filesLeft[i]);
        }
    }
    for (const std::string& problem : problems) {
        text += "; " + problem;
    }
    return text;
}

int settleSeconds(const common::IniFile& ini)
{
    const int configured = ini.read(common::keys::TransferSettleSeconds);
    return configured >= 0 ? configured : std::max(ini.read(common::keys::TransferInterval), 2);
}

TransferCycle::TransferCycle(fs::path programFolder, fs::path archiveDir, TransferEvents& events, const Clock& clock)
    : m_programFolder(std::move(programFolder)), m_archiveDir(std::move(archiveDir)), m_events(events), m_clock(clock),
      m_leftovers(m_programFolder / LeftoverListName)
{}

TickReport TransferCycle::tick()
{
    m_report = {};
    m_events.setTimeLabel(formatShortDateLongTime(m_clock.now()));
    const fs::path jobFile = common::SettingsFilePath(JobFileName, m_programFolder);
    std::error_code error;
    if (!fs::exists(jobFile, error)) {
        m_events.openSetup(SetupReason::JobFileMissing, "There is no job file " + jobFile.string());
    }
    std::optional<JobFileReader> reader;
    try {
        reader.emplace(jobFile);
    } catch (const JobFileError& failure) {
        // Still missing after the setup: nothing to do. Anything else there is an error to show.
        if (common::nodeKindOfName(jobFile) != common::NodeKind::Missing) {
            m_events.showError(failure.what());
            m_report.problems.emplace_back("the job file cannot be read");
        }
        return m_report;
    }
    m_settleMilliseconds = settleSeconds(common::IniFile(common::FilehopIniPath(m_programFolder))) * 1000LL;
    try {
        m_leftovers.load();
    } catch (const common::Error& failure) {
        // Only the files that stayed under a time-stamp name wait; every other file still goes.
        m_events.addLog(failure.what());
        m_report.problems.emplace_back("the list of files under time-stamp names cannot be read");
    }
    m_settled.beginRound();
    try {
        for (std::size_t number = 1; !reader->atEnd() && !cancelled(); ++number) {
            runDueJob(reader->next(), number);
        }
    } catch (const JobFileError& failure) {
        m_events.showError(failure.what());
        m_report.problems.emplace_back("the job file is damaged");
    }
    m_settled.endRound();
    return m_report;
}

std::size_t TransferCycle::observe()
{
    std::size_t seen = 0;
    m_settled.beginRound();
    try {
        m_settleMilliseconds = settleSeconds(common::IniFile(common::FilehopIniPath(m_programFolder))) * 1000LL;
        m_leftovers.load();
        JobFileReader reader(common::SettingsFilePath(JobFileName, m_programFolder));
        const ProtectedFolders folders{m_programFolder, m_archiveDir, homeFolder()};
        while (!reader.atEnd()) {
            const XferJob job = reader.next();
            if (jobRefusal(job, folders)) {
                continue;
            }
            for (const std::string& file : filesOfJob(job)) {
                m_settled.settled(file, m_clock.steadyMilliseconds(), m_settleMilliseconds);
                ++seen;
            }
        }
    } catch (const common::Error&) {
        // The tick that follows reports what cannot be read.
    }
    m_settled.endRound();
    return seen;
}

bool TransferCycle::settled(const std::string& path)
{
    if (m_settled.settled(path, m_clock.steadyMilliseconds(), m_settleMilliseconds)) {
        return true;
    }
    ++m_report.filesWaiting;
    return false;
}

std::vector<std::string> TransferCycle::filesOfJob(const XferJob& job) const
{
    std::vector<std::string> files;
    if (job.WholeFolder) {
        const std::string folder = folderPart(job.PCFile);
        for (const std::string& name : ListFolderFiles(folder)) {
            files.push_back(folder + name);
        }
        return files;
    }
    // The job's files that stayed under a time-stamp name go first: they are older.
    files = m_leftovers.filesOf(job.PCFile);
    if (isRegularFile(job.PCFile)) {
        files.push_back(job.PCFile);
    }
    return files;
}

void TransferCycle::runDueJob(const XferJob& job, std::size_t number)
{
    if (const auto refusal = jobRefusal(job, {m_programFolder, m_archiveDir, homeFolder()})) {
        m_events.addLog("Job " + std::to_string(number) + " (" + shown(job.PCFile) + ") is not run: " + *refusal);
        m_report.problems.push_back(jobName(number) + " is refused");
        return;
    }
    if (!job.WholeFolder && common::nodeKindOfName(job.PCFile) == common::NodeKind::Other) {
        m_events.addLog("Job " + std::to_string(number) + ": " + shown(job.PCFile) + " is " +
                        common::describeName(job.PCFile) + ", not a regular file; it is not sent");
        m_report.problems.push_back(jobName(number) + " names no regular file");
    }
    std::vector<std::string> files;
    for (const std::string& file : filesOfJob(job)) {
        if (settled(file)) {
            files.push_back(file);
        }
    }
    // A whole-folder job whose own file is there but not listed (read-only, hidden) still connects.
    const bool due = !files.empty() || (job.WholeFolder && fileExists(job.PCFile) && settled(job.PCFile));
    if (!due) {
        return;
    }
    m_events.jobStarted();
    try {
        runJob(job, m_events.dataLibrary(), files);
    } catch (const std::exception& failure) {
        m_events.jobEnded();
        if (!cancelled()) {
            m_events.openSetup(SetupReason::JobFailed, failure.what());
        }
        return;
    }
    m_events.jobEnded();
}

void TransferCycle::RunXferJob(XferJob job, const std::string& dataLibrary, const std::vector<std::string>& listing)
{
    std::vector<std::string> files;
    if (job.WholeFolder) {
        const std::string folder = folderPart(job.PCFile);
        for (const std::string& name : listing) {
            files.push_back(folder + name);
        }
    } else if (isRegularFile(job.PCFile)) {
        files.push_back(job.PCFile);
    }
    runJob(std::move(job), dataLibrary, files);
}

void TransferCycle::runJob(XferJob job, const std::string& dataLibrary, const std::vector<std::string>& files)
{
    m_events.clearLog();
    std::size_t handled = 0;
    // Every file not handled yet is where it was: under its own name.
    const auto leaveTheRest = [&] {
        for (; handled < files.size(); ++handled) {
            m_report.filesLeft.push_back(files[handled]);
        }
    };
    const common::IniFile ini(common::FilehopIniPath(m_programFolder));
    common::net::FtpSettings settings;
    settings.host = ini.read(common::keys::TransferHost);
    if (settings.host.empty()) {
        leaveTheRest();
        m_events.openSetup(SetupReason::NoHost, "No FTP host is set up (\"Host\" in section \"Transfer\")");
        return;
    }
    settings.port = ini.read(common::keys::TransferFtpPort);
    settings.user = ini.read(common::keys::TransferUser);
    try {
        settings.password = readTransferPassword(ini, m_passwordSources, m_cancel).value_or(FoundPassword{}).password;
    } catch (const common::Error& error) {
        // A password that cannot be read, or would carry a command of its own, fails the job before
        // anything is sent, as a refused login does.
        m_events.addLog(error.what());
        leaveTheRest();
        throw FtpError(error.what(), 0);
    }
    settings.passive = ini.read(common::keys::TransferPassive);
    settings.tls = ini.read(common::keys::TransferTls);
    settings.caFile = ini.read(common::keys::TransferCaFile);
    settings.readTimeoutSeconds = ini.read(common::keys::TransferReadTimeout);
    settings.maxSendSpeed = m_maxSendSpeed;
    settings.cancel = m_cancel;
    const std::string area = ini.read(common::keys::TransferArea);
    m_server = settings.host + ":" + std::to_string(settings.port);

    Observer observer(m_events, m_clock);
    FtpClient client(settings, &observer);
    try {
        checkSetting("Host", settings.host);
        checkSetting("User", settings.user);
        checkSetting("PWD", settings.password);
        checkSetting("Area", area);
        checkSetting("DataLib", dataLibrary);
        if (settings.tls && !settings.caFile.empty()) {
            checkCaFile(settings.caFile);
        }
        client.connect();
        if (!client.connected()) {
            leaveTheRest();
            return;
        }
        client.changeDir(job.IFSDir);
    } catch (const FtpError& failure) {
        m_events.addLog(failure.what());
        leaveTheRest();
        client.disconnect();
        throw;
    }
    // In a whole-folder job the host program is called once, after the last file that was sent; that
    // file is kept until the call has gone.
    std::optional<SentFile> last;
    for (; handled < files.size() && !cancelled(); ++handled) {
        XferJob fileJob = job;
        if (job.WholeFolder) {
            fileJob.PCFile = files[handled];
        }
        std::optional<SentFile> sent = SendJobFile(client, fileJob, files[handled]);
        if (!sent) {
            continue;
        }
        if (!job.WholeFolder) {
            callAndFinish(client, job, *sent, dataLibrary, area);
        } else {
            if (last) {
                finish(*last);
            }
            last = std::move(sent);
        }
    }
    if (last) {
        callAndFinish(client, job, *last, dataLibrary, area);
    }
    leaveTheRest();
    client.disconnect();
}

std::optional<TransferCycle::SentFile> TransferCycle::SendJobFile(FtpClient& client, const XferJob& job,
                                                                  const std::string& file)
{
    // Without stamped names the file goes under its own name, which FTP must be able to carry; it is
    // checked before the file is touched.
    std::string hostName = namePart(job.PCFile);
    TransferRecord record = takenRecord(job, file);
    if (!job.UseStampedName && !sendableName(hostName)) {
        const std::string reason = "FTP cannot carry its name (a control character or an empty name)";
        m_events.addLog(shown(file) + " is not sent: " + reason);
        m_report.filesLeft.push_back(file);
        recordFailure(std::move(record), reason);
        return std::nullopt;
    }
    common::net::TransferType type = client.transferType();
    std::string liesAt;
    std::optional<common::FileIdentity> copied;
    std::string failure;
    const std::string newPath =
        moveToStampedName(file, job.IFSDir, type, job.WholeFolder ? nullptr : &job.PCFile, liesAt, copied, failure);
    client.setTransferType(type);
    if (newPath.empty()) {
        // A file that went before it could be taken leaves nothing to record.
        if (!liesAt.empty()) {
            m_report.filesLeft.push_back(liesAt);
            recordFailure(std::move(record), failure);
        }
        return std::nullopt;
    }
    if (job.UseStampedName) {
        hostName = namePart(newPath);
    }
    record.serverName = hostName;
    record.archiveCopy = (m_archiveDir / namePart(newPath)).string();
    if (copied) {
        record.bytes = copied->size;
    }
    // The archive copy holds the bytes that go: a file changed after the copy was taken is never counted
    // as sent (unchangedSinceCopied). Its fingerprint is read from the page cache the copy was just
    // written through, on a thread of its own while the upload runs; taken within the upload, it slowed
    // the transfer of a large file by about a fifth.
    auto fingerprint =
        std::async(std::launch::async | std::launch::deferred, fingerprintOf, fs::path(record.archiveCopy), m_cancel);
    SentFile sent{newPath, file, hostName, copied, std::move(record)};
    m_events.addLog(uploadLogLine(shown(file), newPath, hostName));
    std::optional<std::string> uploadFailure;
    try {
        client.upload(newPath, hostName);
    } catch (const FtpError& error) {
        m_events.addLog(error.what());
        uploadFailure = error.what();
    }
    sent.record.sha256 = fingerprint.get();
    if (uploadFailure) {
        giveBack(sent, *uploadFailure);
        return std::nullopt;
    }
    if (!unchangedSinceCopied(sent)) {
        giveBack(sent, "it changed while it was being sent");
        return std::nullopt;
    }
    return sent;
}

bool TransferCycle::unchangedSinceCopied(const SentFile& sent)
{
    // A writer that kept the file open may still add to it after the rename: the server and the archive
    // then hold less than the file, so the file stays and goes again, whole.
    if (sent.copied && common::fileIdentity(sent.stampedPath) == sent.copied) {
        return true;
    }
    m_events.addLog(shown(sent.stampedPath) + " changed while it was being sent (a program still writes it)");
    return false;
}

void TransferCycle::callAndFinish(FtpClient& client, const XferJob& job, const SentFile& sent,
                                  const std::string& dataLibrary, const std::string& area)
{
    if (job.ProgramName.empty()) {
        finish(sent);
        return;
    }
    SentFile called = sent;
    called.record.hostProgram = job.ProgramLibrary + "/" + job.ProgramName;
    try {
        std::string reply = client.sendCommand(
            hostCallCommand(job.ProgramLibrary, job.ProgramName, job.IFSDir, sent.hostName, dataLibrary, area));
        while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
            reply.pop_back();
        }
        called.record.hostReply = std::move(reply);
    } catch (const FtpError& failure) {
        // Without the call the host does not take the file in: it goes again, with its call.
        m_events.addLog(failure.what());
        called.record.hostReply = failure.what();
        giveBack(called, "the host program call failed");
        return;
    }
    finish(called);
}

void TransferCycle::finish(const SentFile& sent)
{
    if (!unchangedSinceCopied(sent)) {
        giveBack(sent, "it changed while it was being sent");
        return;
    }
    ++m_report.filesSent;
    TransferRecord record = sent.record;
    record.outcome = OutcomeSent;
    m_events.fileHandled(record);
    std::error_code error;
    if (!fs::remove(sent.stampedPath, error) && error) {
        m_events.addLog(shown(sent.stampedPath) + " was sent but cannot be deleted: " + error.message());
    }
}

TransferRecord TransferCycle::takenRecord(const XferJob& job, const std::string& file) const
{
    TransferRecord record;
    record.time = historyTime(m_clock.now());
    record.localPath = file;
    record.localName = namePart(job.PCFile);
    record.server = m_server;
    record.serverFolder = job.IFSDir;
    record.serverName = record.localName;
    return record;
}

void TransferCycle::recordFailure(TransferRecord record, const std::string& reason)
{
    record.outcome = OutcomeFailed;
    record.reason = reason;
    m_events.fileHandled(record);
}

void TransferCycle::giveBack(const SentFile& sent, const std::string& reason)
{
    recordFailure(sent.record, reason);
    const int error = common::renameNoReplace(sent.stampedPath, sent.ownPath);
    if (error == 0) {
        m_events.addLog(shown(sent.ownPath) + " was not sent; it has its own name again and goes on a later tick");
        m_report.filesLeft.push_back(sent.ownPath);
        return;
    }
    m_events.addLog(shown(sent.stampedPath) + " was not sent; it keeps this name and goes on a later tick (" +
                    (error == EEXIST ? "a newer file has taken its own name " + shown(sent.ownPath)
                                     : "it cannot have its own name back: " + common::systemErrorText(error)) +
                    ")");
    m_report.filesLeft.push_back(sent.stampedPath);
}

std::vector<std::string> TransferCycle::ListFolderFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    if (folder.empty()) {
        return names;
    }
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return names;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        // A file without its owner's write permission counts as read-only, whoever runs the program.
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status) ||
            (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

std::string TransferCycle::MoveFileName(const std::string& PCFile, const std::string& IFSDir,
                                        common::net::TransferType& type)
{
    std::string liesAt;
    std::optional<common::FileIdentity> copied;
    std::string failure;
    return moveToStampedName(PCFile, IFSDir, type, nullptr, liesAt, copied, failure);
}

std::string TransferCycle::moveToStampedName(const std::string& file, const std::string& IFSDir,
                                             common::net::TransferType& type, const std::string* leftoverOf,
                                             std::string& liesAt, std::optional<common::FileIdentity>& copied,
                                             std::string& failure)
{
    liesAt.clear();
    copied.reset();
    failure.clear();
    if (!isRegularFile(file)) {
        return {};
    }
    liesAt = file;
    Moment moment = m_clock.now();
    std::string newPath;
    fs::path archivePath;
    std::error_code error;
    do {
        const StampedName stamped = StampedFileName(moment, IFSDir);
        type = stamped.type;
        newPath = folderPart(file) + stamped.name;
        archivePath = m_archiveDir / stamped.name;
        moment = moment.addMinutes(72);
    } while (fs::exists(archivePath, error) || common::nodeKindOfName(newPath) != common::NodeKind::Missing);
    if (leftoverOf != nullptr) {
        try {
            m_leftovers.record(newPath, *leftoverOf);
        } catch (const common::Error& refusal) {
            failure = refusal.what();
            m_events.addLog(shown(file) + " is not sent: " + failure);
            return {};
        }
    }
    if (const int failed = common::renameNoReplace(file, newPath)) {
        failure = "it cannot be renamed to " + shown(newPath) + ": " + common::systemErrorText(failed);
        m_events.addLog(shown(file) + " is not sent: " + failure);
        return {};
    }
    liesAt = newPath;
    // The folder may have gone since the start; a file in its place makes the copy fail below.
    fs::create_directories(m_archiveDir, error);
    try {
        // Taken before the copy: any write from here on shows as a change.
        copied = common::fileIdentity(newPath);
        common::copyFileDurably(newPath, archivePath);
    } catch (const common::Error& copyFailure) {
        failure = std::string("the archive copy failed: ") + copyFailure.what();
        std::string outcome = "nothing is sent or deleted, and it has its own name again";
        if (const int failed = common::renameNoReplace(newPath, file)) {
            outcome = "nothing is sent or deleted; it stays under " + shown(newPath) + " (" +
                      (failed == EEXIST ? std::string("a newer file has taken its own name")
                                        : common::systemErrorText(failed)) +
                      ")";
        } else {
            liesAt = file;
        }
        m_events.addLog("The archive copy of " + shown(file) + " failed: " + copyFailure.what() + "; " + outcome);
        return {};
    }
    return newPath;
}

} // namespace filehop
