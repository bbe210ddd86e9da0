#include "mixorder/core/updatecheck.h"

#include "common/core/appinfo.h"
#include "common/core/error.h"
#include "common/core/inifile.h"
#include "common/core/launch.h"
#include "common/core/password.h"
#include "common/core/settingskeys.h"
#include "common/net/ftpclient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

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

// A folder of its own inside `parent` for the local copy, so that no other user of a shared temporary
// folder can put a version file, or a link, in its place. Throws common::Error.
fs::path makePrivateFolder(const fs::path& parent)
{
    std::string pattern = (parent / "mixorder-update-XXXXXX").string();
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

// The first line of the file, without its line end; nothing when the file cannot be opened.
std::optional<std::string> readFirstLine(const fs::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return std::nullopt;
    }
    std::string line;
    std::getline(input, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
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
    setup.programFolder = mixorderIni.path().parent_path();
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
                ftp->download(copy.file().filename().string(), copy.file());
            } catch (const common::net::FtpError&) {
                // A missing folder or version file: the check ends below without a message.
            }
        }
        ftp->disconnect();

        const std::optional<std::string> published = readFirstLine(copy.file());
        if (!published) {
            return UpdateCheckOutcome::NoVersionFile;
        }
        // Compared as text, byte by byte: "2.0.6.9" is newer than "2.0.6.15".
        if (*published <= current) {
            copy.remove();
            prompts.showMessage("The application version " + current + " is the current version");
            return UpdateCheckOutcome::Current;
        }
        const bool yes = prompts.confirm("Newer version is available.  Exit program and download now?");
        copy.remove();
        if (!yes) {
            return UpdateCheckOutcome::Declined;
        }
        if (setup.launch) {
            setup.launch(setup.programFolder / UpdaterFileName, UpdaterParameter);
        }
        return UpdateCheckOutcome::HandedOff;
    } catch (const std::exception& error) {
        if (ftp && ftp->connected()) {
            ftp->disconnect();
        }
        prompts.showMessage(hideServer(error.what(), setup.server));
        return UpdateCheckOutcome::Failed;
    }
}

} // namespace mixorder
