#include "filehop/core/transfercycle.h"

#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include <fcntl.h>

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

// A rename that fails instead of replacing a file that has the new name.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

TransferCycle::TransferCycle(fs::path programFolder, fs::path archiveDir, TransferEvents& events, const Clock& clock)
    : m_programFolder(std::move(programFolder)), m_archiveDir(std::move(archiveDir)), m_events(events), m_clock(clock)
{}

void TransferCycle::Timer1Timer()
{
    m_events.setTimeLabel(formatShortDateLongTime(m_clock.now()));
    const fs::path jobFile = common::SettingsFilePath(JobFileName, m_programFolder);
    std::error_code error;
    if (!fs::exists(jobFile, error)) {
        m_events.openSetup(SetupReason::JobFileMissing, "There is no job file " + jobFile.string());
    }
    std::optional<JobFileReader> reader;
    try {
        reader.emplace(jobFile);
    } catch (const JobFileError&) {
        return;
    }
    try {
        while (!reader->atEnd() && !(m_cancel != nullptr && m_cancel->load())) {
            const XferJob job = reader->next();
            std::vector<std::string> listing;
            if (job.WholeFolder) {
                listing = ListFolderFiles(folderPart(job.PCFile));
            }
            const bool due = fileExists(job.PCFile) || (job.WholeFolder && !listing.empty());
            if (!due) {
                continue;
            }
            m_events.jobStarted();
            try {
                RunXferJob(job, m_events.dataLibrary(), listing);
            } catch (const std::exception& failure) {
                m_events.jobEnded();
                if (m_cancel != nullptr && m_cancel->load()) {
                    break;
                }
                m_events.openSetup(SetupReason::JobFailed, failure.what());
                continue;
            }
            m_events.jobEnded();
        }
    } catch (const JobFileError& failure) {
        m_events.showError(failure.what());
    }
}

void TransferCycle::RunXferJob(XferJob job, const std::string& dataLibrary, const std::vector<std::string>& listing)
{
    m_events.clearLog();
    const common::IniFile ini(common::FilehopIniPath(m_programFolder));
    common::net::FtpSettings settings;
    settings.host = ini.read(common::keys::TransferHost);
    if (settings.host.empty()) {
        m_events.openSetup(SetupReason::NoHost, "No FTP host is set up (\"Host\" in section \"Transfer\")");
        return;
    }
    settings.port = ini.read(common::keys::TransferFtpPort);
    settings.user = ini.read(common::keys::TransferUser);
    settings.password = readTransferPassword(ini, m_passwordSources, m_cancel).value_or(FoundPassword{}).password;
    settings.passive = ini.read(common::keys::TransferPassive);
    settings.tls = ini.read(common::keys::TransferTls);
    settings.caFile = ini.read(common::keys::TransferCaFile);
    settings.maxSendSpeed = m_maxSendSpeed;
    settings.cancel = m_cancel;

    Observer observer(m_events, m_clock);
    FtpClient client(std::move(settings), &observer);
    try {
        client.connect();
        if (!client.connected()) {
            return;
        }
        client.changeDir(job.IFSDir);
        if (job.WholeFolder) {
            const std::string folder = folderPart(job.PCFile);
            const std::string programName = job.ProgramName;
            job.ProgramName.clear();
            for (std::size_t i = 0; i < listing.size(); ++i) {
                job.PCFile = folder + listing[i];
                if (i + 1 == listing.size()) {
                    job.ProgramName = programName;
                }
                SendJobFile(client, job, dataLibrary, ini.read(common::keys::TransferArea));
            }
        } else {
            SendJobFile(client, job, dataLibrary, ini.read(common::keys::TransferArea));
        }
    } catch (const FtpError& failure) {
        m_events.addLog(failure.what());
        client.disconnect();
        throw;
    }
    client.disconnect();
}

void TransferCycle::SendJobFile(FtpClient& client, const XferJob& job, const std::string& dataLibrary,
                                const std::string& area)
{
    common::net::TransferType type = client.transferType();
    const std::string newPath = MoveFileName(job.PCFile, job.IFSDir, type);
    client.setTransferType(type);
    const std::string hostName = namePart(job.UseStampedName ? newPath : job.PCFile);
    if (newPath.empty()) {
        return;
    }
    try {
        client.upload(newPath, hostName);
        if (!job.ProgramName.empty()) {
            client.sendCommand(
                hostCallCommand(job.ProgramLibrary, job.ProgramName, job.IFSDir, hostName, dataLibrary, area));
        }
    } catch (const FtpError& failure) {
        // The file stays under its time-stamp name next to the archive copy; nothing is lost.
        m_events.addLog(failure.what());
        return;
    }
    std::error_code ignored;
    fs::remove(newPath, ignored);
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
    if (!fileExists(PCFile)) {
        return {};
    }
    Moment moment = m_clock.now();
    std::string newPath;
    fs::path archivePath;
    std::error_code error;
    do {
        const StampedName stamped = StampedFileName(moment, IFSDir);
        type = stamped.type;
        newPath = folderPart(PCFile) + stamped.name;
        archivePath = m_archiveDir / stamped.name;
        moment = moment.addMinutes(72);
    } while (fs::exists(archivePath, error));
    if (!renameNoReplace(PCFile, newPath)) {
        return {};
    }
    fs::copy_file(newPath, archivePath, fs::copy_options::overwrite_existing, error);
    return newPath;
}

} // namespace filehop
