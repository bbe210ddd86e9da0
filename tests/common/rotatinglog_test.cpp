#include "common/core/rotatinglog.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using common::RotatingLogFile;
using testsupport::readBytes;
using testsupport::writeBytes;

TEST(RotatingLogFile, KeepsTwoGenerationsOfWholeLines)
{
    testsupport::TempFolder folder;
    const fs::path path = folder / "filehop.log";
    // An earlier run's file is appended to, not replaced.
    writeBytes(path, "old\n");
    {
        RotatingLogFile log(path, 20);
        EXPECT_EQ(log.append("one 56789"), "");
        EXPECT_EQ(readBytes(path), "old\none 56789\n");
        // 14 + 10 bytes would pass the limit: the file becomes the older generation.
        EXPECT_EQ(log.append("two 56789"), "");
        EXPECT_EQ(readBytes(log.olderGeneration()), "old\none 56789\n");
        EXPECT_EQ(readBytes(path), "two 56789\n");
        EXPECT_EQ(log.append("three 789"), "");
        EXPECT_EQ(log.append("four 6789"), "");
        EXPECT_EQ(readBytes(log.olderGeneration()), "two 56789\nthree 789\n") << "only two generations are kept";
        EXPECT_EQ(readBytes(path), "four 6789\n");
        // A line longer than the limit still goes in whole, into a file of its own.
        EXPECT_EQ(log.append(std::string(30, 'x')), "");
        EXPECT_EQ(readBytes(path), std::string(30, 'x') + "\n");
        EXPECT_EQ(folder.path() / "filehop.log.1", log.olderGeneration());
    }
    EXPECT_EQ(testsupport::folderEntries(folder.path()), (std::vector<std::string>{"filehop.log", "filehop.log.1"}));
    // A full file left behind rotates at the next run's first line.
    RotatingLogFile again(path, 20);
    EXPECT_EQ(again.append("five"), "");
    EXPECT_EQ(readBytes(again.olderGeneration()), std::string(30, 'x') + "\n");
    EXPECT_EQ(readBytes(path), "five\n");
}

TEST(RotatingLogFile, RefusesWhatIsNotAFileOfItsOwn)
{
    testsupport::TempFolder folder;
    const fs::path pipe = folder / "pipe.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder / "dir.log");
    writeBytes(folder / "target", "kept\n");
    fs::create_symlink(folder / "target", folder / "link.log");
    fs::create_hard_link(folder / "target", folder / "hard.log");
    for (const char* name : {"pipe.log", "dir.log", "link.log", "hard.log"}) {
        SCOPED_TRACE(name);
        RotatingLogFile log(folder / name, 1000);
        const std::string failure = log.append("line");
        EXPECT_NE(failure.find((folder / name).string()), std::string::npos) << failure;
    }
    EXPECT_EQ(readBytes(folder / "target"), "kept\n");
}

} // namespace
