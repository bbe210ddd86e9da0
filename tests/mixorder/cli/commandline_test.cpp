// mixorder-cli's command line: usage, failures and demo-host, run in this process.
#include "host/demo/demohostdatabase.h"
#include "tests/support/clirunner.h"
#include "tests/support/demohostquery.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testsupport::CliRun;
using testsupport::countOf;
using testsupport::demoHostParams;
using testsupport::runCli;

TEST(MixorderCli, DemoHostCreatesTheHost)
{
    const testsupport::TempFolder folder("tg-cli");
    const CliRun result =
        runCli("--dir " + folder.path().string() +
               " demo-host --orders 40 --lines-per-order 3 --closed-percent 100 --seed 5 --today 2019-06-03");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("COYDATA"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("*DEMO"), std::string::npos) << result.out;
    // Reads the host back through the database class, so the counts do not rely on what the
    // command printed. Declared after the folder, it is destroyed before the folder is.
    host::DemoHostDatabase db(folder / "demohost");
    db.open(demoHostParams("COYDATA"));
    EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFHFTRN"), 40);
    // 40 orders with 3 lines each give 120.
    EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFTRAN1"), 120);
    // This count belongs to the exact arguments above; changing the seed, the order count or the
    // percentage may change it.
    EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD = ' '"), 12);
}

TEST(MixorderCli, BadArgumentsShowUsage)
{
    // The cases include no command at all, an unknown one, an option without its value, and
    // numbers just outside their range: 0 orders and 101 percent, where the test above accepts
    // 100.
    for (const char* arguments : {"", "frobnicate", "demo-host --orders", "demo-host --orders 0",
                                  "demo-host --orders ten", "demo-host --colour red", "demo-host --closed-percent 101",
                                  "--dir", "--bogus demo-host", "demo-host --today 31/05/2019"}) {
        const CliRun result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments << "\n" << result.out << result.err;
        // Both streams are joined, so the test does not fix which one carries the usage text.
        EXPECT_NE((result.out + result.err).find("Usage: mixorder-cli"), std::string::npos) << arguments;
    }
    const CliRun help = runCli("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("demo-host"), std::string::npos);
}

TEST(MixorderCli, FailureIsReported)
{
    const testsupport::TempFolder folder("tg-cli");
    // A plain file stands where the program folder should be, so the host cannot be created
    // beneath it, whatever rights the test runs with.
    std::ofstream(folder / "file") << "not a folder";
    const CliRun result = runCli("--dir " + (folder / "file").string() + " demo-host --orders 5");
    const std::string output = result.out + result.err;
    EXPECT_EQ(result.exitCode, 1) << output;
    EXPECT_NE(output.find("mixorder-cli: "), std::string::npos) << output;
    // A failure while running exits with 1 and its message alone; exit code 2 with the usage text
    // is kept for bad arguments.
    EXPECT_EQ(output.find("Usage:"), std::string::npos) << output;
}

} // namespace
