// mixorder-cli orders and export, end to end in temporary program folders.
#include "common/core/hostsettings.h"
#include "common/core/regional.h"
#include "common/core/textfile.h"
#include "host/hostfactory.h"
#include "mixorder/core/exportfiles.h"
#include "mixorder/core/mixordersession.h"
#include "tests/support/clirunner.h"
#include "tests/support/regionalguard.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::CliRun;
using testsupport::readBytes;

class CliExportTest : public ::testing::Test
{
protected:
    // A program folder with its own demo host and settings; the export file is relative, so it
    // lands in the program folder.
    fs::path programFolder(const std::string& name, const std::string& settings = "")
    {
        const fs::path folder = m_root / name;
        fs::create_directories(folder);
        const CliRun made = cli(folder, "demo-host --orders 40 --seed 3 --today 2026-12-14");
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::ofstream(folder / "Mixorder.INI", std::ios::binary)
            << "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\n"
            << settings;
        return folder;
    }

    static CliRun cli(const fs::path& folder, const std::string& arguments)
    {
        return testsupport::runCli("--dir . " + arguments, folder);
    }

    testsupport::TempFolder m_root{"tg-cliexport"};
};

TEST_F(CliExportTest, OrdersPrintsTheViewAsCsv)
{
    const fs::path folder = programFolder("p");
    const CliRun all = cli(folder, "orders");
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const auto lines = common::splitTextLines(all.out);
    ASSERT_GT(lines.size(), 3U);
    EXPECT_EQ(lines[0].rfind("HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,", 0), 0U);
    EXPECT_NE(lines[0].find(",HFSPLT,HFPROJECT"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("45678,7,\"SMITH, JOHN AND SONS FARMS    \",DAIRY 16", 0), 0U) << lines[1];
    EXPECT_NE(lines[1].find(",06/01/2019,3,"), std::string::npos) << lines[1];

    const CliRun today = cli(folder, "orders --location 12 --date 12/14/2026 --show-exported");
    ASSERT_EQ(today.exitCode, 0) << today.err;
    EXPECT_LT(common::splitTextLines(today.out).size(), lines.size());

    const CliRun bad = cli(folder, "orders --location 999");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("Location 999 is not a mix location"), std::string::npos) << bad.err;
}

TEST_F(CliExportTest, SameSelectionTwiceGivesByteIdenticalFiles)
{
    std::vector<std::string> files;
    for (const char* name : {"first", "second"}) {
        const fs::path folder = programFolder(name);
        const CliRun run = cli(folder, "export --orders 100011,45678 --batch-size 12000");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, fs::absolute(folder / "FeedOrd.csv").string() + "\n");
        files.push_back(readBytes(folder / "FeedOrd.csv"));
    }
    EXPECT_EQ(files[0], files[1]);
    const auto lines = common::splitTextLines(files[0]);
    EXPECT_EQ(lines[0].rfind("100,2612", 0), 0U) << lines[0]; // invoice 100011 first, as listed
    EXPECT_NE(lines[0].find(",12000,"), std::string::npos) << lines[0];

    // Exported orders are marked, so the same selection is now refused.
    const CliRun again = cli(m_root / "first", "export --orders 45678 --append yes");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Order 45678 is not among the open orders"), std::string::npos) << again.err;
}

// A second export finds the first one's file: --append answers the start-up question, and without it
// the run is refused before anything changes.
TEST_F(CliExportTest, SecondRunAppendsOrDiscardsTheEarlierFileAsToldAndIsRefusedWithoutBeingTold)
{
    const fs::path folder = programFolder("p");
    const CliRun first = cli(folder, "export --orders 45678");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string before = readBytes(folder / "FeedOrd.csv");
    const std::size_t open = common::splitTextLines(cli(folder, "orders").out).size();

    const CliRun untold = cli(folder, "export --all");
    EXPECT_EQ(untold.exitCode, 1);
    EXPECT_NE(untold.err.find("--append yes"), std::string::npos) << untold.err;
    EXPECT_EQ(readBytes(folder / "FeedOrd.csv"), before);
    EXPECT_EQ(common::splitTextLines(cli(folder, "orders").out).size(), open); // nothing marked
    EXPECT_EQ(cli(folder, "export --all --append maybe").exitCode, 2);

    const CliRun all = cli(folder, "export --all --append yes");
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::string after = readBytes(folder / "FeedOrd.csv");
    EXPECT_EQ(after.rfind(before, 0), 0U);
    EXPECT_GT(after.size(), before.size());
    EXPECT_FALSE(fs::exists(folder / "FeedOrd.TMP"));
    // Left: at most the order of load size 0, whose marking writes 0 (it stays open by design).
    EXPECT_LE(common::splitTextLines(cli(folder, "orders").out).size(), 2U);

    // --append no moves the earlier file into "Discarded" (its order is marked on the host) and says so.
    const fs::path other = programFolder("q");
    ASSERT_EQ(cli(other, "export --orders 45678").exitCode, 0);
    const std::string earlier = readBytes(other / "FeedOrd.csv");
    const CliRun fresh = cli(other, "export --orders 100011 --append no");
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    const auto lines = common::splitTextLines(readBytes(other / "FeedOrd.csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("100,2612", 0), 0U) << lines[0]; // only invoice 100011
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("100,", 0) == 0; }),
              1);
    const std::vector<std::string> discarded = testsupport::folderEntries(other / "Discarded");
    ASSERT_EQ(discarded.size(), 1U);
    EXPECT_EQ(readBytes(other / "Discarded" / discarded[0]), earlier);
    EXPECT_NE(fresh.err.find((other / "FeedOrd.csv").string() + " was moved to " +
                             (other / "Discarded" / discarded[0]).string() +
                             "; it holds 1 order marked on the host.\n"),
              std::string::npos)
        << fresh.err;
}

// A window that answered Yes keeps the earlier file set aside and holds the export lock for it: a command
// started meanwhile names the window and changes nothing. Even the read-only "orders" leaves the file
// set aside, where a start of the program used to give it its name back under the window's feet.
TEST_F(CliExportTest, CommandsLeaveTheFilesOfAWindowThatKeepsOneSetAside)
{
    const fs::path folder = programFolder("p");
    std::ofstream(folder / "Mixorder.INI", std::ios::binary | std::ios::app)
        << "ExportFile=" << (folder / "FeedOrd.csv").string() << "\r\n";
    ASSERT_EQ(cli(folder, "export --orders 45678").exitCode, 0);
    const std::string earlier = readBytes(folder / "FeedOrd.csv");
    const std::string ordersBefore = cli(folder, "orders").out;

    common::ScriptedPrompts prompts;
    prompts.setNextAnswer(true); // append
    mixorder::MixorderSession window(
        [folder](std::string_view system) { return host::createHostDatabase(system, folder); }, prompts,
        folder / "Mixorder.INI",
        [] {
            return mixorder::LocalTime{common::Date{2026, 12, 14}, common::TimeOfDay{14, 5, 0}};
        });
    window.setHostSettings(common::LoadHostSettings(folder / "Mixorder.INI"));
    ASSERT_TRUE(window.connect());
    window.shown();
    ASSERT_EQ(readBytes(folder / "FeedOrd.TMP"), earlier);
    const std::vector<std::string> entries = testsupport::folderEntries(folder);
    // The command's clock is the machine's: the window's day is named when it is another one.
    const std::string inUse = "The export file " + (folder / "FeedOrd.csv").string() +
                              " is in use by mixorder, process " + std::to_string(::getpid()) + ", since ";
    const auto namesTheWindow = [&inUse](const std::string& err, const std::string& then) {
        for (const std::string& line : common::splitTextLines(err)) {
            if (line.rfind(inUse, 0) == 0 && (line.substr(inUse.size()) == "14:05, " + then ||
                                              line.substr(inUse.size()) == "12/14/2026 14:05, " + then)) {
                return true;
            }
        }
        return false;
    };

    const CliRun exported = cli(folder, "export --all --append yes");
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_TRUE(namesTheWindow(exported.err, "so nothing is exported.")) << exported.err;
    const CliRun orders = cli(folder, "orders");
    EXPECT_EQ(orders.exitCode, 0);
    EXPECT_TRUE(namesTheWindow(orders.err, "so its files are left as they are.")) << orders.err;
    EXPECT_EQ(common::splitTextLines(orders.err).size(), 1U) << orders.err;
    EXPECT_EQ(orders.out, ordersBefore); // nothing was marked
    const CliRun restored = cli(folder, "restore");
    EXPECT_EQ(restored.exitCode, 1);
    EXPECT_TRUE(namesTheWindow(restored.err, "so the export file set aside is not put back now.")) << restored.err;
    EXPECT_EQ(testsupport::folderEntries(folder), entries);
    EXPECT_EQ(readBytes(folder / "FeedOrd.TMP"), earlier);

    // Once the window has put the file back, the command goes on.
    prompts.setNextAnswer(true); // "Do you want to save previous order export file?"
    window.closeCommand();
    const CliRun after = cli(folder, "export --all --append yes");
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(readBytes(folder / "FeedOrd.csv").rfind(earlier, 0), 0U);
}

// restore gives a file set aside under its ".TMP" name its final name back, unchanged.
TEST_F(CliExportTest, RestoreGivesTheSetAsideFileItsNameBack)
{
    const fs::path folder = programFolder("p");
    ASSERT_EQ(cli(folder, "export --orders 45678").exitCode, 0);
    const std::string before = readBytes(folder / "FeedOrd.csv");
    fs::rename(folder / "FeedOrd.csv", folder / "FeedOrd.TMP");
    const CliRun restore = cli(folder, "restore");
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(restore.out, fs::absolute(folder / "FeedOrd.csv").string() + "\n");
    EXPECT_EQ(readBytes(folder / "FeedOrd.csv"), before);
    EXPECT_FALSE(fs::exists(folder / "FeedOrd.TMP"));

    // Both names present: neither is touched, and the refusal names both.
    testsupport::writeBytes(folder / "FeedOrd.TMP", "OLDER\r\n");
    const CliRun both = cli(folder, "restore");
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err, "The export file " + (folder / "FeedOrd.TMP").string() + " is not put back, because " +
                            (folder / "FeedOrd.csv").string() +
                            " exists too and one of them would be lost (the one set aside may hold orders marked on "
                            "the host that the other lacks). Give the mixer the one it has not taken yet, or move one "
                            "of them elsewhere, and restore again.\n");
    EXPECT_EQ(readBytes(folder / "FeedOrd.csv"), before);
    EXPECT_EQ(readBytes(folder / "FeedOrd.TMP"), "OLDER\r\n");
}

// A relative "ExportFile", the default included, lies in the program folder, and so does its lock file,
// whatever folder the command was started from.
TEST_F(CliExportTest, RelativeExportFileLiesInTheProgramFolderNotTheCurrentOne)
{
    for (const std::string& setting : {std::string(), std::string("ExportFile=out/Feed.csv\r\n")}) {
        SCOPED_TRACE(setting);
        const fs::path folder = programFolder(setting.empty() ? "default" : "named", setting);
        fs::create_directories(folder / "out");
        const fs::path elsewhere = m_root / ("elsewhere-" + folder.filename().string());
        fs::create_directories(elsewhere);
        const fs::path file = folder / (setting.empty() ? "FeedOrd.csv" : "out/Feed.csv");
        const CliRun run = testsupport::runCli("--dir " + folder.string() + " export --orders 45678", elsewhere);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, file.string() + "\n");
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(fs::exists(mixorder::exportLockFile(file)));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST_F(CliExportTest, RefusedOrFailedRunsExitNonZeroWithTheMessage)
{
    const fs::path folder = programFolder("p");
    const CliRun noBatch = cli(folder, "export --all --batch-size 0");
    EXPECT_EQ(noBatch.exitCode, 1);
    EXPECT_EQ(noBatch.err, "Batch Size Must be set before Exporting.\n");

    const CliRun usage = cli(folder, "export");
    EXPECT_EQ(usage.exitCode, 2);

    fs::create_directory(folder / "FeedOrd.TMP"); // the file cannot be set aside
    const CliRun blocked = cli(folder, "export --orders 45678");
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(blocked.err, "The export file " + (folder / "FeedOrd.csv").string() + " cannot be written: " +
                               (folder / "FeedOrd.TMP").string() + " is a folder, not a file.\n");
    EXPECT_FALSE(fs::exists(folder / "FeedOrd.csv"));
}

TEST_F(CliExportTest, RegionalSettingsOfTheSystemChangeNoByteOfTheFile)
{
    // scripts/install-deps.sh --test generates the locale.
    if (common::regionalSettingsOfLocale("de_DE.UTF-8").decimalSeparator != ',') {
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated";
    }
    std::vector<std::string> files;
    // The program takes its settings from the locale at start, as the window does.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const testsupport::RegionalGuard guard(common::regionalSettingsOfLocale(locale));
        const fs::path folder = programFolder(std::string(locale) == "C" ? "c" : "de");
        const CliRun run = cli(folder, "export --orders 100011,45678");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        files.push_back(readBytes(folder / "FeedOrd.csv"));
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_NE(files[0].find(",6000.00, 4000,"), std::string::npos) << files[0];
}

TEST_F(CliExportTest, ChangeCheckAnswerMustBeContinueOrRefresh)
{
    // The change check itself needs a host change between reading and selecting; the core tests
    // cover it. Here only the answer option.
    const fs::path folder = programFolder("p");
    EXPECT_EQ(cli(folder, "export --orders 45678 --on-change maybe").exitCode, 2);
    const CliRun carryOn = cli(folder, "export --orders 45678 --on-change refresh");
    EXPECT_EQ(carryOn.exitCode, 0) << carryOn.err;
    EXPECT_TRUE(carryOn.err.empty()) << carryOn.err;
}

} // namespace
