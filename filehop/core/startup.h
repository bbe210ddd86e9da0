#pragma once

#include "common/core/inifile.h"

#include <filesystem>
#include <functional>
#include <string>

namespace filehop {

// What the transfer client sets up before its window exists.
struct FilehopStartup
{
    std::filesystem::path programFolder;
    // "FileXfer" in the program folder, created with any missing parents (a failure is not reported:
    // uploads then go on without archive copies).
    std::filesystem::path archiveDir;
    // The number allotted to the user under "Connect" of "FILEHOP.INI".
    int userPort = 0;
};

inline constexpr std::string_view ArchiveFolderName = "FileXfer";

// The user name the per-user number is kept under: "USERNAME", else "USER", else empty.
std::string startupUserName();

// The port number of the user under "Connect": a user with a non-zero number keeps it and nothing is
// written; otherwise the user gets "LastPort" plus one, written to the user's key and to "LastPort".
int allotUserPort(common::IniFile& ini, std::string_view userName);

// Opens "FILEHOP.INI", allots the user's number (common::SettingsError when the file cannot be
// written) and creates the archive folder.
FilehopStartup startFilehop(const std::filesystem::path& programFolder, const std::string& userName);

// The "&Setup" command around the dialog `runDialog` (true for OK): the cycle timer stops; after OK the
// interval is read again from "FILEHOP.INI", and after either button the data library; the timer then
// starts again, but runs only once no job is in progress. Nothing happens when the dialog is open
// already.
class CycleTimer;
void runSetupCommand(CycleTimer& timer, const common::IniFile& ini, std::string& dataLibrary,
                     const std::function<bool()>& runDialog);

// The help page of the transfer client on the web server of the "HelpServer" setting.
std::string helpPageAddress(const common::IniFile& ini);

} // namespace filehop
