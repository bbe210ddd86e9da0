// The export history of real mixorder-cli runs on a demo host when things go wrong: a run killed while
// it writes its orders is completed by the next start as "recovered" with exactly the orders of its
// file, and a history that cannot be written (locked by another program, on a full disk, a folder in
// its place) stops no export, while the export's promise holds and every run says so until it works;
// a damaged history is set aside and a new one begun.
#include "common/core/checksum.h"
#include "exportpromise.h"
#include "mixorder/core/exporthistory.h"
#include "mixorder/core/exportrun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using exportpromise::Findings;
using mixorder::HistoryRun;

constexpr std::string_view kNotWritten = "The export history was not written: ";

std::map<long long, int> invoicesOf(const HistoryRun& run)
{
    std::map<long long, int> invoices;
    for (const auto& order : run.orders) {
        ++invoices[order.key.invoice];
    }
    return invoices;
}

class HistoryRunsTest : public exportpromise::DemoHostTest
{
protected:
    std::unique_ptr<exportpromise::MixerFiles> files(const fs::path& exportFolder) const override
    {
        return std::make_unique<exportpromise::RepeteFiles>(exportFile(exportFolder), m_earlierLines);
    }
    void betweenRuns(int round, std::mt19937&) override { addFreshOrders(round); }

    static fs::path exportFile(const fs::path& exportFolder) { return exportFolder / "FeedOrd.csv"; }
    fs::path exportFile() const { return exportFile(m_folder / "export"); }
    std::vector<HistoryRun> runs() const { return mixorder::ExportHistory::read(m_folder / "history.sqlite", {}); }

    // A start of the program (which finishes a run cut off), then the promise on the files: the orders
    // in the export file, by invoice.
    std::map<long long, int> ordersAfterStart()
    {
        Findings findings;
        EXPECT_EQ(cli({"orders"}), 0);
        const std::map<long long, int> inFile = m_files->ordersAfterStart(findings);
        checkOrders(inFile, findings);
        EXPECT_EQ(findings.total(), 0) << findings.summary();
        return inFile;
    }

    int m_earlierLines = 0;
};

// Each run is killed once its first group of orders is marked (the journal says "settled"), while it
// writes the next group. The mixer takes the file between runs, so the file holds one run's orders.
TEST_F(HistoryRunsTest, RunKilledMidwayIsRecoveredWithExactlyTheOrdersInItsFile)
{
    ASSERT_NO_FATAL_FAILURE(createProgramFolder("tg-historykill"));
    // More orders per run than one group holds.
    const int perRound = static_cast<int>(mixorder::ExportRun::kGroupOrders) + 500;
    ASSERT_NO_FATAL_FAILURE(createHost(m_folder / "export", perRound * 2, perRound));
    std::mt19937 random(20261215);
    const fs::path journal = mixorder::exportJournalFile(exportFile());

    int recovered = 0;
    for (int round = 1; round <= 3 && !HasFailure(); ++round) {
        betweenRuns(round, random);
        std::ofstream(exportFile(), std::ios::trunc); // taken by the mixer, with the orders marked so far
        forgetMarked();
        const std::size_t before = runs().size();
        const pid_t pid = start({"export", "--all", "--append", "yes"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        bool ended = false;
        while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
               testsupport::readBytes(journal).find("\nsettled ") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            wait(pid);
        }
        const std::map<long long, int> inFile = ordersAfterStart();

        const std::vector<HistoryRun> after = runs();
        ASSERT_EQ(after.size(), before + 1) << "round " << round;
        const HistoryRun& run = after.back();
        EXPECT_EQ(run.outcome, ended ? "complete" : "recovered") << "round " << round << ": " << run.message;
        EXPECT_EQ(invoicesOf(run), inFile) << "round " << round;
        ASSERT_FALSE(inFile.empty()) << "round " << round;
        ASSERT_EQ(run.files.size(), 1U) << "round " << round;
        EXPECT_EQ(run.files.front().path, exportFile().string());
        EXPECT_EQ(run.files.front().sha256, common::sha256HexOfFile(exportFile())) << "round " << round;
        recovered += run.outcome == "recovered" ? 1 : 0;
    }
    EXPECT_GT(recovered, 0) << "every run ended before it was killed";
}

// How a history is made unwritable, and mended.
struct HistoryFault
{
    const char* name;
    void (*breakIt)(const fs::path& folder, sqlite3*& holder);
    void (*mend)(const fs::path& folder, sqlite3*& holder);
};

fs::path historyFile(const fs::path& folder)
{
    return folder / "history.sqlite";
}

// A file system of 1 MB that the test fills up; the history lies on it through a symbolic link, and
// SQLite keeps its journal beside the file the link names.
fs::path tinyDisk(const fs::path& folder)
{
    return folder / "tiny";
}

void fillUp(const fs::path& folder)
{
    std::ofstream filler(tinyDisk(folder) / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        filler.flush();
    }
}

const HistoryFault kFaults[] = {
    {"Locked",
     [](const fs::path& folder, sqlite3*& holder) {
         ASSERT_EQ(sqlite3_open(historyFile(folder).c_str(), &holder), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
     },
     [](const fs::path&, sqlite3*& holder) {
         sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
         sqlite3_close(holder);
         holder = nullptr;
     }},
    {"FullDisk", [](const fs::path& folder, sqlite3*&) { fillUp(folder); },
     [](const fs::path& folder, sqlite3*&) { fs::remove(tinyDisk(folder) / "filler"); }},
    {"FolderInItsPlace",
     [](const fs::path& folder, sqlite3*&) {
         fs::remove(historyFile(folder));
         fs::create_directory(historyFile(folder));
     },
     [](const fs::path& folder, sqlite3*&) { fs::remove(historyFile(folder)); }},
};

class HistoryFaultTest : public HistoryRunsTest, public ::testing::WithParamInterface<HistoryFault>
{
protected:
    void SetUp() override
    {
        m_earlierLines = 40;
        ASSERT_NO_FATAL_FAILURE(createProgramFolder("tg-historyfault"));
        ASSERT_NO_FATAL_FAILURE(createHost(m_folder / "export", 400, 40));
        if (std::string(GetParam().name) == "FullDisk") {
            if (::geteuid() != 0) {
                GTEST_SKIP() << "A full disk is a tmpfs of 1 MB, and only root can mount one";
            }
            fs::create_directory(tinyDisk(m_folder));
            const std::string mount = "mount -t tmpfs -o size=1m tmpfs " + tinyDisk(m_folder).string();
            if (std::system(mount.c_str()) != 0) {
                GTEST_SKIP() << "No tmpfs could be mounted here";
            }
            m_mounted = true;
            fs::create_symlink(tinyDisk(m_folder) / "history.sqlite", historyFile(m_folder));
        }
    }
    void TearDown() override
    {
        if (m_holder != nullptr) {
            sqlite3_close(m_holder);
        }
        if (m_mounted) {
            std::system(("umount " + tinyDisk(m_folder).string()).c_str());
        }
        HistoryRunsTest::TearDown();
    }

    sqlite3* m_holder = nullptr;
    bool m_mounted = false;
};

TEST_P(HistoryFaultTest, ExportGoesOnAndEveryRunSaysSoUntilItWorks)
{
    const HistoryFault& fault = GetParam();
    std::mt19937 random(7);
    betweenRuns(1, random);
    ASSERT_EQ(cli({"export", "--all", "--append", "yes"}), 0);
    ASSERT_EQ(runs().size(), 1U);

    ASSERT_NO_FATAL_FAILURE(fault.breakIt(m_folder, m_holder));
    for (int round = 2; round <= 3; ++round) {
        betweenRuns(round, random);
        const auto [exitCode, errors] = cliWithErrors({"export", "--all", "--append", "yes"});
        EXPECT_EQ(exitCode, 0) << errors;
        EXPECT_NE(errors.find(kNotWritten), std::string::npos) << "round " << round << ": " << errors;
        ordersAfterStart();
    }

    fault.mend(m_folder, m_holder);
    betweenRuns(4, random);
    const auto [exitCode, errors] = cliWithErrors({"export", "--all", "--append", "yes"});
    EXPECT_EQ(exitCode, 0) << errors;
    EXPECT_EQ(errors.find(kNotWritten), std::string::npos) << errors;
    ordersAfterStart();
    const std::vector<HistoryRun> after = runs();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().outcome, "complete");
    ASSERT_EQ(after.back().files.size(), 1U);
    EXPECT_EQ(after.back().files.front().sha256, common::sha256HexOfFile(exportFile()));
}

TEST_F(HistoryRunsTest, DamagedHistoryIsSetAsideAndTheExportGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(createProgramFolder("tg-historydamaged"));
    ASSERT_NO_FATAL_FAILURE(createHost(m_folder / "export", 400, 40));
    const std::string damaged(8192, '?');
    std::ofstream(m_folder / "history.sqlite", std::ios::binary) << damaged;
    std::mt19937 random(7);
    for (int round = 1; round <= 2; ++round) {
        betweenRuns(round, random);
        const auto [exitCode, errors] = cliWithErrors({"export", "--all", "--append", "yes"});
        EXPECT_EQ(exitCode, 0) << errors;
        EXPECT_EQ(errors.find("was set aside as history.damaged-") != std::string::npos, round == 1)
            << "round " << round << ": " << errors;
        EXPECT_EQ(errors.find(kNotWritten), std::string::npos) << errors;
        ordersAfterStart();
    }
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        if (entry.path().filename().string().rfind("history.damaged-", 0) == 0) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(testsupport::readBytes(aside.front()), damaged);
    EXPECT_EQ(runs().size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Faults, HistoryFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<HistoryFault>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
