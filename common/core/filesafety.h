#pragma once

#include "common/core/date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// As nodeKindOf and describeNode, about the name itself: a link is "a link", whatever it points to.
NodeKind nodeKindOfName(const std::filesystem::path& path) noexcept;
std::string describeName(const std::filesystem::path& path);

// An open file descriptor, closed when the object goes.
class OpenFile final
{
public:
    explicit OpenFile(int fd) noexcept : m_fd(fd) {}
    OpenFile(OpenFile&& other) noexcept : m_fd(other.release()) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    int fd() const noexcept { return m_fd; }
    // Hands the descriptor over; the object no longer closes it.
    int release() noexcept;

private:
    int m_fd = -1;
};

// Opens an existing regular file (a link to one counts) for reading without ever waiting on a named
// pipe or reading a device: checked before the open, opened without blocking and checked again on the
// descriptor. Throws common::Error "<what> <path> is a named pipe, not a regular file" (or the
// system's reason when it cannot be opened); `what` is how the message names the file ("The job file").
OpenFile openRegularFile(const std::filesystem::path& path, std::string_view what);

// The whole content of a regular file opened as openRegularFile does. common::Error naming `what` and
// the path when it cannot be read or holds more than `maxBytes` ("`tooLarge`" says why that is too much).
std::string readRegularFile(const std::filesystem::path& path, std::string_view what, std::size_t maxBytes,
                            std::string_view tooLarge);

// Copies the regular file `from` to the new file `to` (never replacing one) and makes sure the copy is
// whole before it returns: every byte written, the copy as long as the source, the copy and its folder
// flushed to disk. Throws common::Error naming the copy and the reason; no copy is left behind then.
void copyFileDurably(const std::filesystem::path& from, const std::filesystem::path& to);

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

// Moves `file` into `folder` (created when missing) under `name`; when a file of that name is there
// already, under the name with "-2", "-3", ... before its extension. Never replaces a file. The move is
// on disk when it returns. Returns the new path; throws common::Error naming the file and the folder
// when it cannot be moved (the file is then where it was).
std::filesystem::path moveIntoFolder(const std::filesystem::path& file, const std::filesystem::path& folder,
                                     const std::string& name);

// Who holds a lock, as the holder writes it into the lock file, so that whoever finds the lock taken can
// say by whom.
struct LockHolder
{
    std::string program;
    long process = 0;
    Date date; // since when
    TimeOfDay time;

    // "program=...", "process=..." and "since=YYYY-MM-DD HH:MM:SS", one per line.
    std::string toText() const;
    // Nothing when the text names no holder (empty, cut short, or written by something else).
    static std::optional<LockHolder> fromText(std::string_view text);

    friend bool operator==(const LockHolder&, const LockHolder&) = default;
};

// Whoever holds a lock, for a message: "mixorder-cli, process 1234, since 14:05" (the date in front of
// the time when it is not `today`); "another program" when the lock file names no holder.
std::string lockHolderText(const std::optional<LockHolder>& holder, const Date& today);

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

    // The lock when it could be taken at once; nothing when another holder has it (another process, or
    // another open of the file in this one). The lock file then names `holder` (nobody when none is
    // given) in place of what an earlier holder wrote. Throws common::Error naming the file when the lock file
    // cannot be created or opened, or is not a regular file of its own (a folder, a pipe, a device, a
    // link, a file with other names).
    static std::optional<FileLock> tryAcquire(const std::filesystem::path& lockFile,
                                              const std::optional<LockHolder>& holder = std::nullopt);
    // Who holds the lock of `lockFile` as the holder wrote it. A lock file left by a program that has
    // ended names it still (nobody holds the lock then): ask after tryAcquire failed.
    static std::optional<LockHolder> holderOf(const std::filesystem::path& lockFile);

private:
    explicit FileLock(int fd) noexcept : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace common
