/*
 * Handles files, folders and locks through Linux system calls. The low-level helpers report 0 or
 * an errno, and the functions built on them turn that into an Error naming the path. Files to be
 * read or locked are checked twice, by path before the open and by descriptor after it, because
 * the name can be replaced in between. Moves rest on renameNoReplace and copies on an exclusive
 * create, so neither overwrites an existing file. A lock lives as long as the descriptor in its
 * FileLock; the LockHolder text in the lock file only tells who took it.
 */
#include "common/core/filesafety.h"

#include "common/core/error.h"
#include "common/core/formatting.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace fs = std::filesystem;

namespace {

// What a node that is not a regular file is, for messages ("a folder", "a named pipe", ...); empty for
// a regular file.
std::string kindOfNonFile(const struct stat& info)
{
    if (S_ISREG(info.st_mode)) {
        return {};
    }
    // Only reached with data from lstat, since stat and fstat describe what a link points to.
    if (S_ISLNK(info.st_mode)) {
        return "a link";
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
    return "not a regular file";
}

// What a lock file is when it cannot serve as one: the lock is taken on it and the holder written
// into it, so it must be a regular file that no other name shares. Empty when it can serve.
std::string unusableLockFile(const struct stat& info)
{
    if (std::string kind = kindOfNonFile(info); !kind.empty()) {
        return kind;
    }
    // Writing the holder into such a file would also overwrite the content seen under its other
    // names.
    if (info.st_nlink > 1) {
        return "a file with other names (hard links)";
    }
    return {};
}

[[noreturn]] void refuseLockFile(const fs::path& lockFile, const std::string& what)
{
    throw Error("The lock file " + lockFile.string() + " is " + what +
                ", not a file of its own, so the lock cannot be taken. Move it elsewhere and try again.");
}

// Writes over what an earlier holder wrote, then cuts the rest off, so that a reader finds the new text
// at the start at any moment. The text only tells who holds the lock: when it cannot be written, an
// empty file (no holder named) is better than a wrong name.
void writeHolder(int fd, const std::string& text) noexcept
{
    // The order matters: with 60 old bytes and 50 new ones, the write replaces the first 50 and
    // the cut drops the last 10. A short write counts as a failure. An empty text writes nothing
    // and cuts the file to zero length.
    if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
        ::ftruncate(fd, static_cast<off_t>(text.size())) == 0) {
        return;
    }
    // The result is ignored because nothing is left to try, and the lock does not depend on the
    // text.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
}

} // namespace

void syncFolderOf(const fs::path& file) noexcept
{
    const fs::path folder = file.parent_path();
    // A bare file name has an empty parent path, which stands for the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int syncFileDescriptor(int fd) noexcept
{
    // A signal can interrupt the flush, which is then simply started again; any other error goes
    // to the caller.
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
    // These two codes mean that the file system or the kernel does not know the flag; all others,
    // EEXIST among them, are real answers.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a hard link fails when the target exists, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        // An existing target gives EEXIST here too, so callers such as moveIntoFolder need not
        // know which way was taken.
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

NodeKind nodeKindOf(const fs::path& path) noexcept
{
    struct stat info
    {};
    // When stat fails, errno is compared before lstat runs, because lstat may change it. A name is
    // missing only when both calls fail, the first with ENOENT; a refused search (EACCES) gives
    // Other.
    if (::stat(path.c_str(), &info) != 0) {
        // A dangling link or a name in a folder we cannot search is not missing: it is unusable.
        return errno == ENOENT && ::lstat(path.c_str(), &info) != 0 ? NodeKind::Missing : NodeKind::Other;
    }
    return S_ISREG(info.st_mode) ? NodeKind::RegularFile : NodeKind::Other;
}

NodeKind nodeKindOfName(const fs::path& path) noexcept
{
    struct stat info
    {};
    // lstat does not follow links, so a link gives Other even when it leads to a regular file.
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? NodeKind::Missing : NodeKind::Other;
    }
    return S_ISREG(info.st_mode) ? NodeKind::RegularFile : NodeKind::Other;
}

std::string describeName(const fs::path& path)
{
    struct stat info
    {};
    // A name that cannot be examined yields the system's reason as the description instead of an
    // exception.
    if (::lstat(path.c_str(), &info) != 0) {
        return systemErrorText(errno);
    }
    const std::string kind = kindOfNonFile(info);
    return kind.empty() ? "a file" : kind;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
    // Without this test, assigning an object to itself would close its descriptor and then keep
    // the dead number.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.release();
    }
    return *this;
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int OpenFile::release() noexcept
{
    const int fd = m_fd;
    // -1 marks an object that owns nothing, so its destructor closes nothing.
    m_fd = -1;
    return fd;
}

namespace {

// "a folder" reads as "is a folder, not a regular file"; the catch-all kind gets its own wording
// because it would otherwise say the same thing twice.
[[noreturn]] void refuseNonFile(const fs::path& path, std::string_view what, const std::string& kind)
{
    throw Error(std::string(what) + " " + path.string() + " is " +
                (kind == "not a regular file" ? std::string("something other than a regular file")
                                              : kind + ", not a regular file"));
}

// Flushes the folder that holds `file`; 0 or the errno of the failure. A file system that cannot sync
// a folder at all (EINVAL) has nothing to flush.
int syncFolderChecked(const fs::path& file) noexcept
{
    const fs::path folder = file.parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Unlike syncFolderOf, this reports a folder that cannot be opened, so that
        // copyFileDurably can give up the copy.
        return errno;
    }
    int error = syncFileDescriptor(fd);
    ::close(fd);
    return error == EINVAL ? 0 : error;
}

// Copies the rest of `in` to `out`; 0 or the errno of the failure.
int copyContent(int in, int out) noexcept
{
    // In the kernel where it can (no trip through this process); a plain read and write elsewhere.
    for (;;) {
        // With null offsets the call reads and advances the positions of both descriptors, so the
        // plain loop below can carry on from wherever this one stopped. One call asks for at most
        // 1 GiB.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0) {
            return 0;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The kernel cannot copy between these two files, for instance because they lie on
            // different file systems; this is a reason to change method, not a failure.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                break;
            }
            return errno;
        }
    }
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A write may take less than it was given: of 65536 bytes read, a first write of 40000
        // leaves 25536 for the next round.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += written;
        }
    }
}

} // namespace

OpenFile openRegularFile(const fs::path& path, std::string_view what)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        throw Error(std::string(what) + " " + path.string() + " cannot be read: " + systemErrorText(errno));
    }
    if (const std::string kind = kindOfNonFile(info); !kind.empty()) {
        refuseNonFile(path, what, kind);
    }
    // O_NONBLOCK matters if a named pipe has taken the file's place since the check: a plain open
    // for reading would wait for a writer.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0) {
        throw Error(std::string(what) + " " + path.string() + " cannot be read: " + systemErrorText(errno));
    }
    // Replaced between the check and the open.
    if (::fstat(file.fd(), &info) != 0) {
        throw Error(std::string(what) + " " + path.string() + " cannot be read: " + systemErrorText(errno));
    }
    if (const std::string kind = kindOfNonFile(info); !kind.empty()) {
        refuseNonFile(path, what, kind);
    }
    // Regular files never block; reads then behave as usual.
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

// Reads until the end of the file instead of relying on a size asked beforehand, so a file that
// grows meanwhile is still held to the limit.
std::string readRegularFile(const fs::path& path, std::string_view what, std::size_t maxBytes,
                            std::string_view tooLarge)
{
    const OpenFile file = openRegularFile(path, what);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw Error(std::string(what) + " " + path.string() + " cannot be read: " + systemErrorText(errno));
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        // Exactly `maxBytes` is accepted and one byte more is refused. Testing after every block
        // keeps the content in memory at no more than one buffer above the limit.
        if (content.size() > maxBytes) {
            throw Error(std::string(what) + " " + path.string() + " is larger than " + std::string(tooLarge));
        }
    }
}

void copyFileDurably(const fs::path& from, const fs::path& to)
{
    const OpenFile in = openRegularFile(from, "The file");
    struct stat source
    {};
    if (::fstat(in.fd(), &source) != 0) {
        throw Error("The file " + from.string() + " cannot be read: " + systemErrorText(errno));
    }
    // O_EXCL makes the open fail when the name exists, even as a link. The new file takes only the
    // source's permission bits, less the process's umask.
    OpenFile out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, source.st_mode & 0777));
    if (out.fd() < 0) {
        // Thrown directly and not through `fail`, which would delete a file that this call did not
        // create.
        throw Error("The copy " + to.string() + " cannot be created: " + systemErrorText(errno));
    }
    // From here on the file under `to` is this call's own, so each failure removes it. The reason
    // text is built before the lambda runs, so the unlink cannot disturb the errno it was made
    // from.
    const auto fail = [&](const std::string& reason) {
        ::unlink(to.c_str());
        throw Error("The copy " + to.string() + " " + reason);
    };
    if (const int error = copyContent(in.fd(), out.fd())) {
        fail("could not be written: " + systemErrorText(error));
    }
    if (const int error = syncFileDescriptor(out.fd())) {
        fail("could not be flushed to disk: " + systemErrorText(error));
    }
    struct stat copy
    {};
    struct stat sourceAfter
    {};
    if (::fstat(out.fd(), &copy) != 0 || ::fstat(in.fd(), &sourceAfter) != 0) {
        fail("cannot be checked: " + systemErrorText(errno));
    }
    // The source is measured again after the copy: one that grew from 1000 to 1200 bytes meanwhile
    // is refused, whatever length the copy reached.
    if (sourceAfter.st_size != source.st_size) {
        fail("is not taken: " + from.string() + " changed while it was copied");
    }
    if (copy.st_size != source.st_size) {
        fail("holds " + std::to_string(copy.st_size) + " bytes of " + std::to_string(source.st_size));
    }
    // Closed by hand because close can still report a write error, which the destructor would
    // drop. Releasing the descriptor first keeps the destructor from closing it a second time.
    if (::close(out.release()) != 0) {
        fail("could not be written: " + systemErrorText(errno));
    }
    // Flushing the file does not cover its entry in the folder, so the new name needs a flush of
    // its own.
    if (const int error = syncFolderChecked(to)) {
        fail("could not be flushed to disk (its folder): " + systemErrorText(error));
    }
}

std::optional<FileIdentity> fileIdentity(const fs::path& path) noexcept
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. For a link, the
    // values are those of the file it leads to.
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
    const std::string kind = kindOfNonFile(info);
    return kind.empty() ? "a file" : kind;
}

std::string systemErrorText(int errorNumber)
{
    // Copied into a string at once, because a later strerror call may overwrite the text it points
    // to.
    return std::strerror(errorNumber);
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd)
{
    // Leaves the source without a descriptor; otherwise its destructor would close this one and
    // end the lock.
    other.m_fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // The lock held so far is released before the other one is taken over; assigning to itself
    // must not release anything.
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

// Checks the name, opens it, checks the descriptor, takes the lock and only then writes the
// holder. Until flock succeeds the file may belong to a running holder, so its text must stay
// untouched.
std::optional<FileLock> FileLock::tryAcquire(const fs::path& lockFile, const std::optional<LockHolder>& holder)
{
    struct stat info
    {};
    // Checked before the open, which must not wait on a pipe or wake a device.
    if (::lstat(lockFile.c_str(), &info) == 0) {
        if (const std::string what = unusableLockFile(info); !what.empty()) {
            refuseLockFile(lockFile, what);
        }
    }
    // There is no O_TRUNC, which would wipe the current holder's text. O_CLOEXEC keeps a started
    // program from inheriting the descriptor and with it the lock.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        // O_NOFOLLOW reports a link in the last part of the path this way.
        if (errno == ELOOP) {
            refuseLockFile(lockFile, "a link");
        }
        throw Error("Cannot create the lock file " + lockFile.string() + ": " + systemErrorText(errno));
    }
    if (::fstat(fd, &info) != 0 || !unusableLockFile(info).empty()) {
        // Replaced between the check and the open.
        const std::string what = unusableLockFile(info);
        ::close(fd);
        refuseLockFile(lockFile, what.empty() ? "not readable" : what);
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once because the close below may change errno.
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        ::close(fd);
        // Another holder is an expected outcome, so it is returned as nothing and not thrown.
        if (error == EWOULDBLOCK) {
            return std::nullopt;
        }
        throw Error("Cannot lock " + lockFile.string() + ": " + systemErrorText(error));
    }
    // A holder that does not name itself leaves no earlier holder's name behind either.
    writeHolder(fd, holder ? holder->toText() : std::string());
    return FileLock(fd);
}

// Takes no lock, so it can read while a holder is writing; fromText copes with a text cut short.
std::optional<LockHolder> FileLock::holderOf(const fs::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info
    {};
    std::array<char, 4096> buffer{};
    ssize_t length = -1;
    if (::fstat(fd, &info) == 0 && unusableLockFile(info).empty()) {
        length = ::pread(fd, buffer.data(), buffer.size(), 0);
    }
    ::close(fd);
    // Covers a failed read, an unusable file and an empty one, which is what a holder without a
    // name leaves.
    if (length <= 0) {
        return std::nullopt;
    }
    return LockHolder::fromText(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

std::string LockHolder::toText() const
{
    std::string name = program;
    // Line breaks would let the name add lines of its own: "a\nprocess=9" becomes "a process=9".
    for (char& c : name) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return "program=" + name + "\nprocess=" + std::to_string(process) + "\nsince=" + date.toIso() + " " + time.toIso() +
           "\n";
}

// Reads key=value lines in any order and skips unknown keys. The first usable value for a key
// wins, and all three keys must be present for a result.
std::optional<LockHolder> LockHolder::fromText(std::string_view text)
{
    std::optional<std::string> program;
    std::optional<long> process;
    std::optional<Date> date;
    std::optional<TimeOfDay> time;
    // Only whole lines count: a holder being written may have cut the text short.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::string_view line = text.substr(0, end);
        // The line view stays valid, since only the start of `text` moves and not the characters.
        // What remains after the last line break is never looked at.
        text.remove_prefix(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "program" && !program && !value.empty()) {
            program = std::string(value);
        } else if (key == "process" && !process) {
            long number = 0;
            const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            // The number must fill the whole value and be positive, so "12x", "0" and one too
            // large for a long are all refused.
            if (error == std::errc() && at == value.data() + value.size() && number > 0) {
                process = number;
            }
        } else if (key == "since" && !date) {
            const std::size_t blank = value.find(' ');
            if (blank != std::string_view::npos) {
                date = Date::parseIso(value.substr(0, blank));
                time = TimeOfDay::parseIso(value.substr(blank + 1));
                // Date and time are kept or dropped together, so the test of the date alone at the
                // end also covers the time.
                if (!date || !time) {
                    date.reset();
                    time.reset();
                }
            }
        }
    }
    if (!program || !process || !date) {
        return std::nullopt;
    }
    return LockHolder{*program, *process, *date, *time};
}

std::string lockHolderText(const std::optional<LockHolder>& holder, const Date& today)
{
    if (!holder) {
        return "another program";
    }
    std::string since = formatIntegerPadded(holder->time.hour, 2) + ":" + formatIntegerPadded(holder->time.minute, 2);
    // A lock taken today at 9:05 shows "09:05"; one from another day has its date in front.
    // Seconds are left out.
    if (holder->date != today) {
        since = formatMdyyyy(holder->date) + " " + since;
    }
    return holder->program + ", process " + std::to_string(holder->process) + ", since " + since;
}

fs::path moveIntoFolder(const fs::path& file, const fs::path& folder, const std::string& name)
{
    // Returns the Error so that each place throws it itself, which shows where the function ends.
    const auto failure = [&](const std::string& reason) {
        return Error("Unable to move " + file.string() + " into the folder " + folder.string() + ": " + reason);
    };
    struct stat info
    {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            throw failure(systemErrorText(errno));
        }
        // EEXIST means that another process created the name in the meantime; the stat below then
        // finds out what it is.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            throw failure(systemErrorText(errno));
        }
        // The folder's own name is on disk before anything is moved into it.
        syncFolderOf(folder);
        if (::stat(folder.c_str(), &info) != 0) {
            throw failure(systemErrorText(errno));
        }
    }
    // stat follows links, so a link to a folder is accepted as the folder.
    if (!S_ISDIR(info.st_mode)) {
        throw failure(folder.string() + " is " + describeNode(folder) + ", not a folder");
    }
    const fs::path plain(name);
    // The number goes before the last extension: "order.txt" becomes "order-2.txt", and "a.tar.gz"
    // becomes "a.tar-2.gz".
    const std::string stem = plain.stem().string();
    const std::string extension = plain.extension().string();
    for (int counter = 1; counter <= 9999; ++counter) {
        const fs::path target = folder / (counter == 1 ? name : stem + "-" + std::to_string(counter) + extension);
        // Tries the rename instead of first asking whether the name is free, since another process
        // could take it between the two steps.
        const int error = renameNoReplace(file, target);
        if (error == 0) {
            // Both folders changed: one gained the name and the other lost it, so each is flushed.
            syncFolderOf(target);
            syncFolderOf(file);
            return target;
        }
        // Only a taken name is worth another try. Other errors, such as EXDEV for a folder on
        // another file system, would come back for every name.
        if (error != EEXIST) {
            throw failure(systemErrorText(error));
        }
    }
    throw failure("every name for it is taken");
}

} // namespace common
