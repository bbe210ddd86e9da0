#include "common/net/ftpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

namespace common::net {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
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
    for (const std::string_view prefix : prefixes) {
        if (text.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string withoutLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

std::string percentEncodePath(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || c == '/') {
            result += ch;
        } else {
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 0x0F];
        }
    }
    return result;
}

struct FtpClient::Handle
{
    CURL* curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    FtpObserver* observer = nullptr;
    const std::atomic<bool>* cancel = nullptr;

    // The request running now.
    std::ifstream* input = nullptr;
    std::ofstream* output = nullptr;
    bool ascii = false;
    bool pendingCr = false;
    bool upload = false;
    std::uint64_t total = 0;
    std::uint64_t lastReported = 0;
    bool inWork = false;

    // Reply capture for sendCommand.
    std::string command;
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
        const std::string_view text(data, size);
        switch (type) {
        case CURLINFO_TEXT:
            if (self->observer != nullptr && !isInternalNote(text)) {
                self->observer->networkStatus(withoutLineEnd(text));
            }
            break;
        case CURLINFO_HEADER_OUT:
            self->capturing = !self->command.empty() && text.starts_with(self->command);
            if (self->observer != nullptr) {
                // The password never leaves the client, not even towards its own observer.
                self->observer->sent(text.starts_with("PASS ") ? std::string_view("PASS ****\r\n") : text);
            }
            break;
        case CURLINFO_HEADER_IN:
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

    static size_t read(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Handle*>(user);
        const size_t room = size * count;
        if (!self->ascii) {
            self->input->read(buffer, static_cast<std::streamsize>(room));
            if (self->input->bad()) {
                return CURL_READFUNC_ABORT;
            }
            return static_cast<size_t>(self->input->gcount());
        }
        // Text mode: the wire form is CR LF, which libcurl makes of every LF; so a CR LF of the file
        // goes in as LF. A CR at the end of one block waits for the next.
        std::string block(room / 2 + 1, '\0');
        self->input->read(block.data(), static_cast<std::streamsize>(room / 2));
        if (self->input->bad()) {
            return CURL_READFUNC_ABORT;
        }
        const auto got = static_cast<size_t>(self->input->gcount());
        size_t out = 0;
        for (size_t i = 0; i < got; ++i) {
            const char c = block[i];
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
        if (got == 0 && self->pendingCr) {
            self->pendingCr = false;
            buffer[out++] = '\r';
        }
        return out;
    }

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Handle*>(user);
        self->output->write(data, static_cast<std::streamsize>(size * count));
        return self->output->good() ? size * count : 0;
    }

    static int progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto* self = static_cast<Handle*>(user);
        if (self->cancel != nullptr && self->cancel->load()) {
            return 1;
        }
        if (!self->inWork || self->observer == nullptr) {
            return 0;
        }
        if (!self->upload && self->total == 0 && dltotal > 0) {
            self->total = static_cast<std::uint64_t>(dltotal);
        }
        auto now = static_cast<std::uint64_t>(self->upload ? ulnow : dlnow);
        if (self->total > 0) {
            now = std::min(now, self->total);
        }
        if (now != self->lastReported) {
            self->lastReported = now;
            self->observer->work(self->upload, now);
        }
        return 0;
    }
};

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

std::string FtpClient::directoryUrl() const
{
    return m_directory.empty() ? baseUrl() : baseUrl() + m_directory + "/";
}

void FtpClient::prepare(std::string_view url)
{
    if (!m_handle) {
        m_handle = std::make_unique<Handle>();
    }
    Handle& h = *m_handle;
    CURL* c = h.curl;
    curl_easy_reset(c);
    h.observer = m_observer;
    h.errorBuffer[0] = '\0';
    h.input = nullptr;
    h.output = nullptr;
    h.command.clear();
    h.capturing = false;
    h.reply.clear();
    h.inWork = false;

    const std::string urlText(url);
    curl_easy_setopt(c, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, m_settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_settings.password.c_str());
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
    if (!m_settings.passive) {
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    }
    if (m_settings.tls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        if (!m_settings.caFile.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, m_settings.caFile.c_str());
        }
    }
    const long timeout = std::max(1, m_settings.readTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Handle::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &h);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, m_type == TransferType::Ascii ? 1L : 0L);
    h.cancel = m_settings.cancel;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Handle::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h);
}

void FtpClient::perform(std::string_view what)
{
    Handle& h = *m_handle;
    const CURLcode code = curl_easy_perform(h.curl);
    if (code == CURLE_OK) {
        m_connected = true;
        return;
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
        m_connected = false;
    }
    throw FtpError(message, static_cast<int>(code));
}

void FtpClient::connect()
{
    m_directory.clear();
    prepare(baseUrl());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    if (m_observer != nullptr) {
        m_observer->status("Connecting to " + m_settings.host + ".");
    }
    perform("login");
    if (m_observer != nullptr) {
        m_observer->status("Connected.");
    }
}

void FtpClient::changeDir(std::string_view directory)
{
    std::string encoded;
    if (!directory.empty() && directory.front() == '/') {
        encoded = "%2F" + percentEncodePath(directory.substr(1));
    } else {
        encoded = percentEncodePath(directory);
    }
    while (encoded.size() > 3 && encoded.back() == '/') {
        encoded.pop_back();
    }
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
    if (remoteName.empty() || hasLineBreak(remoteName) || remoteName.find('/') != std::string_view::npos) {
        throw FtpError("The host file name \"" + std::string(remoteName) + "\" cannot be sent by FTP", 0);
    }
    std::ifstream input(localFile, std::ios::binary);
    if (!input) {
        throw FtpError("The file " + localFile.string() + " cannot be read", 0);
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(localFile, error);

    prepare(directoryUrl() + percentEncodePath(remoteName));
    Handle& h = *m_handle;
    h.input = &input;
    h.ascii = m_type == TransferType::Ascii;
    h.pendingCr = false;
    h.upload = true;
    h.total = error ? 0 : size;
    h.lastReported = 0;
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Handle::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &h);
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
        h.inWork = false;
        h.input = nullptr;
        if (m_observer != nullptr) {
            m_observer->workEnd(true, false);
        }
        throw;
    }
    h.inWork = false;
    h.input = nullptr;
    if (m_observer != nullptr) {
        m_observer->workEnd(true, true);
    }
}

void FtpClient::download(std::string_view remoteName, const std::filesystem::path& localFile)
{
    if (remoteName.empty() || hasLineBreak(remoteName) || remoteName.find('/') != std::string_view::npos) {
        throw FtpError("The host file name \"" + std::string(remoteName) + "\" cannot be fetched by FTP", 0);
    }
    std::filesystem::path partial = localFile;
    partial += ".part";
    std::ofstream output(partial, std::ios::binary | std::ios::trunc);
    if (!output) {
        throw FtpError("The file " + partial.string() + " cannot be written", 0);
    }
    prepare(directoryUrl() + percentEncodePath(remoteName));
    Handle& h = *m_handle;
    h.output = &output;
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
    try {
        perform("download of \"" + std::string(remoteName) + "\"");
        output.close();
        ok = output.good() || !output.fail();
    } catch (...) {
        h.inWork = false;
        h.output = nullptr;
        output.close();
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        if (m_observer != nullptr) {
            m_observer->workEnd(false, false);
        }
        throw;
    }
    h.inWork = false;
    h.output = nullptr;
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
    if (line.empty() || hasLineBreak(line)) {
        throw FtpError("An FTP command must be one line", 0);
    }
    prepare(directoryUrl());
    Handle& h = *m_handle;
    h.command = std::string(line);
    const std::string quoted = "*" + std::string(line);
    curl_slist* list = curl_slist_append(nullptr, quoted.c_str());
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h.curl, CURLOPT_POSTQUOTE, list);
    try {
        perform("command");
    } catch (...) {
        curl_easy_setopt(h.curl, CURLOPT_POSTQUOTE, nullptr);
        curl_slist_free_all(list);
        h.command.clear();
        throw;
    }
    curl_easy_setopt(h.curl, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(list);
    h.command.clear();
    return h.reply;
}

void FtpClient::disconnect() noexcept
{
    if (!m_handle) {
        return;
    }
    // Cleaning up the handle sends QUIT on a control connection that is still open.
    m_handle->observer = m_observer;
    m_handle.reset();
    m_directory.clear();
    const bool was = m_connected;
    m_connected = false;
    if (was && m_observer != nullptr) {
        try {
            m_observer->status("Disconnected.");
        } catch (...) {
        }
    }
}

} // namespace common::net
