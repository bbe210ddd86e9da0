#pragma once

#include "common/core/error.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace common {

// The folder of the running program could not be found.
class ProgramFolderError final : public Error
{
public:
    using Error::Error;
};

// The folder that holds the running executable. Throws ProgramFolderError.
std::filesystem::path ProgramFolder();

// The environment variable that names the folder of the settings files, the demo host and the job
// file, whatever kind of copy runs.
inline constexpr std::string_view SettingsFolderVariable = "TILLGROVE_HOME";
// The data folder an installed copy keeps beside its programs' folder ("<prefix>/share/tillgrove"); a
// program whose folder has this sibling is an installed copy.
inline constexpr std::string_view InstalledDataFolder = "share/tillgrove";

// Where the programs keep their settings files, demo host, job file and archive folder:
// - the folder named by TILLGROVE_HOME when it is set and not empty;
// - for an installed copy (see InstalledDataFolder), "tillgrove" in the user's configuration folder
//   ($XDG_CONFIG_HOME, else ~/.config), created when missing;
// - otherwise the program folder itself (a portable folder, as the build's "bin" folder is).
// `environment` reads a variable (getenv when none is given). Throws ProgramFolderError.
std::filesystem::path SettingsFolder();
std::filesystem::path SettingsFolderFor(const std::filesystem::path& programFolder,
                                        const char* (*environment)(const char* name));

// `fileName` in `folder` (the settings folder when none is given). File names compare with regard to
// case on this system, while the settings files come from one that ignores it: when the folder has no
// file of exactly this name but one that differs only in ASCII case ("MIXORDER.INI"), that one is
// taken.
std::filesystem::path SettingsFilePath(std::string_view fileName,
                                       const std::optional<std::filesystem::path>& folder = std::nullopt);

// "Mixorder.INI" and "FILEHOP.INI" as above.
std::filesystem::path MixorderIniPath(const std::optional<std::filesystem::path>& folder = std::nullopt);
std::filesystem::path FilehopIniPath(const std::optional<std::filesystem::path>& folder = std::nullopt);

} // namespace common
