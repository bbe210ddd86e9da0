#pragma once

#include "common/core/prompts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class IniFile;
}

namespace mixorder {

// The maker's update server, from section "Update" of "Mixorder.INI" (docs/administration.md). None of
// these values is ever shown or logged.
struct UpdateServer
{
    std::string host;
    int port = 21;
    std::string user;
    std::string password; // decoded from the scrambled "PWD"
};

UpdateServer readUpdateServer(const common::IniFile& ini);

// The folder on the server that holds the version file.
inline constexpr std::string_view UpdateRemoteFolder = "/QIBM/ProdData/HTTP/Public/HTTPSVR/HTML";
// The maker's updater, in the program folder, and the parameter it is always started with.
inline constexpr std::string_view UpdaterFileName = "Refresher.exe";
inline constexpr std::string_view UpdaterParameter = "Mixorder.exe";
// The name the maker publishes the program under; the version file the check asks for is
// VersionFileName of it ("Mixorder.txt"), whatever the running executable is called.
inline constexpr std::string_view PublishedExecutableName = "Mixorder.exe";

// An executable's file name with its extension letters replaced by "txt": the name is cut after the
// first occurrence of its extension (dot included), so "app.exe.exe" gives "app.txt"; a name without
// an extension gets "txt" appended ("mixorder" gives "mixordertxt").
std::string VersionFileName(std::string_view executableName);

// Deletes the file at `path` when there is one; true when none is left.
bool DeleteFileIfPresent(const std::filesystem::path& path) noexcept;

// The folder named by the environment variable "TEMP", else the system's temporary folder.
std::filesystem::path updateTempFolder();

// The most of the version file that is fetched and read: its first line is all that counts.
inline constexpr std::uint64_t kMaxVersionFileBytes = 64 * 1024;

// The version a first line of the version file names: one to four numbers separated by dots, with
// blanks around them and a UTF-8 byte-order mark before them left out; nothing when it names none.
std::optional<std::string> publishedVersion(std::string_view firstLine);

// Removes the folders "mixorder-update-<pid>-..." in `tempFolder` that a check cut off (the program was
// killed) left behind: only real folders of this user whose process is gone.
void removeStaleUpdateFolders(const std::filesystem::path& tempFolder) noexcept;

// What the check needs from the program around it.
struct UpdateCheckSetup
{
    std::filesystem::path executable; // the program file whose version record is the current version
    // Where the updater is looked for, in this order; it is started from the first that holds it.
    std::vector<std::filesystem::path> updaterFolders;
    std::filesystem::path tempFolder; // where the local copy of the version file is made
    UpdateServer server;
    // Starts a program detached with a parameter text (LaunchProgram in the programs).
    std::function<void(const std::filesystem::path& file, std::string_view parameters)> launch;
};

// The setup for the running program: its own file, the temporary folder, the server from
// `mixorderIni`, the updater in the program folder or else in the folder of `mixorderIni` (the settings
// folder) and LaunchProgram.
UpdateCheckSetup runningProgramUpdateCheck(const common::IniFile& mixorderIni);

enum class UpdateCheckOutcome
{
    NoVersionFile, // the version file could not be fetched or read: nothing was shown
    NotAVersion,   // the version file's first line is no version: an error was shown
    Current,       // "... is the current version" was shown
    Declined,      // a newer version was offered and the user answered No
    HandedOff,     // the updater was started: the program is to end now
    Failed,        // an error was shown
};

// Help > "Check for updates": fetches the version file by FTP, compares its first line with the
// program's file version as text and offers the updater when the published one is newer. Every
// message and question goes through `prompts` (failures as errors); the local copy is deleted in every
// outcome, and what earlier checks that were cut off left in the temporary folder goes first. On
// HandedOff the caller ends the program.
UpdateCheckOutcome checkForUpdates(const UpdateCheckSetup& setup, common::Prompts& prompts);

} // namespace mixorder
