/*
 * Runs FTP logins, directory changes, transfers and single commands through one libcurl easy
 * handle, which keeps the control connection between requests. Each request goes through prepare,
 * which resets the handle and sets the common options, then adds its own options and calls
 * perform, which turns a libcurl failure into an FtpError. While perform runs, libcurl calls back
 * into the Handle, which moves the file's bytes, watches for cancelling and stalls, and passes the
 * dialogue to the observer. The directory is kept as encoded URL text and becomes part of every
 * later URL until it is changed or the client disconnects.
 */
#include "common/net/ftpclient.h"

#include "common/core/filesafety.h"
#include "common/core/textutil.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace common::net {

namespace {

void initCurlOnce()
{
    // The once flag lets clients be created on several threads while the global set-up of libcurl
    // still runs a single time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A name that can stand on one command line as one name: no control character that could end the line
// or change its meaning, and no "/" (that would be another folder).
void checkRemoteName(std::string_view name, std::string_view what)
{
    // An empty name is refused too, as the URL would then name the directory itself. The name is
    // escaped for the message, so a line feed in it shows as \x0A and does not break the text.
    if (name.empty() || common::hasControlCharacter(name) || name.find('/') != std::string_view::npos) {
        throw FtpError("The host file name \"" + common::escapeControls(name) + "\" cannot be " + std::string(what) +
                           " by FTP",
                       0);
    }
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t readFully(int fd, char* buffer, std::size_t size) noexcept
{
    // A single read may return less than asked, so the loop goes on until the buffer is full or
    // the file ends. A signal that interrupts the read is no error and the read is repeated; after
    // a real error the bytes already read are given up.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// The largest CA file taken: a bundle of every public authority is about 200 KB.
constexpr std::size_t kMaxCaFileBytes = 16 * 1024 * 1024;

std::string readCaFile(const std::string& path)
{
    // The reader's error is passed on as an FtpError, so that callers have one type to catch. Code
    // 0 marks a failure that did not come from libcurl.
    try {
        return common::readRegularFile(path, "The CA file", kMaxCaFileBytes, "a certificate bundle can be");
    } catch (const common::Error& error) {
        throw FtpError(error.what(), 0);
    }
}

// libcurl's notes about its own connection cache and state machine, which say nothing to an operator.
bool isInternalNote(std::string_view text)
{
    static constexpr std::string_view prefixes[] = {
        "Found bundle",
        "Re-using existing connection",
        "Request has same path",
        "ftp_perform ends",
        "Remembering we are",
        "We are completely uploaded",
        "Added connection",
        "Hostname ",
        "Connection #",
        "Entry path is",
        "Can not multiplex",
        "Connect data stream",
        "Do more to",
        "Wildcard - Parsing",
    };
    // Only the beginning is compared, and case counts; a note that matches none of the prefixes
    // goes to the observer.
    for (const std::string_view prefix : prefixes) {
        if (text.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string withoutLineEnd(std::string_view text)
{
    // Takes off all line ends at the back, not just one pair; those inside a text of several lines
    // stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

// The state that libcurl's callbacks work on. libcurl holds this object's address as the user
// pointer of each callback, so it must stay where it is while the handle lives; it is therefore
// held by pointer and cannot be copied.
struct FtpClient::Handle
{
    CURL* curl = nullptr;
    // libcurl writes here during a request. An empty text means that it had nothing to add to the
    // error code.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    FtpObserver* observer = nullptr;
    // Belongs to the caller and may be set from another thread while a request runs; null when
    // cancelling is not wanted.
    const std::atomic<bool>* cancel = nullptr;

    // The request running now.
    int input = -1; // descriptor of the file being uploaded
    // Points at a local stream of download, so it is valid only during that call.
    std::ofstream* output = nullptr;
    std::uint64_t outputLimit = 0; // 0: none
    std::uint64_t written = 0;
    // Tells a download ended at its limit from one whose file could not be written, as the write
    // callback answers 0 in both cases.
    bool limitReached = false;
    bool ascii = false;
    // A CR read at the end of a block and not yet passed on, since the LF that would absorb it may
    // start the next block.
    bool pendingCr = false;
    bool upload = false;
    // The expected size, 0 when unknown; the denominator for the observer's progress.
    std::uint64_t total = 0;
    std::uint64_t lastReported = 0;
    // True only while a file is being transferred. Logins and commands move no file bytes, so the
    // stall check must not judge them.
    bool inWork = false;
    // A transfer that moves no byte for this long fails at once; libcurl's own low-speed check
    // averages over seconds and notices a stalled server only some seconds later.
    std::chrono::steady_clock::duration stallLimit{};
    std::chrono::steady_clock::time_point lastMoved{};
    std::uint64_t lastBytes = 0;
    bool stalled = false;

    // Reply capture for sendCommand.
    std::string command;
    // True from the moment the command of sendCommand goes out until the next command line is
    // sent, so that replies to the login or the CWD before it are not collected.
    bool capturing = false;
    std::string reply;
    std::string lastReply;

    Handle()
    {
        initCurlOnce();
        curl = curl_easy_init();
        if (curl == nullptr) {
            throw FtpError("The FTP library could not be started", 0);
        }
    }
    ~Handle() { curl_easy_cleanup(curl); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        auto* self = static_cast<Handle*>(user);
        // The data libcurl hands over is not ended by a null character, so the length must come
        // from size.
        const std::string_view text(data, size);
        switch (type) {
        case CURLINFO_TEXT:
            if (self->observer != nullptr && !isInternalNote(text)) {
                self->observer->networkStatus(withoutLineEnd(text));
            }
            break;
        case CURLINFO_HEADER_OUT:
            // Evaluated anew for each line sent. The command is compared as a prefix because the
            // line on the wire also carries CR LF.
            self->capturing = !self->command.empty() && text.starts_with(self->command);
            if (self->observer != nullptr) {
                // The password never leaves the client, not even towards its own observer.
                self->observer->sent(text.starts_with("PASS ") ? std::string_view("PASS ****\r\n") : text);
            }
            break;
        case CURLINFO_HEADER_IN:
            // Kept even without an observer, as perform quotes it in its error message. Of a reply
            // in several lines, the last line remains.
            self->lastReply = withoutLineEnd(text);
            if (self->capturing) {
                self->reply.append(text);
            }
            if (self->observer != nullptr) {
                self->observer->received(text);
            }
            break;
        default:
            break;
        }
        return 0;
    }

    // Gives libcurl the next bytes of the file being uploaded. Returning 0 tells it that the file
    // has ended, so an error must return the abort code instead, or a broken read would pass for a
    // complete file.
    static size_t read(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Handle*>(user);
        const size_t room = size * count;
        if (!self->ascii) {
            const ssize_t got = readFully(self->input, buffer, room);
            return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
        }
        // Text mode: the wire form is CR LF, which libcurl makes of every LF; so a CR LF of the file
        // goes in as LF. A CR at the end of one block waits for the next.
        std::string block(room / 2 + 1, '\0');
        // Only half the room is filled. The output can be one byte longer than the block, when a
        // CR held from the block before goes out first, and it still fits.
        const ssize_t read = readFully(self->input, block.data(), room / 2);
        if (read < 0) {
            return CURL_READFUNC_ABORT;
        }
        const auto got = static_cast<size_t>(read);
        size_t out = 0;
        for (size_t i = 0; i < got; ++i) {
            const char c = block[i];
            // A held CR is dropped before LF and sent before anything else: CR LF becomes LF, CR x
            // stays CR x, and CR CR LF becomes CR LF, as the second CR releases the first and is
            // then held itself.
            if (self->pendingCr) {
                self->pendingCr = false;
                if (c != '\n') {
                    buffer[out++] = '\r';
                }
            }
            if (c == '\r') {
                self->pendingCr = true;
            } else {
                buffer[out++] = c;
            }
        }
        // With no bytes left, no LF can follow the held CR, so it goes out by itself. The next
        // call finds nothing held and returns 0, which ends the upload.
        if (got == 0 && self->pendingCr) {
            self->pendingCr = false;
            buffer[out++] = '\r';
        }
        return out;
    }

    // Stores the bytes libcurl received, up to the limit. Any return value other than the number
    // of bytes offered makes libcurl end the transfer with an error.
    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Handle*>(user);
        std::size_t taken = size * count;
        // Reaching the limit exactly counts as well. With a limit of 1000 and 900 bytes written, a
        // block of 200 is cut to 100 and the transfer ends.
        if (self->outputLimit > 0 && self->written + taken >= self->outputLimit) {
            taken = static_cast<std::size_t>(self->outputLimit - self->written);
            self->limitReached = true;
        }
        self->output->write(data, static_cast<std::streamsize>(taken));
        self->written += taken;
        if (!self->output->good()) {
            return 0;
        }
        // Less than offered ends the transfer.
        return self->limitReached ? 0 : size * count;
    }

    // Called by libcurl again and again while a request runs, also when no data flows. A result
    // other than 0 aborts the request; perform then tells a stall from a cancel by the stalled
    // flag.
    static int progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto* self = static_cast<Handle*>(user);
        // Checked before inWork, so that a login or a command can be cancelled too.
        if (self->cancel != nullptr && self->cancel->load()) {
            return 1;
        }
        if (!self->inWork) {
            return 0;
        }
        const auto moved = static_cast<std::uint64_t>(self->upload ? ulnow : dlnow);
        const auto clock = std::chrono::steady_clock::now();
        // Once every byte is out, the wait for the server's reply has its own limit.
        const bool allSent = self->upload && self->total > 0 && moved >= self->total;
        // Any change in the count restarts the stall clock. After the last byte of an upload the
        // clock is restarted at every call, so a slow final reply is not taken for a stall.
        if (moved != self->lastBytes || allSent) {
            self->lastBytes = moved;
            self->lastMoved = clock;
        } else if (clock - self->lastMoved >= self->stallLimit) {
            self->stalled = true;
            return 1;
        }
        // Placed after the stall check, which must work without an observer.
        if (self->observer == nullptr) {
            return 0;
        }
        // A download starts with an unknown size; it is taken from libcurl once the server has
        // named one.
        if (!self->upload && self->total == 0 && dltotal > 0) {
            self->total = static_cast<std::uint64_t>(dltotal);
        }
        auto now = static_cast<std::uint64_t>(self->upload ? ulnow : dlnow);
        // The count is held at the total, so the observer is not shown more than the whole.
        if (self->total > 0) {
            now = std::min(now, self->total);
        }
        // This callback runs far more often than the count changes; the observer hears only of
        // changes.
        if (now != self->lastReported) {
            self->lastReported = now;
            self->observer->work(self->upload, now);
        }
        return 0;
    }
};

// Nothing is sent and no handle is made until the first request. The observer may be null;
// otherwise it must outlive the client, as the destructor still reports to it.
FtpClient::FtpClient(FtpSettings settings, FtpObserver* observer)
    : m_settings(std::move(settings)), m_observer(observer)
{}

FtpClient::~FtpClient()
{
    disconnect();
}

std::string FtpClient::baseUrl() const
{
    return "ftp://" + m_settings.host + ":" + std::to_string(m_settings.port) + "/";
}

// m_directory is already percent-encoded and must not be encoded again. The "/" at the end marks
// it as a directory, so a file name can be appended directly; with %2Fdata the path part is
// /%2Fdata/.
std::string FtpClient::directoryUrl() const
{
    return m_directory.empty() ? baseUrl() : baseUrl() + m_directory + "/";
}

// Brings the handle to a known state for one request. It must come before the request sets its own
// options or fields, because it clears them. The checks and the CA file come first, so a refused
// setting leaves the handle as it was.
void FtpClient::prepare(std::string_view url)
{
    // libcurl puts these on command lines as they are: a line break would start a command of its own.
    for (const auto& [value, what] : {std::pair<const std::string&, std::string_view>{m_settings.host, "host name"},
                                      {m_settings.user, "user name"},
                                      {m_settings.password, "password"}}) {
        if (common::hasControlCharacter(value)) {
            throw FtpError("The FTP " + std::string(what) + " holds a control character; nothing is sent", 0);
        }
    }
    if (m_settings.tls && !m_settings.caFile.empty() && !m_caBundle) {
        // Read here, not by the TLS library, so that a named pipe or a device never holds the program.
        m_caBundle = readCaFile(m_settings.caFile);
    }
    if (!m_handle) {
        m_handle = std::make_unique<Handle>();
    }
    Handle& h = *m_handle;
    CURL* c = h.curl;
    // Clears the options but keeps the open connection, so the next request goes on with the same
    // login.
    curl_easy_reset(c);
    h.observer = m_observer;
    h.errorBuffer[0] = '\0';
    h.input = -1;
    h.output = nullptr;
    h.outputLimit = 0;
    h.written = 0;
    h.limitReached = false;
    h.command.clear();
    h.capturing = false;
    h.reply.clear();
    h.inWork = false;
    h.stallLimit = std::chrono::seconds(std::max(1, m_settings.readTimeoutSeconds));
    // The stall clock starts here, so a connection that has to be opened again during a transfer
    // counts against the limit as well.
    h.lastMoved = std::chrono::steady_clock::now();
    h.lastBytes = 0;
    h.stalled = false;

    const std::string urlText(url);
    curl_easy_setopt(c, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, m_settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_settings.password.c_str());
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // The whole directory goes out in a single CWD instead of one for each part of the path.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // Without EPSV and EPRT, libcurl uses the older PASV and PORT.
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
    if (!m_settings.passive) {
        // Switches to active mode, in which the server opens the data connection; "-" lets libcurl
        // choose the local address.
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    }
    if (m_settings.tls) {
        // TLS is required for the control and the data connection; if the server does not offer
        // it, the request fails instead of going on in plain text.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        if (m_caBundle) {
            // libcurl keeps only a pointer to the certificates, so m_caBundle must stay unchanged
            // as long as the handle may use it.
            curl_blob blob{m_caBundle->data(), m_caBundle->size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    // A setting of 0 or less becomes 1 second, because 0 would switch the low-speed check off.
    const long timeout = std::max(1, m_settings.readTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.errorBuffer);
    // The debug function is called only in verbose mode; without it neither the observer nor the
    // reply capture would get anything.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Handle::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &h);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, m_type == TransferType::Ascii ? 1L : 0L);
    h.cancel = m_settings.cancel;
    // Progress calls are off by default; cancelling and the stall limit depend on them.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Handle::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h);
}

// Runs the prepared request. The text in what completes the message "FTP ... failed", and the
// FtpError carries libcurl's code. It returns only on success.
void FtpClient::perform(std::string_view what)
{
    Handle& h = *m_handle;
    const CURLcode code = curl_easy_perform(h.curl);
    if (code == CURLE_OK) {
        m_connected = true;
        return;
    }
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST) {
        // No login was tried: say where the connection went and why it failed, in the system's words.
        long osError = 0;
        // Stays 0 when no system call failed, as with an unknown host name; libcurl's own text is
        // used then.
        curl_easy_getinfo(h.curl, CURLINFO_OS_ERRNO, &osError);
        m_connected = false;
        throw FtpError("Could not connect to " + m_settings.host + ":" + std::to_string(m_settings.port) + ": " +
                           (osError != 0 ? common::systemErrorText(static_cast<int>(osError))
                                         : std::string(curl_easy_strerror(code))),
                       static_cast<int>(code));
    }
    // A stall reaches libcurl as an abort by the callback. It is reported as a timeout, so that
    // callers can tell it from a cancel, which goes on to the general message.
    if (code == CURLE_ABORTED_BY_CALLBACK && h.stalled) {
        m_connected = false;
        throw FtpError("FTP " + std::string(what) + " failed: no data moved for " +
                           std::to_string(std::max(1, m_settings.readTimeoutSeconds)) + " s (the server stands still)",
                       static_cast<int>(CURLE_OPERATION_TIMEDOUT));
    }
    std::string message = "FTP " + std::string(what) + " failed: " + curl_easy_strerror(code);
    if (h.errorBuffer[0] != '\0') {
        message += " (" + withoutLineEnd(h.errorBuffer) + ")";
    }
    if (!h.lastReply.empty()) {
        message += "; last reply: " + h.lastReply;
    }
    // libcurl drops a control connection it no longer trusts and opens a new one for the next request.
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_LOGIN_DENIED ||
        code == CURLE_OPERATION_TIMEDOUT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
        code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_FTP_ACCEPT_FAILED || code == CURLE_USE_SSL_FAILED ||
        code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR) {
        // Other failures, such as a refused directory or a missing file, do not end the session,
        // so the flag keeps its value.
        m_connected = false;
    }
    throw FtpError(message, static_cast<int>(code));
}

void FtpClient::connect()
{
    // Cleared before the URL is built, so the login ends in the folder the server assigns.
    m_directory.clear();
    prepare(baseUrl());
    // Without a body libcurl only logs in; otherwise it would list the directory.
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    if (m_observer != nullptr) {
        m_observer->status("Connecting to " + m_settings.host + ".");
    }
    // Throws when the login fails, so "Connected." is reported only after a success.
    perform("login");
    if (m_observer != nullptr) {
        m_observer->status("Connected.");
    }
}

void FtpClient::changeDir(std::string_view directory)
{
    if (common::hasControlCharacter(directory)) {
        throw FtpError("The host directory \"" + common::escapeControls(directory) +
                           "\" holds a control character and cannot be sent by FTP",
                       0);
    }
    // Sent as given, a trailing "/" too: libcurl takes everything before the URL's last "/" as the
    // directory of its one CWD.
    std::string encoded;
    // The "/" after the host only separates it from the path, so an absolute directory needs an
    // encoded slash of its own: /data/in becomes %2Fdata/in, while data/in stays relative to the
    // login folder.
    if (!directory.empty() && directory.front() == '/') {
        encoded = "%2F" + common::percentEncodePath(directory.substr(1));
    } else {
        encoded = common::percentEncodePath(directory);
    }
    // directoryUrl reads m_directory, so the new value has to be in place before the request. If
    // the server refuses it, the old one comes back and later requests stay in the last directory
    // that worked.
    const std::string previous = m_directory;
    m_directory = encoded;
    try {
        prepare(directoryUrl());
        curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
        perform("change of directory to \"" + std::string(directory) + "\"");
    } catch (...) {
        m_directory = previous;
        throw;
    }
}

void FtpClient::upload(const std::filesystem::path& localFile, std::string_view remoteName)
{
    checkRemoteName(remoteName, "sent");
    // Never opened in a way that could wait on a named pipe or read a device without end.
    std::optional<common::OpenFile> input;
    try {
        input.emplace(common::openRegularFile(localFile, "The file"));
    } catch (const common::Error& failure) {
        throw FtpError(failure.what(), 0);
    }
    struct stat info
    {};
    // When the size cannot be found, the upload still runs, with a total of 0 and no size
    // announced.
    const bool sized = ::fstat(input->fd(), &info) == 0;
    const std::error_code error = sized ? std::error_code() : std::error_code(errno, std::generic_category());
    const auto size = static_cast<std::uint64_t>(info.st_size);

    prepare(directoryUrl() + common::percentEncodePath(remoteName));
    Handle& h = *m_handle;
    h.input = input->fd();
    h.ascii = m_type == TransferType::Ascii;
    // prepare does not reset this. A CR held when an earlier upload broke off would otherwise be
    // put in front of this file.
    h.pendingCr = false;
    h.upload = true;
    h.total = error ? 0 : size;
    h.lastReported = 0;
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Handle::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &h);
    // In text mode the number of bytes handed to libcurl may differ from the file's size: a, CR,
    // LF are 3 bytes in the file but go in as 2. The size is therefore announced only for binary
    // uploads.
    if (!h.ascii && !error) {
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    }
    if (m_settings.maxSendSpeed > 0) {
        curl_easy_setopt(c, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(m_settings.maxSendSpeed));
    }
    if (m_observer != nullptr) {
        m_observer->workBegin(true, h.total);
    }
    h.inWork = true;
    try {
        perform("upload of \"" + std::string(remoteName) + "\"");
    } catch (...) {
        // The descriptor belongs to this call and is taken out of the handle before it ends. The
        // observer gets its workEnd on failure too, so each begin is matched.
        h.inWork = false;
        h.input = -1;
        if (m_observer != nullptr) {
            m_observer->workEnd(true, false);
        }
        throw;
    }
    h.inWork = false;
    h.input = -1;
    if (m_observer != nullptr) {
        m_observer->workEnd(true, true);
    }
}

void FtpClient::download(std::string_view remoteName, const std::filesystem::path& localFile, std::uint64_t maxBytes)
{
    checkRemoteName(remoteName, "fetched");
    // The data goes to a .part file beside the target and is renamed at the end, so a broken
    // transfer neither damages an older file nor leaves half of a new one under the final name.
    std::filesystem::path partial = localFile;
    partial += ".part";
    std::ofstream output(partial, std::ios::binary | std::ios::trunc);
    if (!output) {
        throw FtpError("The file " + partial.string() + " cannot be written", 0);
    }
    prepare(directoryUrl() + common::percentEncodePath(remoteName));
    Handle& h = *m_handle;
    h.output = &output;
    h.outputLimit = maxBytes;
    h.upload = false;
    h.total = 0;
    h.lastReported = 0;
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Handle::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &h);
    if (m_observer != nullptr) {
        m_observer->workBegin(false, 0);
    }
    h.inWork = true;
    bool ok = false;
    bool cutShort = false;
    try {
        try {
            perform("download of \"" + std::string(remoteName) + "\"");
        } catch (const FtpError&) {
            // Stopping at maxBytes makes perform throw, but it is a success here: the file keeps
            // its first maxBytes bytes. Other failures go to the outer handler.
            if (!h.limitReached) {
                throw;
            }
            cutShort = true;
        }
        output.close();
        // Closing writes out what is still buffered, so a disk that fills up at the end is noticed
        // here and the file is not renamed.
        ok = output.good() || !output.fail();
    } catch (...) {
        h.inWork = false;
        h.output = nullptr;
        output.close();
        // The error code keeps a failed removal from throwing in place of the transfer's own
        // error.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        if (m_observer != nullptr) {
            m_observer->workEnd(false, false);
        }
        throw;
    }
    // Done before a possible disconnect, which destroys the object behind h; h must not be used
    // after that.
    h.inWork = false;
    h.output = nullptr;
    if (cutShort) {
        // Ended here on purpose, in the middle of a reply: the control connection is not trusted after it.
        disconnect();
    }
    if (m_observer != nullptr) {
        m_observer->workEnd(false, true);
    }
    std::error_code error;
    if (ok) {
        std::filesystem::rename(partial, localFile, error);
    }
    if (!ok || error) {
        std::filesystem::remove(partial, error);
        throw FtpError("The file " + localFile.string() + " cannot be written", 0);
    }
}

std::string FtpClient::sendCommand(std::string_view line)
{
    if (line.empty() || common::hasControlCharacter(line)) {
        throw FtpError("An FTP command must be one line without control characters", 0);
    }
    prepare(directoryUrl());
    Handle& h = *m_handle;
    // Set after prepare, which clears it. From here on the debug callback looks for this line
    // among the commands sent.
    h.command = std::string(line);
    // The star is for libcurl and is not sent. It makes libcurl accept a refusal by the server, so
    // the caller gets the reply, such as a 550, and not an exception.
    const std::string quoted = "*" + std::string(line);
    curl_slist* list = curl_slist_append(nullptr, quoted.c_str());
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, 1L);
    // Runs the command after the change to the current directory. libcurl does not copy the list,
    // so it must last until perform is done.
    curl_easy_setopt(h.curl, CURLOPT_POSTQUOTE, list);
    try {
        perform("command");
    } catch (...) {
        // The option is cleared before the list is freed, so the handle does not keep a pointer to
        // freed memory.
        curl_easy_setopt(h.curl, CURLOPT_POSTQUOTE, nullptr);
        curl_slist_free_all(list);
        h.command.clear();
        throw;
    }
    curl_easy_setopt(h.curl, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(list);
    h.command.clear();
    // The reply as it came, with its line ends and all its lines. It is a copy, as the next
    // prepare empties the field.
    return h.reply;
}

void FtpClient::disconnect() noexcept
{
    // A second call finds no handle and does nothing, so the destructor may follow an explicit
    // disconnect.
    if (!m_handle) {
        return;
    }
    // Cleaning up the handle sends QUIT on a control connection that is still open.
    m_handle->observer = m_observer;
    m_handle.reset();
    m_directory.clear();
    // Remembered before the flag is cleared: "Disconnected." is reported only if a connection was
    // counted as open.
    const bool was = m_connected;
    m_connected = false;
    if (was && m_observer != nullptr) {
        // An exception leaving this noexcept function would end the program, so one thrown by the
        // observer is dropped.
        try {
            m_observer->status("Disconnected.");
        } catch (...) {
        }
    }
}

} // namespace common::net
