#include "mixorder/core/updatecheck.h"

#include "common/core/appinfo.h"
#include "common/core/error.h"
#include "common/core/inifile.h"
#include "common/core/launch.h"
#include "common/core/password.h"
#include "common/core/settingskeys.h"
#include "common/core/textutil.h"
#include "common/net/ftpclient.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mixorder {

namespace {

namespace fs = std::filesystem;

bool isWordCharacter(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// `text` with every whole-word occurrence of `secret` replaced by `replacement`.
std::string replaceWord(std::string text, std::string_view secret, std::string_view replacement)
{
    if (secret.empty()) {
        return text;
    }
    std::size_t from = 0;
    while ((from = text.find(secret, from)) != std::string::npos) {
        const std::size_t end = from + secret.size();
        const bool startsWord = from == 0 || !isWordCharacter(text[from - 1]) || !isWordCharacter(secret.front());
        const bool endsWord = end == text.size() || !isWordCharacter(text[end]) || !isWordCharacter(secret.back());
        if (startsWord && endsWord) {
            text.replace(from, secret.size(), replacement);
            from += replacement.size();
        } else {
            from = end;
        }
    }
    return text;
}

// An error text with the server's name, user name and password taken out: the message box shows the
// network layer's reason, never the settings.
std::string hideServer(std::string text, const UpdateServer& server)
{
    text = replaceWord(std::move(text), server.password, "****");
    text = replaceWord(std::move(text), server.host, "the update server");
    text = replaceWord(std::move(text), server.user, "(user)");
    return common::withoutPasswords(text);
}

constexpr std::string_view UpdateFolderPrefix = "mixorder-update-";

// A folder of its own inside `parent` for the local copy, so that no other user of a shared temporary
// folder can put a version file, or a link, in its place. Its name carries this process, so that a later
// check can tell a folder left by a killed one. Throws common::Error.
fs::path makePrivateFolder(const fs::path& parent)
{
    std::string pattern =
        (parent / (std::string(UpdateFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        const int error = errno;
        throw common::Error("Unable to create a folder in " + parent.string() + ": " + std::strerror(error));
    }
    return fs::path(buffer.data());
}

// Removes the local copy and its folder when the check ends, whichever way.
class LocalCopy final
{
public:
    explicit LocalCopy(const fs::path& tempFolder)
        : m_folder(makePrivateFolder(tempFolder)), m_file(m_folder / VersionFileName(PublishedExecutableName))
    {}
    ~LocalCopy() { remove(); }
    LocalCopy(const LocalCopy&) = delete;
    LocalCopy& operator=(const LocalCopy&) = delete;

    const fs::path& file() const noexcept { return m_file; }
    void remove() noexcept
    {
        DeleteFileIfPresent(m_file);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

private:
    fs::path m_folder;
    fs::path m_file;
};

// The first line of the file, without its line end, from at most its first kMaxVersionFileBytes;
// nothing when the file cannot be opened.
std::optional<std::string> readFirstLine(const fs::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return std::nullopt;
    }
    std::string line(kMaxVersionFileBytes, '\0');
    input.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(input.gcount()));
    line.erase(std::min(line.find('\n'), line.size()));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The process that made a folder "mixorder-update-<pid>-...", as its name says.
std::optional<pid_t> ownerOfUpdateFolder(std::string_view name)
{
    if (!name.starts_with(UpdateFolderPrefix)) {
        return std::nullopt;
    }
    name.remove_prefix(UpdateFolderPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) {
        return std::nullopt;
    }
    pid_t pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

} // namespace

UpdateServer readUpdateServer(const common::IniFile& ini)
{
    UpdateServer server;
    server.host = ini.read(common::keys::UpdateHost);
    server.port = ini.read(common::keys::UpdateFtpPort);
    server.user = ini.read(common::keys::UpdateUser);
    server.password = common::DecodeStoredPassword(std::string_view(ini.read(common::keys::UpdatePwd)));
    return server;
}

std::string VersionFileName(std::string_view executableName)
{
    const fs::path name{std::string(executableName)};
    const std::string extension = name.extension().string();
    std::string result(executableName);
    if (!extension.empty()) {
        const std::size_t at = result.find(extension);
        if (at != std::string::npos) {
            result.erase(at + 1);
        }
    }
    return result + "txt";
}

bool DeleteFileIfPresent(const std::filesystem::path& path) noexcept
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        return true;
    }
    return fs::remove(path, error) && !error;
}

std::optional<std::string> publishedVersion(std::string_view firstLine)
{
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    std::string_view text = common::trimBlanks(firstLine);
    if (text.starts_with(ByteOrderMark)) {
        text = common::trimBlanks(text.substr(ByteOrderMark.size()));
    }
    int parts = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = std::min(text.find('.', from), text.size());
        const std::string_view part = text.substr(from, dot - from);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos || ++parts > 4) {
            return std::nullopt;
        }
        if (dot == text.size()) {
            return std::string(text);
        }
        from = dot + 1;
    }
}

void removeStaleUpdateFolders(const std::filesystem::path& tempFolder) noexcept
{
    std::error_code error;
    for (fs::directory_iterator it(tempFolder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<pid_t> owner = ownerOfUpdateFolder(it->path().filename().native());
        struct stat info
        {};
        if (!owner || *owner == ::getpid() || ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        if (::kill(*owner, 0) == 0 || errno != ESRCH) {
            continue; // its check may still run (or the process is another user's: then it lives too)
        }
        std::error_code ignored;
        fs::remove_all(it->path(), ignored); // a link inside is removed, never followed
    }
}

std::filesystem::path updateTempFolder()
{
    const char* temp = std::getenv("TEMP");
    if (temp != nullptr && *temp != '\0') {
        return fs::path(temp);
    }
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
}

UpdateCheckSetup runningProgramUpdateCheck(const common::IniFile& mixorderIni)
{
    UpdateCheckSetup setup;
    setup.executable = common::RunningExecutablePath();
    setup.updaterFolders = {setup.executable.parent_path(), mixorderIni.path().parent_path()};
    setup.tempFolder = updateTempFolder();
    setup.server = readUpdateServer(mixorderIni);
    setup.launch = common::LaunchProgram;
    return setup;
}

UpdateCheckOutcome checkForUpdates(const UpdateCheckSetup& setup, common::Prompts& prompts)
{
    std::optional<common::net::FtpClient> ftp;
    try {
        common::tAppInfo info;
        common::GetAppInfo(setup.executable, info);
        const std::string& current = info.strFileVersion;

        if (setup.server.host.empty()) {
            throw common::Error("No update server is set up: the key \"Host\" of section \"Update\" in "
                                "Mixorder.INI is empty.");
        }
        removeStaleUpdateFolders(setup.tempFolder);
        LocalCopy copy(setup.tempFolder);

        common::net::FtpSettings settings;
        settings.host = setup.server.host;
        settings.port = setup.server.port;
        settings.user = setup.server.user;
        settings.password = setup.server.password;
        settings.passive = false;
        ftp.emplace(settings);
        ftp->connect();
        if (ftp->connected()) {
            try {
                ftp->changeDir(UpdateRemoteFolder);
                ftp->setTransferType(common::net::TransferType::Ascii);
                ftp->download(copy.file().filename().string(), copy.file(), kMaxVersionFileBytes);
            } catch (const common::net::FtpError&) {
                // A missing folder or version file: the check ends below without a message.
            }
        }
        ftp->disconnect();

        const std::optional<std::string> firstLine = readFirstLine(copy.file());
        if (!firstLine) {
            return UpdateCheckOutcome::NoVersionFile;
        }
        copy.remove();
        // An error page or a file cut off would otherwise count as newer and start the updater.
        const std::optional<std::string> published = publishedVersion(*firstLine);
        if (!published) {
            prompts.showError("The version file on the update server is not a version number.");
            return UpdateCheckOutcome::NotAVersion;
        }
        // Compared as text, byte by byte: "2.0.6.9" is newer than "2.0.6.15".
        if (*published <= current) {
            prompts.showMessage("The application version " + current + " is the current version");
            return UpdateCheckOutcome::Current;
        }
        if (!prompts.confirm("Newer version is available.  Exit program and download now?")) {
            return UpdateCheckOutcome::Declined;
        }
        if (setup.launch && !setup.updaterFolders.empty()) {
            // Where no folder holds it, the start from the first one fails and the program ends all the same.
            fs::path updater = setup.updaterFolders.front() / UpdaterFileName;
            for (const fs::path& folder : setup.updaterFolders) {
                std::error_code error;
                if (fs::is_regular_file(folder / UpdaterFileName, error)) {
                    updater = folder / UpdaterFileName;
                    break;
                }
            }
            setup.launch(updater, UpdaterParameter);
        }
        return UpdateCheckOutcome::HandedOff;
    } catch (const std::exception& error) {
        if (ftp && ftp->connected()) {
            ftp->disconnect();
        }
        prompts.showError(hideServer(error.what(), setup.server));
        return UpdateCheckOutcome::Failed;
    }
}

} // namespace mixorder
