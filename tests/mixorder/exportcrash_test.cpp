// The export's promise under a killed process and under two runs at once: every order marked on the
// host is in the export file exactly once, and every line of the earlier file is still there.
// The real mixorder-cli is started on a demo host and killed (SIGKILL) at random points of its run,
// which includes the read-back of the earlier file that "--append yes" answers. Repete writes one file;
// WEM writes the batching file and the formulas file together, and every formula a batching line names
// must be in the formulas file.
#include "exportpromise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using exportpromise::Findings;

constexpr int kEarlierLines = 120000; // about 4 MB carried over by every run
constexpr int kFreshOrdersPerRound = 150;

class ExportCrashTest : public exportpromise::DemoHostTest
{
protected:
    // The mixer type's files in the export folder.
    std::unique_ptr<exportpromise::MixerFiles> files(const fs::path& exportFolder) const override
    {
        return std::make_unique<exportpromise::RepeteFiles>(exportFolder / "FeedOrd.csv", kEarlierLines);
    }
    void betweenRuns(int round, std::mt19937&) override { addFreshOrders(round); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createProgramFolder("tg-exportcrash"));
        ASSERT_NO_FATAL_FAILURE(createHost(m_folder / "export", 2000, kFreshOrdersPerRound));
    }

    // Starts an export and kills it after `delay` unless it has ended by then. True when it was killed;
    // otherwise `took` says how long the run took.
    bool exportKilledAfter(std::chrono::microseconds delay, std::chrono::microseconds& took)
    {
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = start({"export", "--all", "--append", "yes"});
        const auto deadline = started + delay;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                took =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
                return false;
            }
            std::this_thread::sleep_for(200us);
        }
        ::kill(pid, SIGKILL);
        wait(pid);
        return true;
    }

    // The promise, checked on the files after the next start has put them in order. Returns the
    // number of violations and says what they are.
    int violations()
    {
        Findings findings;
        // What the mixer could take before the next start: no batching file naming a missing formula.
        m_files->checkBeforeStart(findings);
        EXPECT_EQ(cli({"orders"}), 0); // a start of the program, which finishes an interrupted run
        const std::map<long long, int> inFiles = m_files->ordersAfterStart(findings);
        checkOrders(inFiles, findings);
        m_ordersInFile = static_cast<int>(inFiles.size());
        if (findings.total() > 0) {
            ADD_FAILURE() << findings.summary();
        }
        return findings.total();
    }

    // Runs killed at random points, then a run to the end; every round checked. Prints what happened.
    void killedRounds(const char* label, int defaultRounds, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        const int rounds = roundsToRun("TG_CRASH_ROUNDS", defaultRounds);
        // Kill points spread over start-up, setting the earlier file aside and carrying it, the orders
        // and the renames at the end; a few runs are not killed at all. A run that ends on its own shows
        // how long a whole run takes on this machine, and the later kill points are drawn within that
        // time (the runs only grow longer), so a fast machine still kills most of them.
        int longest = 1500000;
        int killed = 0;
        int total = 0;
        for (int round = 1; round <= rounds; ++round) {
            betweenRuns(round, random);
            std::uniform_int_distribution<int> delayMicroseconds(50000, std::max(longest, 60000));
            std::chrono::microseconds took{};
            if (exportKilledAfter(std::chrono::microseconds(delayMicroseconds(random)), took)) {
                ++killed;
            } else {
                longest = std::min(longest, static_cast<int>(took.count()));
            }
            const int found = violations();
            total += found;
            if (found > 0) {
                ADD_FAILURE() << "round " << round;
                break;
            }
        }
        // A run to the end, with orders of its own: when the last round was not killed, nothing would be
        // left to export and the run would rightly end with "nothing was exported".
        betweenRuns(rounds + 1, random);
        EXPECT_EQ(cli({"export", "--all", "--append", "yes"}), 0);
        total += violations();
        std::cout << "[ crash    ] " << label << ": " << rounds << " runs, " << killed << " killed, " << m_ordersInFile
                  << " orders in the file, " << total << " violations\n";
        EXPECT_EQ(total, 0);
        if (rounds >= 10) { // a short pass (CI's runs at other instants) checks the promise only
            EXPECT_GT(killed, rounds / 3);
        }
    }

    int m_ordersInFile = 0;
};

TEST_F(ExportCrashTest, KilledAtAnyPointLosesNoOrderAndNoEarlierLine)
{
    killedRounds("Repete", 24, 20261214);
}

// The WEM pair: an earlier batching file (about 2 MB) whose lines name formulas of an earlier formulas file.
using WemExportCrashTest = exportpromise::WemRounds<ExportCrashTest, 25000, 3000>;

TEST_F(WemExportCrashTest, KilledAtAnyPointLosesNoOrderNoEarlierLineAndNoFormula)
{
    killedRounds("WEM", 14, 20261215);
}

TEST_F(ExportCrashTest, TwoRunsAtOnceLoseNothing)
{
    for (int round = 1; round <= 3; ++round) {
        addFreshOrders(round);
        const pid_t first = start({"export", "--all", "--append", "yes"});
        const pid_t second = start({"export", "--all", "--append", "yes"});
        const int a = wait(first);
        const int b = wait(second);
        EXPECT_TRUE(a == 0 || b == 0) << a << " " << b;
        EXPECT_EQ(violations(), 0) << "round " << round;
    }
}

} // namespace
