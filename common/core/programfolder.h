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

// `fileName` in `folder` (the program folder when none is given). File names compare with regard to
// case on this system, while the settings files come from one that ignores it: when the folder has no
// file of exactly this name but one that differs only in ASCII case ("MIXORDER.INI"), that one is
// taken.
std::filesystem::path SettingsFilePath(std::string_view fileName,
                                       const std::optional<std::filesystem::path>& folder = std::nullopt);

// "Mixorder.INI" and "FILEHOP.INI" as above.
std::filesystem::path MixorderIniPath(const std::optional<std::filesystem::path>& folder = std::nullopt);
std::filesystem::path FilehopIniPath(const std::optional<std::filesystem::path>& folder = std::nullopt);

} // namespace common
