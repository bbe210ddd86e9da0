#include "common/core/atomicfile.h"

#include "common/core/filesafety.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

namespace fs = std::filesystem;

std::string describe(const fs::path& path, int errorNumber)
{
    return "Unable to write to " + path.string() + ": " + std::strerror(errorNumber);
}

// Follows a chain of symbolic links to the file that is to be replaced; the path itself otherwise.
fs::path targetOf(const fs::path& path)
{
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) {
            return target;
        }
        fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            return target;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    throw AtomicFileError(path, ELOOP);
}

class TempFile final
{
public:
    explicit TempFile(const fs::path& target)
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = target;
            m_path += ".tmp" + std::to_string(random() % 1000000000u);
            // 0666 lets the umask decide for a new file, as for any file the program creates.
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            m_openError = m_fd >= 0 ? 0 : errno;
            if (m_fd >= 0 || errno != EEXIST) {
                m_created = m_fd >= 0;
                return;
            }
        }
    }
    ~TempFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (m_created && !m_kept) {
            ::unlink(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const noexcept { return m_fd; }
    int openError() const noexcept { return m_openError; }
    const fs::path& path() const noexcept { return m_path; }

    // Returns 0 or the errno of the failed close.
    int close() noexcept
    {
        int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }
    void keep() noexcept { m_kept = true; }

private:
    fs::path m_path;
    int m_fd = -1;
    int m_openError = 0;
    bool m_created = false;
    bool m_kept = false;
};

int writeAll(int fd, std::string_view content) noexcept
{
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

AtomicFileError::AtomicFileError(const std::filesystem::path& path, int errorNumber)
    : Error(describe(path, errorNumber)), m_path(path), m_errorNumber(errorNumber)
{}

void writeFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    const fs::path target = targetOf(path);

    struct stat old
    {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) {
        throw AtomicFileError(path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    }
    // Renaming needs only the folder's permission; a file made read-only is meant to stay as it is.
    if (hadOld && ::access(target.c_str(), W_OK) != 0) {
        throw AtomicFileError(path, errno);
    }

    TempFile temp(target);
    if (temp.fd() < 0) {
        throw AtomicFileError(path, temp.openError());
    }
    if (int error = writeAll(temp.fd(), content)) {
        throw AtomicFileError(path, error);
    }
    if (hadOld) {
        if (::fchmod(temp.fd(), old.st_mode & 07777) != 0) {
            throw AtomicFileError(path, errno);
        }
        // Only root may give a file away; anyone else keeps the new file as their own, which is
        // what rewriting a file one may write into means anyway.
        if (::fchown(temp.fd(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
            throw AtomicFileError(path, errno);
        }
    }
    if (::fsync(temp.fd()) != 0) {
        throw AtomicFileError(path, errno);
    }
    if (int error = temp.close()) {
        throw AtomicFileError(path, error);
    }
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
        throw AtomicFileError(path, errno);
    }
    temp.keep();
    // Once renamed there is nothing to undo; a folder that cannot be synced is passed over.
    syncFolderOf(target);
}

} // namespace common
