/*
 * Appends lines to a file through a raw descriptor and starts a new file when the limit would be
 * passed. m_fd and m_size describe the open file together: open() sets both, and a negative m_fd
 * makes the next append() open the file again. Failures are returned as text, not thrown.
 */
#include "common/core/rotatinglog.h"

#include "common/core/filesafety.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uint64_t limitBytes)
    : m_path(std::move(path)), m_limit(limitBytes)
{}

RotatingLogFile::~RotatingLogFile()
{
    close();
}

std::filesystem::path RotatingLogFile::olderGeneration() const
{
    return m_path.string() + ".1";
}

void RotatingLogFile::close() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string RotatingLogFile::open()
{
    // Non-blocking, so that a pipe or device under the name is refused rather than waited on.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return "Cannot open the log file " + m_path.string() + ": " + systemErrorText(errno);
    }
    struct stat info
    {};
    // Checks the descriptor already open, not the name, so the answer holds for the very file
    // written to. A link count other than 1 means the file also has another name, or none.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        return "The log file " + m_path.string() + " is not a regular file of its own";
    }
    m_fd = fd;
    // Content from earlier runs counts towards the limit.
    m_size = static_cast<std::uint64_t>(info.st_size);
    return {};
}

std::string RotatingLogFile::append(std::string_view line)
{
    const std::uint64_t needed = line.size() + 1;
    if (m_fd < 0) {
        if (std::string failure = open(); !failure.empty()) {
            return failure;
        }
    }
    // With a limit of 100 and 90 bytes in the file, a line of 9 needs 10 and still fits, while one
    // of 10 rotates. An empty file takes a line of any length, as rotating could not make room.
    if (m_size > 0 && m_size + needed > m_limit) {
        close();
        // ENOENT means the file was removed meanwhile; open() then simply creates a new one.
        if (::rename(m_path.c_str(), olderGeneration().c_str()) != 0 && errno != ENOENT) {
            return "Cannot rename the log file " + m_path.string() + ": " + systemErrorText(errno);
        }
        if (std::string failure = open(); !failure.empty()) {
            return failure;
        }
    }
    std::string text(line);
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because close() may change errno.
            const int error = errno;
            close();
            return "Cannot write the log file " + m_path.string() + ": " + systemErrorText(error);
        }
        written += static_cast<std::size_t>(n);
    }
    m_size += written;
    return {};
}

} // namespace common
