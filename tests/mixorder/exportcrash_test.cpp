// The export's promise under a killed process and under two runs at once: every order marked on the
// host is in the export file exactly once, and every line of the earlier file is still there.
// The real mixorder-cli is started on a demo host and killed (SIGKILL) at random points of its run,
// which includes the read-back of the earlier file that "--append yes" answers. Repete writes one file;
// WEM writes the batching file and the formulas file together, and every formula a batching line names
// must be in the formulas file.
#include "common/core/date.h"
#include "common/core/textfile.h"
#include "mixorder/core/appenddata.h"
#include "mixorder/core/exportfiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEarlierLines = 120000; // about 4 MB carried over by every run
constexpr int kFreshOrdersPerRound = 150;
constexpr long long kRoundOffset = 200000;

class ExportCrashTest : public ::testing::Test
{
protected:
    // The mixer type's settings and earlier files; the promise checked on the files.
    virtual std::string settings() const
    {
        return "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=0\r\nExportFile=FeedOrd.csv\r\n";
    }
    virtual void writeEarlierFiles()
    {
        std::ofstream earlier(m_folder / "FeedOrd.csv", std::ios::binary);
        for (int i = 0; i < kEarlierLines; ++i) {
            earlier << "EARLIER," << i << ",LINE OF A FILE THE MIXER HAS NOT TAKEN YET\r\n";
        }
    }
    virtual int checkFiles() { return checkFeedOrderFile(); }
    // Before each round: what the host does between runs.
    virtual void betweenRuns(int round, std::mt19937&) { addFreshOrders(round); }

    void SetUp() override
    {
        char pattern[] = "/tmp/tg-exportcrash-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        const common::Date today = common::Date::today();
        ASSERT_EQ(
            cli({"demo-host", "--orders", "2000", "--lines-per-order", "5", "--seed", "11", "--today", today.toIso()}),
            0);
        std::ofstream(m_folder / "Mixorder.INI", std::ios::binary) << settings();
        ASSERT_EQ(sqlite3_open((m_folder / "demohost" / "COYDATA.sqlite").c_str(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 10000);
        // An order of load 0 is marked with 0 and so stays open by design; give every order a load.
        exec("UPDATE UFHFTRN SET HFLDSZ = 1 WHERE HFLDSZ = 0");
        exec("CREATE TABLE TPL_H AS SELECT * FROM UFHFTRN WHERE HFSIWT = 0 AND HFPCOD = ' ' ORDER BY HFINV LIMIT " +
             std::to_string(kFreshOrdersPerRound));
        exec("CREATE TABLE TPL_D AS SELECT d.* FROM UFTRAN1 d JOIN TPL_H h ON h.HFCNO = d.DFCNO AND h.HFINV = d.DFINV "
             "AND h.HFLC = d.DFLC AND h.HFDATE = d.DFDATE");
        for (const long long invoice : invoices("SELECT HFINV FROM UFHFTRN WHERE HFSIWT <> 0")) {
            m_markedBefore.insert(invoice);
        }
        writeEarlierFiles();
    }

    void TearDown() override
    {
        sqlite3_close(m_db);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    void exec(const std::string& sql)
    {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    }

    std::vector<long long> invoices(const std::string& sql)
    {
        std::vector<long long> result;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            result.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
        return result;
    }

    // Open orders with invoice numbers no run has seen, so that every round has orders to export.
    void addFreshOrders(int round)
    {
        const std::string offset = std::to_string(kRoundOffset * round);
        exec("CREATE TEMP TABLE H AS SELECT * FROM TPL_H; UPDATE H SET HFINV = HFINV + " + offset +
             "; INSERT INTO UFHFTRN SELECT * FROM H; DROP TABLE H;"
             "CREATE TEMP TABLE D AS SELECT * FROM TPL_D; UPDATE D SET DFINV = DFINV + " +
             offset + "; INSERT INTO UFTRAN1 SELECT * FROM D; DROP TABLE D;");
    }

    pid_t start(const std::vector<std::string>& arguments)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(m_folder.c_str()) != 0) {
                ::_exit(127);
            }
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string program = std::string(TG_BINARY_DIR) + "/bin/mixorder-cli";
            std::vector<std::string> all{program, "--dir", "."};
            all.insert(all.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& argument : all) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    static int wait(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    int cli(const std::vector<std::string>& arguments) { return wait(start(arguments)); }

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
        EXPECT_EQ(cli({"orders"}), 0); // a start of the program, which finishes an interrupted run
        return checkFiles();
    }

    // No ".TMP", working or journal file is left beside the files of a set (main file first).
    static int leftovers(const std::vector<fs::path>& files)
    {
        int found = 0;
        for (const fs::path& file : files) {
            const auto names = mixorder::exportFileNames(file);
            std::vector<fs::path> left{names.setAside, names.working};
            if (file == files.front()) {
                left.push_back(mixorder::exportJournalFile(file));
            }
            for (const fs::path& leftover : left) {
                if (fs::exists(leftover)) {
                    ADD_FAILURE() << leftover << " is left after the start";
                    ++found;
                }
            }
        }
        return found;
    }

    // The orders marked on the host since the test began.
    std::set<long long> markedSinceStart()
    {
        std::set<long long> marked;
        for (const long long invoice : invoices("SELECT HFINV FROM UFHFTRN WHERE HFSIWT <> 0")) {
            if (!m_markedBefore.count(invoice)) {
                marked.insert(invoice);
            }
        }
        return marked;
    }

    // Every order marked on the host is in the file exactly once, and every order in the file is marked
    // (`mayBeOpen`: orders reopened on the host, whose earlier line may stand until a run writes them anew).
    int checkOrders(const std::map<long long, int>& inFile, const std::set<long long>& mayBeOpen = {})
    {
        int found = 0;
        const std::set<long long> marked = markedSinceStart();
        for (const auto& [invoice, count] : inFile) {
            if (count != 1 || (!marked.count(invoice) && !mayBeOpen.count(invoice))) {
                ADD_FAILURE() << "order " << invoice << " is in the file " << count << " times, "
                              << (marked.count(invoice) ? "marked" : "not marked");
                ++found;
            }
        }
        for (const long long invoice : marked) {
            if (!inFile.count(invoice)) {
                ADD_FAILURE() << "order " << invoice << " is marked on the host but in no export file";
                ++found;
            }
        }
        m_ordersInFile = static_cast<int>(inFile.size());
        return found;
    }

    int checkFeedOrderFile()
    {
        const fs::path file = m_folder / "FeedOrd.csv";
        int found = leftovers({file});
        const std::vector<std::string> lines = common::readTextFile(file);
        for (int i = 0; i < kEarlierLines; ++i) {
            if (i >= static_cast<int>(lines.size()) ||
                lines[static_cast<std::size_t>(i)].rfind("EARLIER," + std::to_string(i) + ",", 0) != 0) {
                ADD_FAILURE() << "line " << i << " of the earlier file is lost";
                return found + 1;
            }
        }
        std::map<long long, int> inFile;
        for (std::size_t i = kEarlierLines; i < lines.size(); ++i) {
            if (lines[i].rfind("100,", 0) == 0) {
                const auto third = lines[i].find(',', 4) + 1;
                const std::string key = lines[i].substr(third, lines[i].find(',', third) - third);
                ++inFile[std::stoll(key.substr(key.size() - 7))];
            }
        }
        return found + checkOrders(inFile);
    }

    // Runs killed at random points, then a run to the end; every round checked. Prints what happened.
    void killedRounds(const char* label, int defaultRounds, std::uint32_t seed)
    {
        const char* setting = std::getenv("TG_CRASH_ROUNDS");
        const int rounds = setting ? std::atoi(setting) : defaultRounds;
        std::mt19937 random(seed);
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
        EXPECT_GT(killed, rounds / 3);
    }

    fs::path m_folder;
    sqlite3* m_db = nullptr;
    std::set<long long> m_markedBefore;
    int m_ordersInFile = 0;
};

// The WEM pair: an earlier batching file whose lines name formulas of an earlier formulas file, both
// carried by every run; between runs a few exported orders are opened again on the host, so that
// the read-back selects them again and the run writes them anew in place of their earlier lines.
class WemExportCrashTest : public ExportCrashTest
{
protected:
    static constexpr int kEarlierBatchingLines = 25000; // about 2 MB
    static constexpr int kEarlierFormulaLines = 3000;
    static constexpr int kReopenedPerRound = 3;

    std::string settings() const override
    {
        return "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=1\r\nBatchSize=4000\r\nDftLoc=0\r\n"
               "ExportFile=wem\r\n";
    }

    // Orders the host does not have (invoices from 9000000, ordered 01/02/2019), so they stay as they are.
    static std::string earlierBatchingLine(int i)
    {
        const std::string invoice = std::to_string(9000000 + i);
        return "\"190102" + invoice + "\",\"EARLIER FORMULA " + std::to_string(i % kEarlierFormulaLines) +
               "\",\"8000.0000\",\"01/03/19\",\"\",\"" + invoice + "-P1-MIX WELL\",\"\",\"\"";
    }
    static std::string earlierFormulaLine(int i)
    {
        return "\"EARLIER FORMULA " + std::to_string(i) +
               "\",\"EARLIER RATION, PELLETED\",\"\",\"12/28/18\",\"CORN\",\"" + std::to_string(1000 + i) +
               ".0000\",\"HA \",\"SBM48\",\"500.0000\",\"P HA\",\"\",\"4000\",\"CAP\"";
    }

    fs::path batchingFile() const { return m_folder / "wem" / "BatchingOrders-ToWEM.csv"; }
    fs::path formulasFile() const { return m_folder / "wem" / "FormulasActive-ToWEM.csv"; }

    void writeEarlierFiles() override
    {
        fs::create_directories(m_folder / "wem");
        std::ofstream batching(batchingFile(), std::ios::binary);
        for (int i = 0; i < kEarlierBatchingLines; ++i) {
            batching << earlierBatchingLine(i) << "\r\n";
        }
        std::ofstream formulas(formulasFile(), std::ios::binary);
        for (int i = 0; i < kEarlierFormulaLines; ++i) {
            formulas << earlierFormulaLine(i) << "\r\n";
        }
    }

    void betweenRuns(int round, std::mt19937& random) override
    {
        addFreshOrders(round);
        const std::set<long long> marked = markedSinceStart();
        std::vector<long long> candidates(marked.begin(), marked.end());
        std::shuffle(candidates.begin(), candidates.end(), random);
        candidates.resize(std::min<std::size_t>(candidates.size(), kReopenedPerRound));
        for (const long long invoice : candidates) {
            exec("UPDATE UFHFTRN SET HFSIWT = 0 WHERE HFINV = " + std::to_string(invoice));
            m_reopened.insert(invoice);
        }
    }

    static std::string unquoted(const std::string& field)
    {
        std::string text;
        std::remove_copy(field.begin(), field.end(), std::back_inserter(text), '"');
        return text;
    }

    int checkFiles() override
    {
        int found = leftovers({batchingFile(), formulasFile()});

        const std::vector<std::string> formulas = common::readTextFile(formulasFile());
        for (int i = 0; i < kEarlierFormulaLines; ++i) {
            if (i >= static_cast<int>(formulas.size()) ||
                formulas[static_cast<std::size_t>(i)] != earlierFormulaLine(i)) {
                ADD_FAILURE() << "line " << i << " of the earlier formulas file is lost";
                return found + 1;
            }
        }
        std::map<std::string, int> formulaNames;
        for (const std::string& line : formulas) {
            const std::vector<std::string> fields = mixorder::SplitQuotedFields(line);
            if (fields.size() < 4) {
                ADD_FAILURE() << "the formula line \"" << line << "\" is not whole";
                ++found;
                continue;
            }
            if (++formulaNames[unquoted(fields[0])] == 2) {
                ADD_FAILURE() << "the formula " << fields[0] << " has two lines in the formulas file";
                ++found;
            }
        }

        const std::vector<std::string> batching = common::readTextFile(batchingFile());
        for (int i = 0; i < kEarlierBatchingLines; ++i) {
            if (i >= static_cast<int>(batching.size()) ||
                batching[static_cast<std::size_t>(i)] != earlierBatchingLine(i)) {
                ADD_FAILURE() << "line " << i << " of the earlier batching file is lost";
                return found + 1;
            }
        }
        std::map<long long, int> inFile;
        for (std::size_t i = kEarlierBatchingLines; i < batching.size(); ++i) {
            const std::vector<std::string> fields = mixorder::SplitQuotedFields(batching[i]);
            if (fields.size() != 8) {
                ADD_FAILURE() << "the batching line \"" << batching[i] << "\" is not whole";
                ++found;
                continue;
            }
            ++inFile[std::stoll(unquoted(fields[0]).substr(6))]; // yymmdd, then the invoice
            if (!formulaNames.count(unquoted(fields[1]))) {
                ADD_FAILURE() << "the batching line \"" << batching[i] << "\" names a formula the formulas file lacks";
                ++found;
            }
        }
        return found + checkOrders(inFile, m_reopened);
    }

    std::set<long long> m_reopened;
};

TEST_F(ExportCrashTest, KilledAtAnyPointLosesNoOrderAndNoEarlierLine)
{
    killedRounds("Repete", 24, 20261214);
}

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
