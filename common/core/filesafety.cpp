#include "common/core/filesafety.h"

#include "common/core/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace fs = std::filesystem;

void syncFolderOf(const fs::path& file) noexcept
{
    const fs::path folder = file.parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int syncFileDescriptor(int fd) noexcept
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int renameNoReplace(const fs::path& from, const fs::path& to) noexcept
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a hard link fails when the target exists, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

NodeKind nodeKindOf(const fs::path& path) noexcept
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        // A dangling link or a name in a folder we cannot search is not missing: it is unusable.
        return errno == ENOENT && ::lstat(path.c_str(), &info) != 0 ? NodeKind::Missing : NodeKind::Other;
    }
    return S_ISREG(info.st_mode) ? NodeKind::RegularFile : NodeKind::Other;
}

std::optional<FileIdentity> fileIdentity(const fs::path& path) noexcept
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::string describeNode(const fs::path& path)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        return ::lstat(path.c_str(), &info) == 0 ? "a link to nothing" : systemErrorText(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "a device";
    }
    return S_ISREG(info.st_mode) ? "a file" : "not a regular file";
}

std::string systemErrorText(int errorNumber)
{
    return std::strerror(errorNumber);
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileLock::~FileLock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing the last descriptor releases the lock
    }
}

std::optional<FileLock> FileLock::tryAcquire(const fs::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        throw Error("Cannot create the lock file " + lockFile.string() + ": " + systemErrorText(errno));
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return std::nullopt;
        }
        throw Error("Cannot lock " + lockFile.string() + ": " + systemErrorText(error));
    }
    return FileLock(fd);
}

} // namespace common
