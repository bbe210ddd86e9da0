#pragma once

#include "mixorder/core/mixorderstate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// The files a run writes for a mixer type.
struct ExportFileSet
{
    std::filesystem::path mainFile;
    std::optional<std::filesystem::path> secondFile; // WEM: the formulas file

    // The main file first.
    std::vector<std::filesystem::path> all() const;
};

// Repete and WEM Version 2: the setting itself, untrimmed. WEM and Micro Nutrient: the trimmed setting
// is a folder and the fixed file names are joined to it. A relative setting ("FeedOrd.csv", the default)
// lies in `programFolder`, wherever the program was started from. Nothing for other mixer types.
std::optional<ExportFileSet> exportFileSet(const MixerFlags& mixerType, std::string_view exportFileSetting,
                                           const std::filesystem::path& programFolder);

// Why no run can write the file set (a name ending in ".TMP", a folder, pipe or device under one of
// its names, a folder that cannot be written); nothing when it is usable.
std::optional<std::string> unusableFileSet(const ExportFileSet& files);

// Empties `list`; when a file exists under `path`, renames it to its temporary name and loads that
// file's lines into `list`. Returns the temporary name. Throws common::FileError when the file set
// aside cannot be read.
std::filesystem::path MoveAsideAndLoad(const std::filesystem::path& path, std::vector<std::string>& list);

} // namespace mixorder
