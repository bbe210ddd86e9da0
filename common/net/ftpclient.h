#pragma once

#include "common/core/error.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace common::net {

// A failed FTP step. `curlCode` is libcurl's result code (0 when the step was refused before any
// network traffic); the message names the step and the server's or libcurl's reason.
class FtpError final : public Error
{
public:
    FtpError(const std::string& message, int curlCode) : Error(message), m_curlCode(curlCode) {}

    int curlCode() const noexcept { return m_curlCode; }

private:
    int m_curlCode;
};

struct FtpSettings
{
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    // Passive data connections (PASV); false sends PORT and lets the server connect back.
    bool passive = true;
    // Explicit TLS ("AUTH TLS") on the control and data connections; the server's certificate is
    // checked against `caFile` (the system's certificate store when empty) and the host name.
    bool tls = false;
    std::string caFile;
    // Seconds a command may wait for its reply and a transfer may stall before the step fails.
    int readTimeoutSeconds = 60;
    // Bytes per second an upload may send at most; 0 is no limit (tests use it to see progress).
    std::int64_t maxSendSpeed = 0;
    // When set and true, the running step stops within about a second and fails (the program ends).
    const std::atomic<bool>* cancel = nullptr;
};

// What a client reports while it works; every call comes on the thread that runs the client.
class FtpObserver
{
public:
    virtual ~FtpObserver() = default;

    // A protocol line sent (command) or received (reply), with its line end. The password command comes
    // as "PASS ****".
    virtual void sent(std::string_view data) = 0;
    virtual void received(std::string_view data) = 0;
    // A status text of the client ("Connected.", "Disconnected.").
    virtual void status(std::string_view text) = 0;
    // An informational text of the network layer (name resolution, connection attempts).
    virtual void networkStatus(std::string_view text) = 0;
    // An upload or download: its begin with the size when known (0 otherwise), the bytes so far after
    // each block, and its end (also after a failure, then with `completed` false).
    virtual void workBegin(bool upload, std::uint64_t total) = 0;
    virtual void work(bool upload, std::uint64_t bytesSoFar) = 0;
    virtual void workEnd(bool upload, bool completed) = 0;
};

enum class TransferType
{
    Binary,
    Ascii,
};

// An FTP connection through libcurl: one handle whose control connection is kept from connect() to
// disconnect(), IPv4 only. Every call blocks until it ends and throws FtpError when it fails; after a
// failure the next call reconnects and logs in again by itself.
class FtpClient final
{
public:
    explicit FtpClient(FtpSettings settings, FtpObserver* observer = nullptr);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and logs in.
    void connect();
    bool connected() const noexcept { return m_connected; }
    // The directory later uploads, downloads and commands work in: absolute ("/QSYS.LIB/A.LIB") or
    // relative to the directory the server starts the user in. Checked with the server at once.
    void changeDir(std::string_view directory);
    void setTransferType(TransferType type) noexcept { m_type = type; }
    TransferType transferType() const noexcept { return m_type; }
    // Sends the local file under `remoteName` into the current directory, replacing a file of that
    // name. In ASCII mode the file's CR LF line ends go out as CR LF (not CR CR LF).
    void upload(const std::filesystem::path& localFile, std::string_view remoteName);
    // Fetches `remoteName` from the current directory into `localFile` (replaced only when complete).
    // With `maxBytes`, the transfer stops once that many bytes are in and `localFile` holds just those:
    // for a file of which only the beginning counts, whatever the server sends.
    void download(std::string_view remoteName, const std::filesystem::path& localFile, std::uint64_t maxBytes = 0);
    // Sends a command line as it is and returns the server's reply lines (any reply is accepted).
    std::string sendCommand(std::string_view line);
    // Logs out and closes the connection; does nothing when not connected.
    void disconnect() noexcept;

private:
    struct Handle;

    std::string baseUrl() const;
    std::string directoryUrl() const;
    void prepare(std::string_view url);
    void perform(std::string_view what);

    FtpSettings m_settings;
    FtpObserver* m_observer;
    std::unique_ptr<Handle> m_handle;
    std::optional<std::string> m_caBundle; // the content of `caFile`, read at the first step
    std::string m_directory;               // percent-encoded URL path of the current directory, "" for the start one
    TransferType m_type = TransferType::Binary;
    bool m_connected = false;
};

} // namespace common::net
