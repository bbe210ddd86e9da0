#include "common/core/programfolder.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using testsupport::TempFolder;
using testsupport::writeBytes;

TEST(ProgramFolderTest, IsTheFolderOfThisTest)
{
    const fs::path folder = common::ProgramFolder();
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_TRUE(fs::exists(folder / "programfolder_test"));
    EXPECT_EQ(common::MixorderIniPath(), folder / "Mixorder.INI");
}

TEST(ProgramFolderTest, SettingsFileNameMatchesWithoutRegardToCase)
{
    TempFolder folder;
    EXPECT_EQ(common::MixorderIniPath(folder.path()), folder / "Mixorder.INI");
    writeBytes(folder / "MIXORDER.INI", "");
    writeBytes(folder / "filehop.ini", "");
    EXPECT_EQ(common::MixorderIniPath(folder.path()), folder / "MIXORDER.INI");
    EXPECT_EQ(common::FilehopIniPath(folder.path()), folder / "filehop.ini");
    writeBytes(folder / "Mixorder.INI", "");
    EXPECT_EQ(common::MixorderIniPath(folder.path()), folder / "Mixorder.INI");
}

} // namespace
