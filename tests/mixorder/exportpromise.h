#pragma once

// The export's promise, checked on the files of real mixorder-cli runs against the demo host: every
// order marked on the host is in the export files exactly once, every line of the earlier files is still
// in place, and every formula a WEM batching line names is in the formulas file. For the tests that cut
// runs off (a killed process, a power cut) and check what the next start of the program makes of it.
#include "common/core/date.h"
#include "common/core/textfile.h"
#include "mixorder/core/appenddata.h"
#include "mixorder/core/exportfiles.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace exportpromise {

namespace fs = std::filesystem;

// What the checks found wrong, counted by kind, with the first few cases of each kind.
class Findings final
{
public:
    void add(const std::string& kind, const std::string& example)
    {
        Kind& found = m_kinds[kind];
        ++found.count;
        if (found.examples.size() < 3) {
            found.examples.push_back(example);
        }
    }
    int total() const
    {
        int sum = 0;
        for (const auto& [kind, found] : m_kinds) {
            sum += found.count;
        }
        return sum;
    }
    std::map<std::string, int> counts() const
    {
        std::map<std::string, int> result;
        for (const auto& [kind, found] : m_kinds) {
            result[kind] = found.count;
        }
        return result;
    }
    // One line per kind: how many, and the first cases.
    std::string summary() const
    {
        std::string text;
        for (const auto& [kind, found] : m_kinds) {
            text += "  " + std::to_string(found.count) + " " + kind + ", first:";
            for (const std::string& example : found.examples) {
                text += "\n    " + example;
            }
            text += "\n";
        }
        return text;
    }

private:
    struct Kind
    {
        int count = 0;
        std::vector<std::string> examples;
    };
    std::map<std::string, Kind> m_kinds;
};

inline std::optional<long long> invoiceAtEnd(const std::string& text)
{
    if (text.size() < 7 || text.find_first_not_of("0123456789", text.size() - 7) != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text.substr(text.size() - 7));
}

inline std::string unquoted(const std::string& field)
{
    std::string text;
    std::remove_copy(field.begin(), field.end(), std::back_inserter(text), '"');
    return text;
}

// The lines of an export file; a file that is not there holds none.
inline std::vector<std::string> exportLines(const fs::path& file, Findings& findings)
{
    if (!fs::exists(file)) {
        findings.add("export files missing", file.string());
        return {};
    }
    return common::readTextFile(file);
}

// No ".TMP", working or journal file is left beside the files of a set (main file first) once a start of
// the program has put them in order.
inline void checkNothingLeftBeside(const std::vector<fs::path>& files, Findings& findings)
{
    for (const fs::path& file : files) {
        const auto names = mixorder::exportFileNames(file);
        std::vector<fs::path> left{names.setAside, names.working};
        if (file == files.front()) {
            left.push_back(mixorder::exportJournalFile(file));
        }
        for (const fs::path& leftover : left) {
            if (fs::exists(leftover)) {
                findings.add("files left after the start", leftover.string());
            }
        }
    }
}

// The files of one mixer type: its settings, the earlier files every run carries over, and what the
// files hold.
class MixerFiles
{
public:
    virtual ~MixerFiles() = default;
    // Mixorder.INI.
    virtual std::string settings() const = 0;
    virtual void writeEarlierFiles() const = 0;
    // The orders in the files (invoice and how often), once a start of the program has put the files in
    // order; the earlier lines, whole lines, formulas and left-over files are checked on the way.
    virtual std::map<long long, int> ordersAfterStart(Findings& findings) const = 0;
    // What a mixer could take from the folder as it stands before any start.
    virtual void checkBeforeStart(Findings&) const {}
};

// Repete: the SABRE feed order file, after lines of an earlier file that the mixer has not taken yet.
class RepeteFiles final : public MixerFiles
{
public:
    RepeteFiles(fs::path file, int earlierLines) : m_file(std::move(file)), m_earlierLines(earlierLines) {}

    std::string settings() const override
    {
        return "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=0\r\nExportFile=" +
               m_file.string() + "\r\n";
    }

    void writeEarlierFiles() const override
    {
        fs::create_directories(m_file.parent_path());
        std::ofstream earlier(m_file, std::ios::binary);
        for (int i = 0; i < m_earlierLines; ++i) {
            earlier << "EARLIER," << i << ",LINE OF A FILE THE MIXER HAS NOT TAKEN YET\r\n";
        }
    }

    std::map<long long, int> ordersAfterStart(Findings& findings) const override
    {
        checkNothingLeftBeside({m_file}, findings);
        const std::vector<std::string> lines = exportLines(m_file, findings);
        for (int i = 0; i < m_earlierLines; ++i) {
            if (i >= static_cast<int>(lines.size()) ||
                lines[static_cast<std::size_t>(i)].rfind("EARLIER," + std::to_string(i) + ",", 0) != 0) {
                findings.add("earlier lines lost", "line " + std::to_string(i) + " of the earlier file");
            }
        }
        std::map<long long, int> inFile;
        for (const std::string& line : lines) {
            if (line.rfind("100,", 0) != 0) {
                continue;
            }
            // Field 3: the location and the 7-digit invoice.
            const auto third = line.find(',', 4);
            const auto end = third == std::string::npos ? third : line.find(',', third + 1);
            const auto invoice =
                end == std::string::npos ? std::nullopt : invoiceAtEnd(line.substr(third + 1, end - third - 1));
            if (!invoice) {
                findings.add("lines not whole", line);
                continue;
            }
            ++inFile[*invoice];
        }
        return inFile;
    }

private:
    fs::path m_file;
    int m_earlierLines;
};

// WEM: an earlier batching file whose lines name formulas of an earlier formulas file, both carried by
// every run.
class WemFiles final : public MixerFiles
{
public:
    WemFiles(fs::path folder, int earlierBatchingLines, int earlierFormulaLines)
        : m_folder(std::move(folder)), m_earlierBatchingLines(earlierBatchingLines),
          m_earlierFormulaLines(earlierFormulaLines)
    {}

    fs::path batchingFile() const { return m_folder / "BatchingOrders-ToWEM.csv"; }
    fs::path formulasFile() const { return m_folder / "FormulasActive-ToWEM.csv"; }

    std::string settings() const override
    {
        return "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=1\r\nBatchSize=4000\r\nDftLoc=0\r\nExportFile=" +
               m_folder.string() + "\r\n";
    }

    void writeEarlierFiles() const override
    {
        fs::create_directories(m_folder);
        std::ofstream batching(batchingFile(), std::ios::binary);
        for (int i = 0; i < m_earlierBatchingLines; ++i) {
            batching << earlierBatchingLine(i) << "\r\n";
        }
        std::ofstream formulas(formulasFile(), std::ios::binary);
        for (int i = 0; i < m_earlierFormulaLines; ++i) {
            formulas << earlierFormulaLine(i) << "\r\n";
        }
    }

    std::map<long long, int> ordersAfterStart(Findings& findings) const override
    {
        checkNothingLeftBeside({batchingFile(), formulasFile()}, findings);

        const std::vector<std::string> formulas = exportLines(formulasFile(), findings);
        for (int i = 0; i < m_earlierFormulaLines; ++i) {
            if (i >= static_cast<int>(formulas.size()) ||
                formulas[static_cast<std::size_t>(i)] != earlierFormulaLine(i)) {
                findings.add("earlier formula lines lost",
                             "line " + std::to_string(i) + " of the earlier formulas file");
            }
        }
        std::map<std::string, int> formulaNames;
        for (const std::string& line : formulas) {
            const std::vector<std::string> fields = mixorder::SplitQuotedFields(line);
            if (fields.size() < 4) {
                findings.add("lines not whole", line);
                continue;
            }
            if (++formulaNames[unquoted(fields[0])] == 2) {
                findings.add("formulas with two lines in the formulas file", fields[0]);
            }
        }

        const std::vector<std::string> batching = exportLines(batchingFile(), findings);
        for (int i = 0; i < m_earlierBatchingLines; ++i) {
            if (i >= static_cast<int>(batching.size()) ||
                batching[static_cast<std::size_t>(i)] != earlierBatchingLine(i)) {
                findings.add("earlier batching lines lost",
                             "line " + std::to_string(i) + " of the earlier batching file");
            }
        }
        std::map<long long, int> inFile;
        for (const std::string& line : batching) {
            const std::vector<std::string> fields = mixorder::SplitQuotedFields(line);
            if (fields.size() == 8 && unquoted(fields[1]).rfind("EARLIER FORMULA ", 0) == 0) {
                continue; // an earlier line, checked in place above
            }
            const auto invoice = fields.size() == 8 ? invoiceAtEnd(unquoted(fields[0])) : std::nullopt;
            if (!invoice) {
                findings.add("lines not whole", line);
                continue;
            }
            ++inFile[*invoice]; // yymmdd, then the invoice
            if (!formulaNames.count(unquoted(fields[1]))) {
                findings.add("batching lines naming a formula the formulas file lacks", line);
            }
        }
        return inFile;
    }

    // A batching file under its final name never stands without the formulas it names: the mixer may
    // take it at any moment.
    void checkBeforeStart(Findings& findings) const override
    {
        if (!fs::exists(batchingFile())) {
            return;
        }
        std::set<std::string> formulaNames;
        if (fs::exists(formulasFile())) {
            for (const std::string& line : common::readTextFile(formulasFile())) {
                const std::vector<std::string> fields = mixorder::SplitQuotedFields(line);
                if (!fields.empty()) {
                    formulaNames.insert(unquoted(fields[0]));
                }
            }
        }
        for (const std::string& line : common::readTextFile(batchingFile())) {
            const std::vector<std::string> fields = mixorder::SplitQuotedFields(line);
            if (fields.size() >= 2 && !formulaNames.count(unquoted(fields[1]))) {
                findings.add("batching lines under the final name before the start, naming a formula no formulas "
                             "file under its final name holds",
                             line + (fs::exists(formulasFile()) ? "" : " (no formulas file)"));
            }
        }
    }

private:
    // Orders the host does not have (invoices from 9000000, ordered 01/02/2019), so they stay as they are.
    std::string earlierBatchingLine(int i) const
    {
        const std::string invoice = std::to_string(9000000 + i);
        return "\"190102" + invoice + "\",\"EARLIER FORMULA " + std::to_string(i % m_earlierFormulaLines) +
               "\",\"8000.0000\",\"01/03/19\",\"\",\"" + invoice + "-P1-MIX WELL\",\"\",\"\"";
    }
    static std::string earlierFormulaLine(int i)
    {
        return "\"EARLIER FORMULA " + std::to_string(i) +
               "\",\"EARLIER RATION, PELLETED\",\"\",\"12/28/18\",\"CORN\",\"" + std::to_string(1000 + i) +
               ".0000\",\"HA \",\"SBM48\",\"500.0000\",\"P HA\",\"\",\"4000\",\"CAP\"";
    }

    fs::path m_folder;
    int m_earlierBatchingLines;
    int m_earlierFormulaLines;
};

// A program folder with the demo host and Mixorder.INI, mixorder-cli started in it, and the host's
// orders: fresh ones added between runs, some opened again, and those marked since the test began.
class DemoHostTest : public ::testing::Test
{
protected:
    // The invoices of the orders added by the test begin here, above every invoice of the demo host and
    // (for thousands of rounds) below those of the earlier WEM lines.
    static constexpr long long kFreshInvoices = 200000;

    // How many rounds a test runs: `variable` of the environment when it is set (a longer pass by hand,
    // a shorter one in CI), else `defaultRounds`.
    static int roundsToRun(const char* variable, int defaultRounds)
    {
        const char* setting = std::getenv(variable);
        return setting ? std::atoi(setting) : defaultRounds;
    }

    // `tag` names the folder under the temporary folder.
    void createProgramFolder(const std::string& tag)
    {
        m_home = std::make_unique<testsupport::TempFolder>(tag);
        m_folder = m_home->path();
    }

    // The mixer type's files in the export folder.
    virtual std::unique_ptr<MixerFiles> files(const fs::path& exportFolder) const = 0;
    // Before each round: what the host does between runs.
    virtual void betweenRuns(int round, std::mt19937& random) = 0;

    // The mixer type's files in `exportFolder` with their earlier lines, and a demo host of `orders` orders
    // for them, of which `freshOrdersPerRound` open ones are copied by addFreshOrders.
    void createHost(const fs::path& exportFolder, int orders, int freshOrdersPerRound)
    {
        m_files = files(exportFolder);
        const common::Date today = common::Date::today();
        ASSERT_EQ(cli({"demo-host", "--orders", std::to_string(orders), "--lines-per-order", "5", "--seed", "11",
                       "--today", today.toIso()}),
                  0);
        std::ofstream(m_folder / "Mixorder.INI", std::ios::binary) << m_files->settings();
        ASSERT_EQ(sqlite3_open((m_folder / "demohost" / "COYDATA.sqlite").c_str(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 10000);
        // An order of load 0 is marked with 0 and so stays open by design; give every order a load.
        exec("UPDATE UFHFTRN SET HFLDSZ = 1 WHERE HFLDSZ = 0");
        m_freshOrdersPerRound = freshOrdersPerRound;
        exec("CREATE TABLE TPL_H AS SELECT * FROM UFHFTRN WHERE HFSIWT = 0 AND HFPCOD = ' ' ORDER BY HFINV LIMIT " +
             std::to_string(freshOrdersPerRound));
        exec("CREATE TABLE TPL_D AS SELECT d.* FROM UFTRAN1 d JOIN TPL_H h ON h.HFCNO = d.DFCNO AND h.HFINV = d.DFINV "
             "AND h.HFLC = d.DFLC AND h.HFDATE = d.DFDATE");
        forgetMarked();
        m_files->writeEarlierFiles();
    }

    void TearDown() override
    {
        sqlite3_close(m_db);
        m_db = nullptr;
        m_home.reset();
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
        // Each copy of the template gets invoices of its own: the first of the round, plus its rank there.
        const std::string first =
            std::to_string(kFreshInvoices + static_cast<long long>(round) * m_freshOrdersPerRound);
        exec("CREATE TEMP TABLE H AS SELECT * FROM TPL_H; UPDATE H SET HFINV = " + first +
             " + (SELECT COUNT(*) FROM TPL_H t WHERE t.HFINV < H.HFINV); INSERT INTO UFHFTRN SELECT * FROM H;"
             "DROP TABLE H; CREATE TEMP TABLE D AS SELECT * FROM TPL_D; UPDATE D SET DFINV = " +
             first +
             " + (SELECT COUNT(*) FROM TPL_H t WHERE t.HFINV < D.DFINV); INSERT INTO UFTRAN1 SELECT * FROM D;"
             "DROP TABLE D;");
    }

    // Opens a few exported orders again on the host, so that the read-back selects them again and the
    // run writes them anew in place of their earlier lines.
    void reopenMarked(int count, std::mt19937& random)
    {
        const std::set<long long> marked = markedSinceStart();
        std::vector<long long> candidates(marked.begin(), marked.end());
        std::shuffle(candidates.begin(), candidates.end(), random);
        candidates.resize(std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(count)));
        for (const long long invoice : candidates) {
            exec("UPDATE UFHFTRN SET HFSIWT = 0 WHERE HFINV = " + std::to_string(invoice));
            m_reopened.insert(invoice);
        }
    }

    // From now on only orders marked later count: the orders marked so far are left out of the checks.
    void forgetMarked()
    {
        m_markedBefore.clear();
        m_reopened.clear();
        for (const long long invoice : invoices("SELECT HFINV FROM UFHFTRN WHERE HFSIWT <> 0")) {
            m_markedBefore.insert(invoice);
        }
    }

    // mixorder-cli in the program folder; its standard error goes to `errors` when given.
    pid_t start(const std::vector<std::string>& arguments, const fs::path& errors = {})
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(m_folder.c_str()) != 0) {
                ::_exit(127);
            }
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(errors.empty() ? null : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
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

    // The exit code and what the run wrote on standard error.
    std::pair<int, std::string> cliWithErrors(const std::vector<std::string>& arguments)
    {
        const fs::path errors = m_folder / "stderr.txt";
        const int exitCode = wait(start(arguments, errors));
        return {exitCode, testsupport::readBytes(errors)};
    }

    // The orders marked on the host since the test began (or since forgetMarked).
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

    // Every order marked on the host is in the files exactly once, and every order in the files is marked
    // or was opened again on the host (its earlier line may stand until a run writes it anew).
    void checkOrders(const std::map<long long, int>& inFiles, Findings& findings)
    {
        const std::set<long long> marked = markedSinceStart();
        for (const auto& [invoice, count] : inFiles) {
            if (count != 1) {
                findings.add("orders in the files more than once",
                             std::to_string(invoice) + ", " + std::to_string(count) + " times");
            } else if (!marked.count(invoice) && !m_reopened.count(invoice)) {
                findings.add("orders in the files that are not marked on the host", std::to_string(invoice));
            }
        }
        for (const long long invoice : marked) {
            if (!inFiles.count(invoice)) {
                findings.add("orders marked on the host that are in no export file", std::to_string(invoice));
            }
        }
    }

    std::unique_ptr<testsupport::TempFolder> m_home;
    fs::path m_folder;
    std::unique_ptr<MixerFiles> m_files;
    sqlite3* m_db = nullptr;
    std::set<long long> m_markedBefore;
    std::set<long long> m_reopened;
    int m_freshOrdersPerRound = 0;
};

// The WEM pair in the rounds of `Rounds`, with earlier files of these sizes carried by every run; between
// runs a few exported orders are opened again on the host, so that the read-back selects them again and
// the run writes them anew in place of their earlier lines.
template <class Rounds, int kEarlierBatchingLines, int kEarlierFormulaLines> class WemRounds : public Rounds
{
protected:
    static constexpr int kReopenedPerRound = 3;

    std::unique_ptr<MixerFiles> files(const fs::path& exportFolder) const override
    {
        return std::make_unique<WemFiles>(exportFolder, kEarlierBatchingLines, kEarlierFormulaLines);
    }

    void betweenRuns(int round, std::mt19937& random) override
    {
        Rounds::betweenRuns(round, random);
        this->reopenMarked(kReopenedPerRound, random);
    }
};

} // namespace exportpromise
