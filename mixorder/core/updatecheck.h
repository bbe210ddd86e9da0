#pragma once

#include "common/core/prompts.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// What the check needs from the program around it.
struct UpdateCheckSetup
{
    std::filesystem::path executable;    // the program file whose version record is the current version
    std::filesystem::path programFolder; // where the updater lies
    std::filesystem::path tempFolder;    // where the local copy of the version file is made
    UpdateServer server;
    // Starts a program detached with a parameter text (LaunchProgram in the programs).
    std::function<void(const std::filesystem::path& file, std::string_view parameters)> launch;
};

// The setup for the running program: its own file, the temporary folder, the server from
// `mixorderIni`, the updater in the folder of that file (the program folder of a portable copy, the
// settings folder of an installed one) and LaunchProgram.
UpdateCheckSetup runningProgramUpdateCheck(const common::IniFile& mixorderIni);

enum class UpdateCheckOutcome
{
    NoVersionFile, // the version file could not be fetched or read: nothing was shown
    Current,       // "... is the current version" was shown
    Declined,      // a newer version was offered and the user answered No
    HandedOff,     // the updater was started: the program is to end now
    Failed,        // an error was shown
};

// Help > "Check for updates": fetches the version file by FTP, compares its first line with the
// program's file version as text and offers the updater when the published one is newer. Every
// message and question goes through `prompts`; the local copy is deleted in every outcome. On
// HandedOff the caller ends the program.
UpdateCheckOutcome checkForUpdates(const UpdateCheckSetup& setup, common::Prompts& prompts);

} // namespace mixorder
