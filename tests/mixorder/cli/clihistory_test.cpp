// mixorder-cli history after real exports of mixorder-cli, in temporary program folders.
#include "common/core/checksum.h"
#include "tests/support/clirunner.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::CliRun;

class CliHistoryTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a host
    // that was not created.
    void SetUp() override
    {
        const CliRun made = cli("demo-host --orders 40 --seed 3 --today 2026-12-14");
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // Rewrites the whole settings file so that each call can name another export file. The unnamed
    // ofstream is closed at the end of its statement, before the command reads the file. ASSERT_EQ
    // leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void exportTo(const std::string& file, const std::string& orders)
    {
        std::ofstream(m_folder / "Mixorder.INI", std::ios::binary)
            << "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" << file
            << "\r\n";
        const CliRun run = cli("export --orders " + orders + " --append yes");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    CliRun cli(const std::string& arguments) const
    {
        return testsupport::runCli("--dir " + m_folder.path().string() + " " + arguments);
    }
    // Uses EXPECT because the ASSERT macros need a function returning void. Output that is not
    // JSON makes parse throw, which fails the test too.
    nlohmann::json json(const std::string& options) const
    {
        const CliRun run = cli("history --format json " + options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }

    testsupport::TempFolder m_folder{"tg-clihistory"};
};

TEST_F(CliHistoryTest, OrderNamesTheRunAndFileThatWroteItAndTheShaIsTheFiles)
{
    ASSERT_NO_FATAL_FAILURE(exportTo("first.csv", "100011,45678"));
    ASSERT_NO_FATAL_FAILURE(exportTo("second.csv", "100019"));
    const std::string first = (m_folder / "first.csv").string();
    const std::string second = (m_folder / "second.csv").string();

    const nlohmann::json all = json("");
    ASSERT_EQ(all["runs"].size(), 2U);
    // Runs are listed oldest first, so index 1 is the export to second.csv.
    const nlohmann::json& last = all["runs"][1];
    EXPECT_EQ(last["outcome"], "complete");
    EXPECT_EQ(last["started"], "2026-12-14T00:00:00"); // the clock of the command line under test
    EXPECT_EQ(last["system"], "*DEMO");
    EXPECT_EQ(last["mixerType"], 0);
    ASSERT_EQ(last["files"].size(), 1U);
    EXPECT_EQ(last["files"][0]["path"], second);
    // Hash and size are taken from the file on disk, which still matches its record because no
    // later export wrote to it.
    EXPECT_EQ(last["files"][0]["sha256"], common::sha256HexOfFile(second));
    EXPECT_EQ(last["files"][0]["bytes"], fs::file_size(second));
    ASSERT_EQ(last["orders"].size(), 1U);
    const nlohmann::json& order = last["orders"][0];
    // The type is checked separately because nlohmann::json compares numbers by value: 100019.0
    // would equal 100019.
    EXPECT_TRUE(order["invoice"].is_number_integer());
    EXPECT_TRUE(order["customer"].is_number_integer());
    EXPECT_EQ(order["invoice"], 100019);
    EXPECT_EQ(order["file"], second);

    struct Case
    {
        long long invoice;
        std::string file;
    };
    // 45678 and 100011 were exported in one run, so the single order expected below shows that
    // --order narrows the orders inside a run as well as the runs.
    for (const Case& c : {Case{45678, first}, Case{100011, first}, Case{100019, second}}) {
        const nlohmann::json found = json("--order " + std::to_string(c.invoice));
        ASSERT_EQ(found["runs"].size(), 1U) << c.invoice;
        EXPECT_EQ(found["runs"][0]["files"][0]["path"], c.file) << c.invoice;
        ASSERT_EQ(found["runs"][0]["orders"].size(), 1U) << c.invoice;
        EXPECT_EQ(found["runs"][0]["orders"][0]["invoice"], c.invoice);
        EXPECT_EQ(found["runs"][0]["orders"][0]["file"], c.file) << c.invoice;

        const CliRun text = cli("history --order " + std::to_string(c.invoice));
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.out.find("Run "), 0U) << text.out;
        EXPECT_NE(text.out.find("  Order " + std::to_string(c.invoice) + ": "), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("  File: " + c.file + " ("), std::string::npos) << text.out;
        // The text must not mention the other export's file, which would mean that a run not
        // holding this order was printed.
        EXPECT_EQ(text.out.find(c.file == first ? second : first), std::string::npos) << text.out;
    }
    // An invoice that was never exported is an empty result, not an error: json() also expects
    // exit code 0.
    EXPECT_EQ(json("--order 4711")["runs"].size(), 0U);
    // The --since day is included: both runs started on 2026-12-14 at 00:00:00, so that day finds
    // two and the next day none.
    EXPECT_EQ(json("--since 2026-12-14")["runs"].size(), 2U);
    EXPECT_EQ(json("--since 2026-12-15")["runs"].size(), 0U);
}

TEST_F(CliHistoryTest, NoHistoryYetIsAnEmptyResultAndBadOptionsAreUsageErrors)
{
    const CliRun text = cli("history");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(json("")["runs"], nlohmann::json::array());
    // Checked after both queries, so it shows that reading the history does not create its
    // database.
    EXPECT_FALSE(fs::exists(m_folder / "history.sqlite"));

    // Among the dates, one has month 13, one the wrong layout and one a single-digit day, so the
    // form must be exactly YYYY-MM-DD.
    for (const char* options : {"--since 2026-13-01", "--since 14.12.2026", "--since 2026-12-1", "--format xml",
                                "--order abc", "--order", "--file FeedOrd.csv", "--bogus"}) {
        const CliRun bad = cli(std::string("history ") + options);
        EXPECT_EQ(bad.exitCode, 2) << options;
        EXPECT_NE(bad.err.find("Usage: mixorder-cli"), std::string::npos) << options;
    }
}

} // namespace
