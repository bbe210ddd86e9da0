// Times one upload job as an operator runs it, whole processes with the login: "filehop-cli run-once"
// on a program folder holding one single-file job (the file is renamed to its time-stamp name, copied
// into "FileXfer", uploaded, announced with "RCMD CALL ...", which vsftpd refuses with 500 and
// filehop-cli only logs, and deleted) against the same work done by standard tools, three child
// processes one after the other: "cp" of the file into an archive folder, "curl -T" of it and "rm" of it.
// The tools send no host call: that costs filehop-cli one round trip more.
// filehop-cli syncs its archive copy (and the archive folder) before the upload starts, so that a file
// is never sent, and never deleted, while the one copy the mill keeps could still be lost. The tools'
// job is therefore timed twice: as they are ("cp", "curl -T", "rm") and with the same promise, "sync"
// of the archive copy and its folder after "cp". The target is met against the job with the same
// promise; the figure against the tools as they are is printed beside it.
// Both upload a fresh 300 MiB file, written (and synced) before every run in a folder on disk, never
// in a tmpfs: the temporary folder, or the current folder when that one is in memory. Every run checks
// what the job left: the server's copy and the archive copy hold the whole file, the local file is gone.
// Each figure is the fastest of the runs; the sides take turns in going first, so a change in the
// machine's load touches all alike.
//
//   ftpupload_bench [--runs N] [--megabytes N] [--cli PROGRAM] [--vsftpd PROGRAM]
//
// Target: filehop-cli at least 0.90 times as fast as the tools with the synced archive copy (their time
// / filehop-cli's time).
// Exit code 0 when met, 2 when missed, 1 on an error, 3 when vsftpd is not installed.
// --cli times another build of filehop-cli (the one of this build's program folder by default);
// --vsftpd names the server program (default: vsftpd from PATH, /usr/sbin or /sbin).
//
// The server is vsftpd (Debian package vsftpd), started by the bench as a child process with a
// configuration file of its own: in the foreground (listen=YES, background=NO), on a free port of
// 127.0.0.1, anonymous login ("anonymous", any password, stored in "PWD" as "filehop-cli password"
// prints it), uploads into a folder of the bench. It runs as root or as any other user with:
//   run_as_launching_user=YES  the sessions stay with the user who started vsftpd: no switch to the user
//                              "ftp" and no chroot, so the bench's folder is writable to it; without
//                              it, root's vsftpd logs in as "ftp", which may not write there (553).
//                              Paths are the machine's own, so the job's host directory is absolute.
//   ftp_username=<that user>   still looked up at every login ("500 OOPS: cannot locate user"), and
//                              the user "ftp" exists only where the package's setup ran.
//   seccomp_sandbox=NO         not needed on Debian 12, but vsftpd 3.0.3's filter ends sessions on some
//                              newer C libraries; the server's work is the same for both sides anyway.
//   tcp_wrappers=NO, xferlog_enable=NO, connect_from_port_20=NO  nothing of the system's is read or written.
// Installing the package on a machine with systemd also starts a system FTP service on port 21; the
// bench needs none ("sudo systemctl disable --now vsftpd"). CI does not install it.
#include "bench/benchsupport.h"
#include "common/core/textutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::fastest;
using bench::option;
using bench::secondsSince;

constexpr int kExitMissed = 2;
constexpr int kExitError = 1;
constexpr int kExitNoServer = 3;

constexpr const char* kUser = "anonymous";
constexpr const char* kPassword = "guest";
constexpr const char* kFileName = "upload.bin";
constexpr std::size_t kBlock = 1 << 20;

struct BenchError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw BenchError("cannot write " + file.string());
    }
}

std::string userName()
{
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr) {
        throw BenchError("the user " + std::to_string(::getuid()) + " has no name, which vsftpd needs");
    }
    return entry->pw_name;
}

std::optional<fs::path> findServer(const std::optional<std::string>& given)
{
    if (given) {
        return ::access(given->c_str(), X_OK) == 0 ? std::optional<fs::path>(*given) : std::nullopt;
    }
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "vsftpd";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

struct Redirect
{
    fs::path input = "/dev/null";
    fs::path output;
    fs::path errors;
};

pid_t startChild(const std::vector<std::string>& command, const Redirect& redirect, bool dieWithParent = false)
{
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        throw BenchError("cannot start " + command.front() + ": " + std::strerror(errno));
    }
    if (child == 0) {
        if (dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        }
        const int in = ::open(redirect.input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(redirect.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(redirect.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Runs the command to its end; a failure ends the bench with the command's error output.
void runChild(const std::vector<std::string>& command, const Redirect& redirect)
{
    const pid_t child = startChild(command, redirect);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw BenchError("lost the child process " + command.front());
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const bool exited = WIFEXITED(status);
        throw BenchError(command.front() + " " + (command.size() > 1 ? command[1] + " " : "") + "failed" +
                         (exited ? " with exit code " + std::to_string(WEXITSTATUS(status)) : " (killed by a signal)") +
                         (exited && WEXITSTATUS(status) == 127 ? " (is it installed?)" : "") + ": " +
                         readText(redirect.errors));
    }
}

double timedChildren(const std::vector<std::vector<std::string>>& commands, const Redirect& redirect)
{
    const auto start = Clock::now();
    for (const auto& command : commands) {
        runChild(command, redirect);
    }
    return secondsSince(start);
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw BenchError(std::string("no free port on 127.0.0.1: ") + std::strerror(errno));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// The server's greeting on a new control connection, or empty while it does not listen yet.
std::string greeting(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string text;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        std::array<char, 512> buffer{};
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            text.assign(buffer.data(), static_cast<std::size_t>(got));
        }
        ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return text;
}

// vsftpd on a free port of 127.0.0.1 as a child process, uploads into `root`; stopped with the object.
class FtpServer
{
public:
    FtpServer(const fs::path& program, const fs::path& folder, const fs::path& root) : m_port(freeLoopbackPort())
    {
        const fs::path config = folder / "vsftpd.conf";
        writeText(config,
                  "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(m_port) +
                      "\nbackground=NO\nrun_as_launching_user=YES\nftp_username=" + userName() +
                      "\nseccomp_sandbox=NO\n"
                      "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
                      "anon_root=" +
                      root.string() +
                      "\nxferlog_enable=NO\ndirmessage_enable=NO\nconnect_from_port_20=NO\ntcp_wrappers=NO\n");
        const fs::path log = folder / "vsftpd.log";
        m_pid = startChild({program.string(), config.string()}, {"/dev/null", log, log}, true);
        const auto start = Clock::now();
        while (!greeting(m_port).starts_with("220")) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw BenchError("vsftpd ended at its start: " + readText(log));
            }
            if (secondsSince(start) > 10) {
                throw BenchError("vsftpd does not greet on port " + std::to_string(m_port) + ": " + readText(log));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_version = greeting(m_port).substr(4);
        while (!m_version.empty() && (m_version.back() == '\n' || m_version.back() == '\r')) {
            m_version.pop_back();
        }
    }
    ~FtpServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int port() const { return m_port; }
    const std::string& version() const { return m_version; }

private:
    int m_port;
    pid_t m_pid = -1;
    std::string m_version;
};

// The file of run `run`: a fixed pattern with the run's and the block's numbers at the start of every
// block, so that a block lost, doubled or out of place shows.
class Pattern
{
public:
    Pattern() : m_base(kBlock), m_block(kBlock)
    {
        for (std::size_t i = 0; i < m_base.size(); ++i) {
            m_base[i] = static_cast<char>((i * 131) ^ (i >> 7));
        }
        m_block = m_base;
    }

    const std::vector<char>& block(long run, long index)
    {
        std::copy_n(m_base.begin(), kStamp, m_block.begin());
        std::snprintf(m_block.data(), kStamp, "run %ld block %ld", run, index);
        return m_block;
    }

private:
    static constexpr std::size_t kStamp = 48;
    std::vector<char> m_base;
    std::vector<char> m_block;
};

// Writes the file as a producer would, synced, and dates it an hour back: a file the job may take.
void createFile(const fs::path& file, long megabytes, long run)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw BenchError("cannot create " + file.string() + ": " + std::strerror(errno));
    }
    Pattern pattern;
    for (long index = 0; index < megabytes; ++index) {
        const std::vector<char>& block = pattern.block(run, index);
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            ::close(fd);
            throw BenchError("cannot write " + file.string() + ": " + std::strerror(errno));
        }
    }
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    if (::fsync(fd) != 0 || ::futimens(fd, old) != 0 || ::close(fd) != 0) {
        throw BenchError("cannot finish " + file.string() + ": " + std::strerror(errno));
    }
}

bool holdsFile(const fs::path& file, long megabytes, long run)
{
    std::ifstream in(file, std::ios::binary);
    Pattern pattern;
    std::vector<char> actual(kBlock);
    for (long index = 0; index < megabytes; ++index) {
        if (!in.read(actual.data(), static_cast<std::streamsize>(actual.size())) ||
            actual != pattern.block(run, index)) {
            return false;
        }
    }
    return in.peek() == std::char_traits<char>::eof();
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

// What one job must leave: the source gone, and one whole copy each on the server and in the archive.
void checkJobDone(const std::string& who, const fs::path& outbox, const fs::path& upload, const fs::path& archive,
                  long megabytes, long run)
{
    if (!filesIn(outbox).empty()) {
        throw BenchError(who + " left " + filesIn(outbox).front().string());
    }
    for (const fs::path& folder : {upload, archive}) {
        const auto files = filesIn(folder);
        if (files.size() != 1 || !holdsFile(files.front(), megabytes, run)) {
            throw BenchError(who + " left " + std::to_string(files.size()) + " files in " + folder.string() +
                             " instead of one whole copy of the file");
        }
        fs::remove(files.front());
    }
}

void syncDisk(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        throw BenchError("cannot sync the disk of " + folder.string());
    }
    ::close(fd);
}

std::string loadText()
{
    std::array<double, 3> load{};
    if (::getloadavg(load.data(), 3) != 3) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

std::string runList(const std::vector<double>& values)
{
    std::string text;
    for (const double value : values) {
        char number[32];
        std::snprintf(number, sizeof(number), "%s%.3f", text.empty() ? "" : " ", value);
        text += number;
    }
    return text;
}

int runBench(int argc, char** argv)
{
    const int runs = std::max(1, bench::intOption(argc, argv, "--runs", 5));
    const long megabytes = std::max(1L, std::atol(option(argc, argv, "--megabytes").value_or("300").c_str()));
    const std::string cli = option(argc, argv, "--cli").value_or(TG_PROGRAM_DIR "/filehop-cli");
    const std::optional<std::string> givenServer = option(argc, argv, "--vsftpd");
    const std::optional<fs::path> serverProgram = findServer(givenServer);
    if (!serverProgram && givenServer) {
        std::fprintf(stderr, "ftpupload_bench: %s is not a program that can be run\n", givenServer->c_str());
        return kExitNoServer;
    }
    if (!serverProgram) {
        std::fprintf(stderr,
                     "ftpupload_bench: vsftpd is not installed. Install it with \"sudo apt-get install vsftpd\" "
                     "(on a machine with systemd that also starts a system FTP service on port 21, which \"sudo "
                     "systemctl disable --now vsftpd\" stops; the bench starts its own), or unpack the package "
                     "(\"apt-get download vsftpd && dpkg-deb -x vsftpd_*.deb DIR\") and give "
                     "--vsftpd DIR/usr/sbin/vsftpd.\n");
        return kExitNoServer;
    }

    const fs::path folder = bench::benchFolder("tg-upload-bench");
    fs::remove_all(folder);
    const fs::path root = folder / "server";
    const fs::path upload = root / "in";
    const fs::path outbox = folder / "outbox";
    const fs::path programFolder = folder / "cli";
    const fs::path cliArchive = programFolder / "FileXfer";
    const fs::path toolsArchive = folder / "tools" / "FileXfer";
    for (const fs::path& path : {upload, outbox, cliArchive, toolsArchive}) {
        fs::create_directories(path);
    }
    const fs::path file = outbox / kFileName;
    const Redirect logs{"/dev/null", folder / "out.txt", folder / "err.txt"};

    struct Cleanup
    {
        fs::path folder;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{folder};
    FtpServer server(*serverProgram, folder, root);
    std::printf("%s on 127.0.0.1:%d, working in %s; load before: %s\n", server.version().c_str(), server.port(),
                folder.c_str(), loadText().c_str());

    writeText(folder / "password.txt", std::string(kPassword) + "\n");
    runChild({cli, "--dir", programFolder.string(), "password"},
             {folder / "password.txt", folder / "pwd.txt", logs.errors});
    std::string storedPassword = readText(folder / "pwd.txt");
    while (!storedPassword.empty() && (storedPassword.back() == '\n' || storedPassword.back() == '\r')) {
        storedPassword.pop_back();
    }
    // No settle time: the file is whole and synced before each run, and waiting for a producer that has
    // long finished is no part of the transfer the tools do.
    writeText(programFolder / "FILEHOP.INI",
              "[Transfer]\r\nHost=127.0.0.1\r\nFTPPort=" + std::to_string(server.port()) + "\r\nUser=" + kUser +
                  "\r\nPWD=" + storedPassword + "\r\nDataLib=COYDATA\r\nArea=DEFAULT\r\nSettleSeconds=0\r\n");
    runChild({cli, "--dir", programFolder.string(), "jobs", "add", "--pc-file", file.string(), "--ifs-dir",
              upload.string(), "--program-library", "TGLIB", "--program-name", "TGIMPORT"},
             logs);

    const std::vector<std::vector<std::string>> filehopCommands{{cli, "--dir", programFolder.string(), "run-once"}};
    const std::vector<std::string> curlCommand{"curl",
                                               "-sS",
                                               "--disable-epsv",
                                               "--ftp-method",
                                               "singlecwd",
                                               "-u",
                                               std::string(kUser) + ":" + kPassword,
                                               "-T",
                                               file.string(),
                                               "ftp://127.0.0.1:" + std::to_string(server.port()) + "/%2F" +
                                                   common::percentEncodePath(upload.string().substr(1)) + "/" +
                                                   kFileName};
    const std::vector<std::vector<std::string>> toolCommands{
        {"cp", file.string(), toolsArchive.string() + "/"},
        curlCommand,
        {"rm", file.string()},
    };
    const std::vector<std::vector<std::string>> syncedToolCommands{
        {"cp", file.string(), toolsArchive.string() + "/"},
        {"sync", (toolsArchive / file.filename()).string(), toolsArchive.string()},
        curlCommand,
        {"rm", file.string()},
    };
    enum class Side
    {
        Filehop,
        Tools,
        SyncedTools
    };
    const auto measure = [&](Side side, long megabytesNow, long run) {
        createFile(file, megabytesNow, run);
        syncDisk(folder);
        const bool filehop = side == Side::Filehop;
        const double seconds = timedChildren(filehop               ? filehopCommands
                                             : side == Side::Tools ? toolCommands
                                                                   : syncedToolCommands,
                                             logs);
        checkJobDone(filehop ? "filehop-cli run-once" : "cp, curl -T and rm", outbox, upload,
                     filehop ? cliArchive : toolsArchive, megabytesNow, run);
        return seconds;
    };

    // A first small job each, untimed: the setup proven, the user's number allotted in FILEHOP.INI and
    // the programs in the page cache.
    measure(Side::Filehop, 1, 0);
    if (readText(logs.errors).find("RCMD CALL TGLIB/TGIMPORT") == std::string::npos) {
        throw BenchError("filehop-cli sent no host call: " + readText(logs.errors));
    }
    measure(Side::SyncedTools, 1, 0);

    // The sides take turns in a rotating order, so a change in the machine's load touches all alike.
    std::vector<double> filehopTimes;
    std::vector<double> toolTimes;
    std::vector<double> syncedToolTimes;
    const Side order[] = {Side::Filehop, Side::SyncedTools, Side::Tools};
    for (int run = 1; run <= runs; ++run) {
        for (int i = 0; i < 3; ++i) {
            const Side side = order[(run + i) % 3];
            const double seconds = measure(side, megabytes, run);
            (side == Side::Filehop ? filehopTimes
             : side == Side::Tools ? toolTimes
                                   : syncedToolTimes)
                .push_back(seconds);
        }
    }

    const double filehopSeconds = fastest(filehopTimes);
    const double toolSeconds = fastest(toolTimes);
    const double syncedToolSeconds = fastest(syncedToolTimes);
    const double ratio = syncedToolSeconds / filehopSeconds;
    std::printf("one job of a %ld MiB file, whole processes with the login, fastest of %d runs:\n", megabytes, runs);
    std::printf("  filehop-cli run-once             %7.3f s  %6.1f MiB/s  (runs: %s)\n", filehopSeconds,
                static_cast<double>(megabytes) / filehopSeconds, runList(filehopTimes).c_str());
    std::printf("  cp + sync + curl -T + rm         %7.3f s  %6.1f MiB/s  (runs: %s)\n", syncedToolSeconds,
                static_cast<double>(megabytes) / syncedToolSeconds, runList(syncedToolTimes).c_str());
    std::printf("  cp + curl -T + rm (no sync)      %7.3f s  %6.1f MiB/s  (runs: %s)\n", toolSeconds,
                static_cast<double>(megabytes) / toolSeconds, runList(toolTimes).c_str());
    std::printf("  speed of filehop-cli relative to the tools with the same promise: %.2f (target at least 0.90): "
                "%s\n",
                ratio, ratio >= 0.9 ? "met" : "NOT MET");
    std::printf("  relative to the tools without the archive sync: %.2f\n", toolSeconds / filehopSeconds);
    std::printf("load after: %s\n", loadText().c_str());
    return ratio >= 0.9 ? 0 : kExitMissed;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return runBench(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ftpupload_bench: %s\n", error.what());
        return kExitError;
    }
}
