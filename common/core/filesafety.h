#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace common {

// Flushes the folder that holds `file` to disk, so that a rename or a new file in it survives a crash.
// A folder that cannot be synced (some file systems refuse) is passed over: there is nothing to undo.
void syncFolderOf(const std::filesystem::path& file) noexcept;

// Flushes an open file to disk. Returns 0 or the errno of the failure.
int syncFileDescriptor(int fd) noexcept;

// Renames `from` to `to` only when nothing exists under `to`, in one step (no window in which another
// process could create `to` and lose it). Returns 0 or the errno of the failure (EEXIST when `to` exists).
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// What stands under a name: nothing, a regular file (or a link to one), or something else.
enum class NodeKind
{
    Missing,
    RegularFile,
    Other,
};
NodeKind nodeKindOf(const std::filesystem::path& path) noexcept;
// "a folder", "a named pipe", ...: what a node that is not a regular file is, for messages.
std::string describeNode(const std::filesystem::path& path);

// What makes a file the same file across renames: its device and inode, its size and the time its
// content last changed.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// Nothing when no file is there (or it cannot be examined).
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) noexcept;

// The system's text for an errno value.
std::string systemErrorText(int errorNumber);

// An exclusive advisory lock (flock) on a lock file, held until the object goes away. Processes that
// take the lock on the same file exclude one another; the lock file itself stays where it is.
class FileLock final
{
public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // The lock when it could be taken at once; nothing when another process holds it. Throws
    // common::Error naming the file when the lock file cannot be created or opened.
    static std::optional<FileLock> tryAcquire(const std::filesystem::path& lockFile);

private:
    explicit FileLock(int fd) noexcept : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace common
