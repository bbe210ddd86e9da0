#include "mixorder/core/exportfiles.h"

#include "common/core/tempname.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files a run leaves when it is cut off at some point, and what the recovery must make of them.
struct CutOffCase
{
    const char* name;
    const char* finalFile; // nullptr: none
    const char* setAside;  // FeedOrd.TMP
    const char* working;   // .FeedOrd.csv.new
    const char* journal;   // .FeedOrd.csv.journal
    std::optional<bool> hostSaysMarked;
    const char* expectedFinal; // nullptr: none
    bool setAsideLeft;
};

const char* const kOrders = "EARLIER\r\nA1\r\nA2\r\nB1\r\nC1\r\nC"; // carried 9 bytes, A to 17, B to 21, C partly

class CutOffRun : public ::testing::TestWithParam<CutOffCase>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tg-exportfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

TEST_P(CutOffRun, IsFinishedOrRolledBackFromTheFilesOnDisk)
{
    const CutOffCase& c = GetParam();
    const fs::path file = m_folder / "FeedOrd.csv";
    const auto names = mixorder::exportFileNames(file);
    if (c.finalFile) {
        writeBytes(file, c.finalFile);
    }
    if (c.setAside) {
        writeBytes(names.setAside, c.setAside);
    }
    if (c.working) {
        writeBytes(names.working, c.working);
    }
    if (c.journal) {
        writeBytes(mixorder::exportJournalFile(file), c.journal);
    }
    int asked = 0;
    const auto recovery = mixorder::recoverExportFiles({file}, [&](const mixorder::OrderKey& key) {
        ++asked;
        EXPECT_EQ(key.invoice, 45678);
        EXPECT_EQ(key.date, (common::Date{2019, 5, 31}));
        return c.hostSaysMarked;
    });
    if (c.expectedFinal) {
        EXPECT_EQ(readBytes(file), c.expectedFinal);
    } else {
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(fs::exists(names.setAside), c.setAsideLeft);
    EXPECT_FALSE(fs::exists(names.working));
    EXPECT_FALSE(fs::exists(mixorder::exportJournalFile(file)));
    EXPECT_LE(asked, 1);
    (void)recovery;
}

// Journal entries: the carried lines end at byte 9; order A (invoice 1) 9..17, order B (45678) 17..21.
#define CARRIED "begin\ncarried 9\n"
#define ORDER_A "order 3 1 12 2019-05-31 9 17\nmarked\n"
#define ORDER_B "order 7 45678 12 2019-05-31 17 21\n"

INSTANTIATE_TEST_SUITE_P(
    States, CutOffRun,
    ::testing::Values(
        CutOffCase{"SetAsideOnlyGetsItsNameBack", nullptr, "EARLIER\r\n", nullptr, nullptr, {}, "EARLIER\r\n", false},
        CutOffCase{
            "WorkingFileWithoutJournalIsDropped", "EARLIER\r\n", nullptr, "EARL", nullptr, {}, "EARLIER\r\n", false},
        CutOffCase{"CutOffWhileCarryingRollsBack", nullptr, "EARLIER\r\n", "EARL", "begin\n", {}, "EARLIER\r\n", false},
        CutOffCase{"SettledOrdersAreKeptAndThePartialOneCut",
                   nullptr,
                   "EARLIER\r\n",
                   kOrders,
                   CARRIED ORDER_A ORDER_B "marked\n",
                   {},
                   "EARLIER\r\nA1\r\nA2\r\nB1\r\n",
                   false},
        CutOffCase{"OrderMarkedByTheHostIsKept", nullptr, "EARLIER\r\n", kOrders, CARRIED ORDER_A ORDER_B, true,
                   "EARLIER\r\nA1\r\nA2\r\nB1\r\n", false},
        CutOffCase{"OrderTheHostDidNotMarkIsDropped", nullptr, "EARLIER\r\n", kOrders, CARRIED ORDER_A ORDER_B, false,
                   "EARLIER\r\nA1\r\nA2\r\n", false},
        CutOffCase{"HostThatCannotTellKeepsTheOrder", nullptr, "EARLIER\r\n", kOrders, CARRIED ORDER_A ORDER_B,
                   std::nullopt, "EARLIER\r\nA1\r\nA2\r\nB1\r\n", false},
        CutOffCase{"FailedMarkingKeepsTheOrderAsACompleteRunDoes",
                   nullptr,
                   "EARLIER\r\n",
                   kOrders,
                   CARRIED ORDER_A ORDER_B "unmarked\n",
                   {},
                   "EARLIER\r\nA1\r\nA2\r\nB1\r\n",
                   false},
        CutOffCase{"TornJournalLineIsNoEntry",
                   nullptr,
                   "EARLIER\r\n",
                   kOrders,
                   CARRIED ORDER_A "order 7 456",
                   {},
                   "EARLIER\r\nA1\r\nA2\r\n",
                   false},
        CutOffCase{"CommittedAndRenamedDropsTheEarlierFile",
                   "EARLIER\r\nA1\r\n",
                   "EARLIER\r\n",
                   nullptr,
                   CARRIED ORDER_A "commit\n",
                   {},
                   "EARLIER\r\nA1\r\n",
                   false},
        CutOffCase{"CommittedAndTakenByTheMixerDoesNotBringTheEarlierFileBack",
                   nullptr,
                   "EARLIER\r\n",
                   nullptr,
                   CARRIED ORDER_A "commit\n",
                   {},
                   nullptr,
                   false},
        CutOffCase{"FileThatAppearedMeanwhileIsNotReplaced",
                   "OTHER\r\n",
                   "EARLIER\r\n",
                   "EARLIER\r\nA1\r\nA2\r\n",
                   CARRIED ORDER_A "commit\n",
                   {},
                   "OTHER\r\n",
                   true}),
    [](const ::testing::TestParamInfo<CutOffCase>& param) { return std::string(param.param.name); });

} // namespace
