/*
 * Checks how the program finds its own folder, its settings files and the folder those belong in.
 * File names are tried against real files in a temporary folder. The choice of settings folder is
 * tested through a lookup function passed in as an argument, which reads a map, so the real
 * environment is neither used nor changed. The steps of each test build on the files and variables
 * set before them, so their order matters.
 */
#include "common/core/programfolder.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

using testsupport::TempFolder;
using testsupport::writeBytes;

TEST(ProgramFolderTest, IsTheFolderOfThisTest)
{
    const fs::path folder = common::ProgramFolder();
    EXPECT_TRUE(folder.is_absolute());
    // Relies on the test executable having exactly this name; renaming the build target means
    // changing it here.
    EXPECT_TRUE(fs::exists(folder / "programfolder_test"));
    EXPECT_EQ(common::MixorderIniPath(), folder / "Mixorder.INI");
}

TEST(ProgramFolderTest, SettingsFileNameMatchesWithoutRegardToCase)
{
    TempFolder folder;
    // With no file present, the path has the standard spelling, ready for a file to be created.
    EXPECT_EQ(common::MixorderIniPath(folder.path()), folder / "Mixorder.INI");
    writeBytes(folder / "MIXORDER.INI", "");
    writeBytes(folder / "filehop.ini", "");
    EXPECT_EQ(common::MixorderIniPath(folder.path()), folder / "MIXORDER.INI");
    EXPECT_EQ(common::FilehopIniPath(folder.path()), folder / "filehop.ini");
    // Two spellings now exist side by side, which needs a file system that respects case. The
    // exact name wins.
    writeBytes(folder / "Mixorder.INI", "");
    EXPECT_EQ(common::MixorderIniPath(folder.path()), folder / "Mixorder.INI");
}

// The environment SettingsFolderFor sees in the test below.
std::map<std::string, std::string> fakeEnvironment;

// Behaves like getenv: a null pointer for a variable that is not set. The pointer returned belongs
// to the map entry and holds only until that entry changes.
const char* readFakeEnvironment(const char* name)
{
    const auto found = fakeEnvironment.find(name);
    return found == fakeEnvironment.end() ? nullptr : found->second.c_str();
}

TEST(ProgramFolderTest, SettingsFolderOfPortableAndInstalledCopies)
{
    TempFolder root;
    const fs::path portable = root / "portable";
    const fs::path installedBin = root / "usr" / "bin";
    fs::create_directories(portable);
    fs::create_directories(installedBin);
    // Only the installed copy has a share/tillgrove folder beside its bin folder; the portable one
    // has nothing around it.
    fs::create_directories(root / "usr" / "share" / "tillgrove");
    const fs::path home = root / "home";

    fakeEnvironment = {{"HOME", home.string()}};
    EXPECT_EQ(common::SettingsFolderFor(portable, readFakeEnvironment), portable);
    EXPECT_EQ(common::SettingsFolderFor(installedBin, readFakeEnvironment), home / ".config" / "tillgrove");
    // The test never creates home, so the call itself must have made the whole chain of folders.
    EXPECT_TRUE(fs::is_directory(home / ".config" / "tillgrove"));

    fakeEnvironment["XDG_CONFIG_HOME"] = (root / "xdg").string();
    EXPECT_EQ(common::SettingsFolderFor(installedBin, readFakeEnvironment), root / "xdg" / "tillgrove");
    // A relative XDG_CONFIG_HOME is not valid and is ignored.
    fakeEnvironment["XDG_CONFIG_HOME"] = "relative";
    EXPECT_EQ(common::SettingsFolderFor(installedBin, readFakeEnvironment), home / ".config" / "tillgrove");

    // TILLGROVE_HOME wins for both kinds of copy.
    fakeEnvironment["TILLGROVE_HOME"] = (root / "chosen").string();
    EXPECT_EQ(common::SettingsFolderFor(portable, readFakeEnvironment), root / "chosen");
    EXPECT_EQ(common::SettingsFolderFor(installedBin, readFakeEnvironment), root / "chosen");

    // Without any variable there is no place to choose for an installed copy, and that is an
    // error.
    fakeEnvironment = {};
    EXPECT_THROW(common::SettingsFolderFor(installedBin, readFakeEnvironment), common::ProgramFolderError);
    writeBytes(root / "file", "");
    // The path is absolute and therefore accepted, but it names a plain file, so no folder can be
    // created below it.
    fakeEnvironment = {{"XDG_CONFIG_HOME", (root / "file").string()}};
    EXPECT_THROW(common::SettingsFolderFor(installedBin, readFakeEnvironment), common::ProgramFolderError);
}

} // namespace
