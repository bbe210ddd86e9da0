#pragma once

#include "tests/support/loopbackport.h"
#include "tests/support/tempfolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The pyftpdlib server of tests/support/ftpserver.py on 127.0.0.1 and a free port, with the host's
// RCMD verb. Files land in root(); commands() is every command line it received (password masked).
class FtpTestServer final
{
public:
    struct Options
    {
        std::string user = "TILLGROV";
        std::string password = "secret";
        std::vector<std::string> readonlyFolders; // below the root: uploads refused with 550
        std::vector<std::string> refusedNames;    // uploads of these names refused with 552 ("*": all)
        long long dieAfterBytes = 0;              // the server ends itself midway through an upload
        long long stallAfterBytes = 0;            // the server stops reading an upload midway
        long long readLimitBytesPerSecond = 0;    // the server reads uploads no faster (plain FTP only)
        bool tls = false;                         // explicit TLS required; certificate: certificateFile()
    };

    explicit FtpTestServer(const std::filesystem::path& workFolder, Options options);
    explicit FtpTestServer(const std::filesystem::path& workFolder) : FtpTestServer(workFolder, Options{}) {}
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    int port() const noexcept { return m_port; }
    const std::filesystem::path& root() const noexcept { return m_root; }
    std::filesystem::path certificateFile() const { return m_work / "cert.pem"; }
    std::vector<std::string> commands() const;
    // Commands that start with `verb` ("STOR", "RCMD").
    std::vector<std::string> commands(const std::string& verb) const;
    // Whether the process still runs (false after it ended itself).
    bool running();
    void stop();

private:
    std::filesystem::path m_work;
    std::filesystem::path m_root;
    std::filesystem::path m_log;
    int m_pid = -1;
    int m_port = 0;
};

// A tmpfs of a given size ("1m") mounted on a folder for the life of the object: a small file system
// that fills up. Only root can mount; error() says why there is none.
class SmallFileSystem final
{
public:
    SmallFileSystem(const std::filesystem::path& folder, const std::string& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::string& error() const noexcept { return m_error; }

private:
    std::filesystem::path m_folder;
    std::string m_error;
    bool m_mounted = false;
};

} // namespace testsupport
