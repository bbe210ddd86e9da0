/*
 * Works out which folder holds the settings files and finds a file in it by name. SettingsFolder
 * passes the executable's folder and getenv to SettingsFolderFor, which makes the choice; taking
 * both as parameters lets it run with other folders and variables. SettingsFilePath calls
 * SettingsFolder only when the caller gives no folder, so a given folder skips the environment
 * lookup and its exceptions.
 */
#include "common/core/programfolder.h"

#include "common/core/settingskeys.h"

#include <cstdlib>
#include <system_error>

namespace common {

namespace {

namespace fs = std::filesystem;

// Only A to Z are folded, whatever the locale; other bytes, including those of UTF-8 letters, must
// match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::filesystem::path ProgramFolder()
{
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw ProgramFolderError("Unable to find the program's folder: " + ec.message());
    }
    return executable.parent_path();
}

std::filesystem::path SettingsFolderFor(const std::filesystem::path& programFolder,
                                        const char* (*environment)(const char* name))
{
    // The variable's name is a string_view, which does not promise a terminating null, so it is
    // copied into a string for the C-style call.
    const char* chosen = environment(std::string(SettingsFolderVariable).c_str());
    if (chosen != nullptr && *chosen != '\0') {
        return fs::path(chosen);
    }
    std::error_code ec;
    // For programs in /usr/bin this tests /usr/share/tillgrove. A failed test counts as a portable
    // copy, because ec is not examined here.
    if (!fs::is_directory(programFolder.parent_path() / InstalledDataFolder, ec)) {
        return programFolder;
    }
    fs::path configHome;
    const char* xdg = environment("XDG_CONFIG_HOME");
    const char* home = environment("HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
    if (xdg != nullptr && *xdg == '/') {
        configHome = xdg;
    } else if (home != nullptr && *home != '\0') {
        configHome = fs::path(home) / ".config";
    } else {
        throw ProgramFolderError("Unable to find the folder for the settings: neither " +
                                 std::string(SettingsFolderVariable) + " nor HOME is set.");
    }
    const fs::path folder = configHome / "tillgrove";
    fs::create_directories(folder, ec);
    // A folder that already exists is not an error, so ec is tested rather than the return value.
    if (ec) {
        throw ProgramFolderError("Unable to create the folder " + folder.string() + ": " + ec.message());
    }
    return folder;
}

std::filesystem::path SettingsFolder()
{
    return SettingsFolderFor(ProgramFolder(), [](const char* name) -> const char* { return std::getenv(name); });
}

std::filesystem::path SettingsFilePath(std::string_view fileName, const std::optional<std::filesystem::path>& folder)
{
    const fs::path base = folder ? *folder : SettingsFolder();
    fs::path exact = base / fileName;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link of the exact name still counts as
    // present.
    if (fs::exists(fs::symlink_status(exact, ec))) {
        return exact;
    }
    // The listing order is arbitrary; pick the smallest name so the choice does not change between runs.
    fs::path chosen;
    // An error ends the listing without throwing; an unreadable folder therefore yields the exact
    // name.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (equalsIgnoringAsciiCase(name.native(), fileName) && (chosen.empty() || name < chosen.filename())) {
            chosen = it->path();
        }
    }
    // The path returned may name a file that does not exist yet.
    return chosen.empty() ? exact : chosen;
}

std::filesystem::path MixorderIniPath(const std::optional<std::filesystem::path>& folder)
{
    return SettingsFilePath(keys::MixorderIniName, folder);
}

std::filesystem::path FilehopIniPath(const std::optional<std::filesystem::path>& folder)
{
    return SettingsFilePath(keys::FilehopIniName, folder);
}

} // namespace common
