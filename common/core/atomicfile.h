#pragma once

#include "common/core/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// A file could not be written or replaced. The message names the file and the system's reason.
class AtomicFileError final : public Error
{
public:
    AtomicFileError(const std::filesystem::path& path, int errorNumber);

    const std::filesystem::path& path() const noexcept { return m_path; }
    // The errno value of the failed step.
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    std::filesystem::path m_path;
    int m_errorNumber;
};

// Replaces the file at `path` with `content` so that readers and a crash at any moment see either the
// whole old file or the whole new one: the content goes into a temporary file in the same folder,
// which is flushed to disk, given the old file's permissions (and owner where allowed) and renamed
// over the old file. A symbolic link is followed, so the file it points to is replaced. A new file
// gets the permissions of the process's umask. A file that the process may not write is refused even
// though the folder would allow the rename. Throws AtomicFileError; the old file is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content);

} // namespace common
