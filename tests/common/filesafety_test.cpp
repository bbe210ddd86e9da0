/*
 * Checks the file operations that must not lose data: taking a lock file and recording its holder,
 * moving and copying without replacing, and opening regular files alone. The tests work on real
 * files in folders of their own, with links, named pipes and a device among them, because what is
 * refused depends on the kind of file. After a refusal they also look at the files involved, which
 * must be as they were. The expected error texts are part of what is checked, so a change of
 * wording has to be made here too.
 */
#include "common/core/filesafety.h"

#include "common/core/error.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using common::FileLock;
using common::LockHolder;
using testsupport::readBytes;
using testsupport::writeBytes;

// The inode number tells a file rewritten in place from a new file put under the same name. On a
// failed stat the test is marked as failed and 0 comes back from the zeroed structure.
ino_t inodeOf(const fs::path& path)
{
    struct stat info
    {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// The seconds have one digit so that the padding in "14:05:09" is checked as well.
const LockHolder kHolder{"mixorder", 4321, common::Date{2026, 12, 14}, common::TimeOfDay{14, 5, 9}};

TEST(LockHolder, ReadsBackWhatItWritesAndNothingCutShortOrForeign)
{
    const std::string text = kHolder.toText();
    EXPECT_EQ(text, "program=mixorder\nprocess=4321\nsince=2026-12-14 14:05:09\n");
    EXPECT_EQ(LockHolder::fromText(text), kHolder);
    // A shorter holder written over a longer one before the rest was cut off: the first lines count.
    EXPECT_EQ(LockHolder::fromText(text + "program=mixorder-cli\nprocess=1\n"), kHolder);
    // In order: nothing at all, a record that lacks just its final newline, foreign text, process
    // number 0, and month 13. The missing newline counts as cut short, since the last line might
    // have been longer.
    for (const std::string& bad : {std::string(), text.substr(0, text.size() - 1), std::string("12345\n"),
                                   std::string("program=x\nprocess=0\nsince=2026-12-14 14:05:09\n"),
                                   std::string("program=x\nprocess=7\nsince=2026-13-14 14:05:09\n")}) {
        EXPECT_FALSE(LockHolder::fromText(bad)) << bad;
    }
    LockHolder odd = kHolder;
    // A line break in the name would split the record and push the later fields out of place, so
    // writing turns it into a blank.
    odd.program = "two\nlines";
    EXPECT_EQ(LockHolder::fromText(odd.toText())->program, "two lines");
}

TEST(FileLock, RecordsItsHolderInPlaceAndExcludesASecondOpenInTheSameProcess)
{
    const testsupport::TempFolder folder("tg-filelock");
    const fs::path lockFile = folder / ".FeedOrd.csv.lock";
    // A lock file left by a program that has ended: stale text, no lock. It is simply taken.
    writeBytes(lockFile, "program=mixorder-cli-of-long-ago\nprocess=99999\nsince=2020-01-01 00:00:00\n");
    // Taken before the lock, to compare with the inode once the holder has been written.
    const ino_t inode = inodeOf(lockFile);
    {
        // The lock lives as long as this object; the inner block ends it, which is what lets the
        // later tryAcquire succeed.
        const std::optional<FileLock> lock = FileLock::tryAcquire(lockFile, kHolder);
        ASSERT_TRUE(lock);
        // The stale text was longer than the new one, so equality also shows that its tail was cut
        // off.
        EXPECT_EQ(readBytes(lockFile), kHolder.toText());
        EXPECT_EQ(inodeOf(lockFile), inode); // written in place: the lock stays on the same file
        // The second attempt comes from the same process. A POSIX record lock belongs to the
        // process as a whole and would let it through, so the lock has to exclude on another
        // basis.
        EXPECT_FALSE(FileLock::tryAcquire(lockFile, LockHolder{"other", 1, {2026, 12, 14}, {}}));
        // Asked after the refused attempt, this also shows that "other" did not get its name into
        // the file.
        EXPECT_EQ(FileLock::holderOf(lockFile), kHolder);
    }
    // The temporary result is gone at the end of the statement, so the lock is free again when the
    // file is read below.
    EXPECT_TRUE(FileLock::tryAcquire(lockFile));
    EXPECT_EQ(readBytes(lockFile), ""); // a holder without a name leaves no earlier one behind
    EXPECT_FALSE(FileLock::holderOf(folder / "missing.lock"));
}

TEST(FileLock, RefusesALockNameThatIsNoFileOfItsOwnAndLeavesIt)
{
    const testsupport::TempFolder folder("tg-filelock");
    const fs::path target = folder / "target";
    writeBytes(target, "KEEP");
    fs::create_directory(folder / "folder.lock");
    ASSERT_EQ(::mkfifo((folder / "pipe.lock").c_str(), 0600), 0);
    // Both this link and the hard link below lead to target. Writing a holder through either of
    // them would overwrite "KEEP", which is read again at the end.
    fs::create_symlink(target, folder / "link.lock");
    fs::create_hard_link(target, folder / "hardlink.lock");
    const std::vector<std::pair<const char*, const char*>> cases{
        {"folder.lock", "a folder"},
        {"pipe.lock", "a named pipe"},
        {"link.lock", "a link"},
        {"hardlink.lock", "a file with other names (hard links)"},
    };
    for (const auto& [name, what] : cases) {
        try {
            static_cast<void>(FileLock::tryAcquire(folder / name, kHolder));
            // ADD_FAILURE records the failure and lets the loop go on to the remaining kinds; FAIL
            // would leave the test at once.
            ADD_FAILURE() << name << ": taken";
        } catch (const common::Error& error) {
            EXPECT_EQ(std::string(error.what()), "The lock file " + (folder / name).string() + " is " + what +
                                                     ", not a file of its own, so the lock cannot be taken. Move it "
                                                     "elsewhere and try again.");
        }
        // Reading the holder keeps to the same rule. For the pipe this matters doubly, as a plain
        // open for reading would wait for a writer that does not come.
        EXPECT_FALSE(FileLock::holderOf(folder / name)) << name;
    }
    EXPECT_EQ(readBytes(target), "KEEP");
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.lock"));
    EXPECT_TRUE(fs::is_directory(folder / "folder.lock"));
}

TEST(MoveIntoFolder, CreatesTheFolderAndNeverReplacesAFile)
{
    const testsupport::TempFolder folder("tg-moveinto");
    const fs::path discarded = folder / "Discarded";
    std::vector<fs::path> moved;
    for (const char* content : {"FIRST", "SECOND", "THIRD"}) {
        writeBytes(folder / "FeedOrd.csv", content);
        // The same name is asked for three times. The first move gets it as it stands, the next
        // ones get "-2" and "-3" before the extension, and the returned path tells which name was
        // used.
        moved.push_back(common::moveIntoFolder(folder / "FeedOrd.csv", discarded, "FeedOrd-20261214-140509.csv"));
        EXPECT_FALSE(fs::exists(folder / "FeedOrd.csv"));
    }
    EXPECT_EQ(moved, (std::vector<fs::path>{discarded / "FeedOrd-20261214-140509.csv",
                                            discarded / "FeedOrd-20261214-140509-2.csv",
                                            discarded / "FeedOrd-20261214-140509-3.csv"}));
    EXPECT_EQ(readBytes(moved[0]), "FIRST");
    EXPECT_EQ(readBytes(moved[2]), "THIRD");

    // A file where the folder should be: nothing moves.
    writeBytes(folder / "Prodexp.dat", "KEEP");
    // A regular file takes the folder's name, so the folder can be neither created nor used.
    writeBytes(folder / "Blocked", "NOT A FOLDER");
    try {
        common::moveIntoFolder(folder / "Prodexp.dat", folder / "Blocked", "Prodexp-1.dat");
        ADD_FAILURE() << "moved";
    } catch (const common::Error& error) {
        EXPECT_NE(std::string(error.what()).find("is a file, not a folder"), std::string::npos) << error.what();
    }
    EXPECT_EQ(readBytes(folder / "Prodexp.dat"), "KEEP");
    EXPECT_EQ(readBytes(folder / "Blocked"), "NOT A FOLDER");
}

TEST(CopyFileDurably, CopiesWholeAndNeverReplacesOrReadsAPipe)
{
    const testsupport::TempFolder folder("tg-copy");
    const fs::path from = folder.path() / "feed.csv";
    // A copy that stopped after a first block smaller than 300,000 bytes would show as a
    // difference.
    const std::string content(300'000, 'x');
    writeBytes(from, content);
    const fs::path to = folder.path() / "copy.csv";
    common::copyFileDurably(from, to);
    EXPECT_EQ(readBytes(to), content);

    // The source changes before the second copy, as otherwise a replaced copy would look the same
    // as a kept one.
    writeBytes(from, "newer");
    EXPECT_THROW(common::copyFileDurably(from, to), common::Error) << "an existing copy is never replaced";
    EXPECT_EQ(readBytes(to), content);

    const fs::path fifo = folder.path() / "pipe";
    // Opening a pipe that has no writer can block, so a copy that does not look at the kind of
    // file first could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    try {
        common::copyFileDurably(fifo, folder.path() / "from-pipe");
        FAIL() << "copied a named pipe";
    } catch (const common::Error& error) {
        EXPECT_EQ(std::string(error.what()), "The file " + fifo.string() + " is a named pipe, not a regular file");
    }
    // The refusal comes before anything is left under the target name.
    EXPECT_FALSE(fs::exists(folder.path() / "from-pipe"));
    EXPECT_THROW(common::copyFileDurably(from, folder.path() / "no" / "such" / "folder"), common::Error);
}

TEST(OpenRegularFile, FollowsLinksToFilesAndRefusesEverythingElse)
{
    const testsupport::TempFolder folder("tg-openregular");
    writeBytes(folder.path() / "file", "x");
    fs::create_symlink(folder.path() / "file", folder.path() / "link");
    // The link itself is not the reason for the refusal, as "link" is accepted; what counts is
    // where it leads. /dev/zero has no end, so reading it whole would not finish.
    fs::create_symlink("/dev/zero", folder.path() / "zero");
    EXPECT_GE(common::openRegularFile(folder.path() / "link", "The file").fd(), 0);
    const std::pair<fs::path, std::string> refused[] = {
        {folder.path() / "zero", "is a device, not a regular file"},
        {folder.path(), "is a folder, not a regular file"},
        {folder.path() / "missing", "cannot be read: " + common::systemErrorText(ENOENT)},
    };
    for (const auto& [path, message] : refused) {
        try {
            // The second argument opens the error message, so the caller decides what the file is
            // called there.
            common::openRegularFile(path, "The job file");
            ADD_FAILURE() << "opened " << path;
        } catch (const common::Error& error) {
            EXPECT_EQ(std::string(error.what()), "The job file " + path.string() + " " + message);
        }
    }
}

} // namespace
