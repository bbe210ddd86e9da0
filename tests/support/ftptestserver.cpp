/*
 * Starts a Python FTP server as a child process for a test and mounts small file systems that can
 * fill up. The FtpTestServer constructor turns its options into arguments, forks, and returns only
 * once the server has written its port to a file; the commands are later read back from a log the
 * server keeps. Process control goes through m_pid, which is positive only while there is a child
 * still to be waited for.
 */
#include "tests/support/ftptestserver.h"

#include "tests/support/tempfolder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

FtpTestServer::FtpTestServer(const fs::path& workFolder, Options options)
    : m_work(workFolder / "server"), m_root(m_work / "root"), m_log(m_work / "commands.log")
{
    fs::create_directories(m_root);
    for (const auto& folder : options.readonlyFolders) {
        fs::create_directories(m_root / folder);
    }
    const fs::path portFile = m_work / "port";
    // The port file's appearance is the sign that the server is ready. One left by an earlier
    // server in the same work folder would be taken for this one's, and an old log would add
    // foreign commands.
    fs::remove(portFile);
    fs::remove(m_log);
    // A certificate already in the work folder is used again, so a second server there presents
    // the same one.
    if (options.tls && !fs::exists(certificateFile())) {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    (m_work / "key.pem").string() + "' -out '" + certificateFile().string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl could not make a test certificate");
        }
    }
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(TG_SOURCE_DIR) + "/tests/support/ftpserver.py",
                                     "--root",
                                     m_root.string(),
                                     "--log",
                                     m_log.string(),
                                     "--port-file",
                                     portFile.string(),
                                     "--user",
                                     options.user,
                                     "--password",
                                     options.password};
    for (const auto& folder : options.readonlyFolders) {
        args.push_back("--readonly");
        args.push_back(folder);
    }
    for (const auto& name : options.refusedNames) {
        args.push_back("--refuse");
        args.push_back(name);
    }
    // Zero leaves the option off the command line; the same holds for the two limits below.
    if (options.stallAfterBytes > 0) {
        args.push_back("--stall-after");
        args.push_back(std::to_string(options.stallAfterBytes));
    }
    if (options.readLimitBytesPerSecond > 0) {
        args.push_back("--read-limit");
        args.push_back(std::to_string(options.readLimitBytesPerSecond));
    }
    if (options.dieAfterBytes > 0) {
        args.push_back("--die-after");
        args.push_back(std::to_string(options.dieAfterBytes));
    }
    if (options.tls) {
        args.push_back("--tls-cert");
        args.push_back(certificateFile().string());
        args.push_back("--tls-key");
        args.push_back((m_work / "key.pem").string());
    }
    const std::string output = (m_work / "server.out").string();
    m_pid = ::fork();
    // In the child, the argument pointers refer to the strings in args, which stay alive until
    // execv() replaces the process. If that fails, _exit() ends the child without running the test
    // program's exit handlers.
    if (m_pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(portFile)) {
            m_port = std::stoi(readBytes(portFile));
            return;
        }
        // A server that ended early is noticed here, so the failure is reported at once instead of
        // after the full 15 seconds.
        if (!running()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The destructor does not run for an object whose constructor throws, so the child has to be
    // ended here. Its collected output then goes into the message.
    stop();
    throw std::runtime_error("the test FTP server did not start: " + readBytes(output));
}

FtpTestServer::~FtpTestServer()
{
    stop();
}

bool FtpTestServer::running()
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    // WNOHANG makes this a question rather than a wait. A child that has ended is reaped by it,
    // and m_pid is cleared so that stop() cannot signal a process that later gets the same number.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void FtpTestServer::stop()
{
    // Waiting after the signal means the server is gone when this returns; a second call finds
    // m_pid at -1 and does nothing.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

std::vector<std::string> FtpTestServer::commands() const
{
    std::vector<std::string> lines;
    std::istringstream in(readBytes(m_log));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FtpTestServer::commands(const std::string& verb) const
{
    std::vector<std::string> result;
    for (auto& line : commands()) {
        // The match must be at the start of the line: "STOR" finds "STOR a.txt" but not "RCMD
        // STOR".
        if (line.rfind(verb, 0) == 0) {
            result.push_back(line);
        }
    }
    return result;
}

SmallFileSystem::SmallFileSystem(const fs::path& folder, const std::string& size) : m_folder(folder)
{
    // Failures are kept in m_error instead of thrown, so a test can ask error() and decide what to
    // do without the mount.
    if (::geteuid() != 0) {
        m_error = "only root can mount a small file system";
        return;
    }
    fs::create_directories(folder);
    // The shell sends mount's error output into the pipe too, so its own message becomes the text
    // of error().
    const std::string command = "mount -t tmpfs -o size=" + size + " tmpfs '" + folder.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        m_error.append(buffer, n);
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    m_mounted = status == 0;
    if (!m_mounted && m_error.empty()) {
        m_error = "mount failed";
    }
    // A mount can succeed and still print something; clearing it keeps an empty error() equal to a
    // mounted folder.
    if (m_mounted) {
        m_error.clear();
    }
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted) {
        // A plain unmount fails while something still uses the folder; the lazy one then detaches
        // it and finishes when the last use ends.
        const std::string command = "umount '" + m_folder.string() + "' || umount --lazy '" + m_folder.string() + "'";
        [[maybe_unused]] const int status = std::system(command.c_str());
    }
}

} // namespace testsupport
