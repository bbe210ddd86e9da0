/*
 * Tests replacing a file as a whole, directly and through the settings file that writes with it.
 * Each test works in its own temporary folder and compares the bytes left on disk.
 */
#include "common/core/atomicfile.h"
#include "common/core/inifile.h"
#include "common/core/settingskeys.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace keys = common::keys;

using common::IniFile;
using testsupport::folderEntries;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

// Renaming over a file needs write permission on the folder, not on the file, so a read-only
// target wouldn't by itself stop a replacement.
TEST(AtomicFileTest, ReadOnlyFileIsNotReplaced)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    TempFolder folder;
    const fs::path path = folder / "Mixorder.INI";
    writeBytes(path, "[REPETE]\r\nHost=A\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_THROW(IniFile(path).write(keys::Host, "B"), common::SettingsError);
    EXPECT_EQ(readBytes(path), "[REPETE]\r\nHost=A\r\n");
}

TEST(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    const fs::path path = folder / "out.txt";
    common::writeFileAtomically(path, "first");
    common::writeFileAtomically(path, "second, longer");
    // Empty content has to leave an empty file, not the longer text before it.
    common::writeFileAtomically(path, "");
    EXPECT_EQ(readBytes(path), "");
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"out.txt"}));

    try {
        common::writeFileAtomically(folder / "missing" / "out.txt", "x");
        ADD_FAILURE() << "written into a missing folder";
    } catch (const common::AtomicFileError& error) {
        // The error names the requested target, not a temporary file.
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.path(), folder / "missing" / "out.txt");
    }
}

} // namespace
