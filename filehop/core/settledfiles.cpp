/*
 * Judges by repeated looks whether a file has stopped changing. A call to settled compares the
 * file's present state with the look kept for its path, and endRound drops the looks of paths not
 * asked about since beginRound.
 */
#include "filehop/core/settledfiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filehop {

bool SettledFiles::settled(const std::string& path, std::int64_t nowMilliseconds, std::int64_t settleMilliseconds)
{
    struct stat info
    {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    m_looked.insert(path);
    const Look look{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                    static_cast<std::int64_t>(info.st_size),
                    static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                    nowMilliseconds};
    const auto [it, isNew] = m_looks.try_emplace(path, look);
    // A change restarts the wait: with a settle time of 2000, a file first seen at 1000 and found
    // changed at 2500 settles at 4500 at the earliest. An unchanged file keeps its older `since`.
    if (!isNew && !it->second.sameFile(look)) {
        it->second = look;
    }
    return nowMilliseconds - it->second.since >= settleMilliseconds && !openForWriting(path);
}

void SettledFiles::endRound()
{
    std::erase_if(m_looks, [this](const auto& entry) { return !m_looked.contains(entry.first); });
    m_looked.clear();
}

bool openForWriting(const std::string& path) noexcept
{
    // Without blocking: a process holding a write lease would otherwise make this open wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == EWOULDBLOCK;
    }
    bool writer = false;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
        // Only EAGAIN means a conflicting open; other refusals leave the answer false.
        writer = errno == EAGAIN;
    }
    ::close(fd);
    return writer;
}

} // namespace filehop
