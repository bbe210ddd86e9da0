#pragma once

#include "filehop/core/jobfile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace filehop {

// The folders a whole-folder job must never empty besides the machine's own.
struct ProtectedFolders
{
    std::filesystem::path programFolder;
    std::filesystem::path archiveDir;
    std::filesystem::path home; // the user's home folder; empty when unknown
};

// The user's home folder: "HOME", else the password database's entry; empty when neither has one.
std::filesystem::path homeFolder();

// Why a job must not run, or nothing when it may: a host directory that is empty (the file would land
// in the login folder) or that holds a control character, a local path or program name with a control
// character, and a whole-folder job on the root folder, a system folder, the home folder or a folder that
// holds the program folder or the archive folder (every plain file in it would be sent and deleted).
std::optional<std::string> jobRefusal(const XferJob& job, const ProtectedFolders& folders);

} // namespace filehop
