// The per-user number under "Connect" of "FILEHOP.INI".
#include "common/core/inifile.h"
#include "filehop/core/startup.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using common::IniFile;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

TEST(UserPort, UsersGetTheNextPortNumberOnce)
{
    const TempFolder folder("tg-userport");
    const fs::path path = folder / "FILEHOP.INI";
    IniFile ini(path);
    EXPECT_EQ(filehop::allotUserPort(ini, "alice"), 27850);
    EXPECT_EQ(filehop::allotUserPort(ini, "bob"), 27851);
    EXPECT_EQ(readBytes(path), "[Connect]\r\nalicePort=27850\r\nLastPort=27851\r\nbobPort=27851\r\n");

    // A user who has a number keeps it, and nothing is written.
    const auto before = fs::last_write_time(path);
    EXPECT_EQ(filehop::allotUserPort(ini, "ALICE"), 27850);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(ini.readInteger("Connect", "LastPort", 0), 27851);

    // Zero or text counts as no number; the empty user name makes the key "Port".
    writeBytes(path, "[Connect]\r\ncarolPort=0\r\ndavePort=none\r\nerinPort=-5\r\nLastPort=30000\r\n");
    EXPECT_EQ(filehop::allotUserPort(ini, "carol"), 30001);
    EXPECT_EQ(filehop::allotUserPort(ini, "dave"), 30002);
    EXPECT_EQ(filehop::allotUserPort(ini, "erin"), -5);
    EXPECT_EQ(filehop::allotUserPort(ini, ""), 30003);
    EXPECT_EQ(ini.readInteger("Connect", "Port", 0), 30003);
}

} // namespace
