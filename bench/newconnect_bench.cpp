// Times newconnect on a large generated demo host against the time SQLite itself needs to read the
// same rows, and reports the memory the order-line copy holds per line.
//
//   newconnect_bench [--orders N] [--lines-per-order N] [--runs N] [--only sqlite|cursor|newconnect]
//
// Targets: newconnect at most 1.5 times SQLite's own read; at most 200 bytes per order line.
//
//   newconnect_bench --history [--orders N] [--lines-per-order N] [--closed-percent N] [--runs N] [--rounds N]
//
// The history case: a mill that keeps its closed orders in the same tables. Generates 100,000 orders
// of 20 lines (2,000,000 lines), 90 % of them closed, and a twin of the same open orders without any
// history, and measures newconnect on each in a process of its own (time, peak resident memory).
// Targets: at most 1.3 times the time and 1.3 times the memory of the twin.
#include "bench/benchsupport.h"
#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "mixorder/core/hostconnection.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The order lines of the open orders, as the program reads them.
constexpr const char* kLineSql =
    "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, DFTQTY, DFUPR, DFAMT, DFCODE, "
    "DFURAT, DFTRAN, DFMS05 FROM UFTRAN1 WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, HFLC, HFDATE "
    "FROM UFHFTRN WHERE HFPCOD = ' ') Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ";

// Keeps the reads of SQLite's own loop from being optimised away.
volatile std::size_t g_sink = 0;

// Takes its values as a copy, so sorting leaves the caller's list in run order. With an even count
// it returns the upper of the two middle values: of 4 sorted values the one at index 2, the third
// smallest. The list must hold at least one value, which is why the callers raise their run and
// round counts to 1 or more.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads every row and column of one statement the way a plain SQLite client would.
std::int64_t readAll(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            // SQLite types each value and not the column, so the storage class is asked for anew
            // in every row and the value is then fetched in that class, without a conversion.
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                // The low bit is enough: the sum only has to depend on the value so that the fetch
                // counts as used.
                bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, column) & 1);
                break;
            case SQLITE_FLOAT:
                bytes += sqlite3_column_double(statement, column) > 0 ? 1 : 0;
                break;
            case SQLITE_TEXT:
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                break;
            // NULL and BLOB values add nothing to the sum.
            default:
                break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    // Written out in full because C++20 deprecates compound assignment to a volatile variable.
    g_sink = g_sink + bytes;
    return rows;
}

// The baseline that the ratio in main divides by. Every call opens a connection of its own, so
// SQLite's page cache starts empty each time; opening and closing stay outside the clock, while
// preparing the statements is inside it.
double sqliteOwnRead(const fs::path& library)
{
    sqlite3* db = nullptr;
    // Read-only, and without the connection's mutex, since a single thread uses it.
    if (sqlite3_open_v2(library.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", library.c_str());
        std::exit(1);
    }
    const auto start = bench::Clock::now();
    // The statements must ask for the same columns and rows as the ones in cursorRead. If one side
    // changes alone, the two times no longer measure the same work.
    readAll(db, "SELECT CAST(C4LC AS INTEGER), C4NAME, C4ZS4E FROM U4CONST WHERE C4LC IN (SELECT VCLC FROM UFCONST)");
    readAll(db, "SELECT HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,HFMIXINS1,HFMIXINS2,HFMIXINS3,HFLC,HFDATE,"
                "HFADDR,HFFLOC,HFMXLC,HFDGID,HFDRUG,HFBHSZ,HFBLEND,HFUDT,HFUSID,HFSIWT,HFVER,HFBRILLDT,HFFLUSH,"
                "HFFLUSHQTY,HFIDAT,HFTIME,HFSPLT,HFPROJECT FROM UFHFTRN WHERE HFPCOD = ' '");
    readAll(db, kLineSql);
    const double seconds = bench::secondsSince(start);
    sqlite3_close(db);
    return seconds;
}

// Reads the same three queries through the demo host's cursor alone, to tell the cursor's share
// from the copies' share.
double cursorRead(const fs::path& folder)
{
    // As in sqliteOwnRead, the database is opened before the clock starts, so only the queries and
    // the reading are timed.
    host::DemoHostDatabase db(folder / "demohost");
    db.open({{"ROLE", "COYDATA"}});
    const auto start = bench::Clock::now();
    for (const char* sql :
         {"select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from U4CONST WHERE C4LC IN (SELECT VCLC FROM UFCONST)",
          "Select HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,HFMIXINS1,HFMIXINS2,HFMIXINS3,HFLC,HFDATE,HFADDR,"
          "HFFLOC,HFMXLC,HFDGID,HFDRUG,HFBHSZ,HFBLEND,HFUDT,HFUSID,HFSIWT,HFVER,HFBRILLDT,HFFLUSH,HFFLUSHQTY,HFIDAT,"
          "HFTIME,HFSPLT,HFPROJECT FROM UFHFTRN WHERE HFPCOD = ' '",
          kLineSql}) {
        auto cursor = db.query(sql);
        const auto& columns = cursor->columns();
        std::size_t sink = 0;
        while (cursor->next()) {
            for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
                // NULL is sorted out before the typed getters are reached; it adds nothing to the
                // sum, as in readAll.
                if (cursor->isNull(column)) {
                    continue;
                }
                // Here the type comes from the cursor's column description and holds for the whole
                // column, whereas readAll asks SQLite for the type of each single value.
                switch (columns[static_cast<std::size_t>(column)].type) {
                case host::ColumnType::Integer:
                    sink += static_cast<std::size_t>(cursor->integer(column));
                    break;
                case host::ColumnType::Decimal:
                case host::ColumnType::Float:
                    sink += cursor->number(column) > 0 ? 1 : 0;
                    break;
                case host::ColumnType::Date:
                    // One part of the date is enough to make use of the fetched value; the time
                    // below is treated the same way.
                    sink += static_cast<std::size_t>(cursor->date(column).day);
                    break;
                case host::ColumnType::Time:
                    sink += static_cast<std::size_t>(cursor->time(column).second);
                    break;
                default:
                    sink += cursor->text(column).size();
                    break;
                }
            }
        }
        g_sink = g_sink + sink;
    }
    return bench::secondsSince(start);
}

// The lambda keeps its own copy of the path, so the factory stays valid after the caller's path is
// gone. It ignores the name it is called with: every request gets a new database object on this
// folder's demo host.
mixorder::HostConnection::DatabaseFactory demoFactory(const fs::path& folder)
{
    return [folder](std::string_view) { return std::make_unique<host::DemoHostDatabase>(folder / "demohost"); };
}

// What one process measured of its start-up.
struct Startup
{
    double seconds = 0;     // newconnect, median of the runs
    long peakKilobytes = 0; // the process's peak resident memory
    // Sum of memoryUsage() over the four in-memory copies, taken after the last run.
    std::size_t copyBytes = 0;
    // The two record counts let runHistoryCase check that both sides loaded the same open orders.
    int headers = 0;
    int lines = 0;
};

// The child's part of the history case: newconnect `runs` times on FOLDER/demohost, one line of
// figures on standard output.
int measureStartup(const fs::path& folder, int runs)
{
    const common::HostSettings hostSettings{"*DEMO", "COYDATA"};
    common::ScriptedPrompts prompts;
    const mixorder::MixorderState state(folder / "Mixorder.INI");
    mixorder::HostConnection connection(demoFactory(folder), prompts, state, hostSettings);
    std::vector<double> times;
    // The same connection object serves all runs, so from the second run on newconnect works on an
    // object that has connected before. The peak memory below therefore covers repeated connects,
    // not just the first one.
    for (int run = 0; run < runs; ++run) {
        const auto start = bench::Clock::now();
        if (!connection.newconnect([](const std::string&) {})) {
            std::fprintf(stderr, "newconnect failed:\n%s\n", prompts.shown().back().text.c_str());
            return 1;
        }
        times.push_back(bench::secondsSince(start));
    }
    // On Linux ru_maxrss is given in kilobytes and is the highest value since the process began,
    // so it cannot be reset between runs.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The filter goes off before the count below, so that the lines reported are those of the
    // whole copy.
    connection.FeedDtlData.setFiltered(false);
    const std::size_t copyBytes = connection.ConstData.memoryUsage() + connection.FeedHdrData.memoryUsage() +
                                  connection.FeedDtlData.memoryUsage() + connection.RationHdrData.memoryUsage();
    // startupInOwnProcess reads these five figures back in this order, and only from the first
    // line of standard output; anything printed there earlier would be taken for them. For example
    // "0.250000 51200 20971520 100 2000" means 0.25 s, a peak of 50 MB, copies of 20 MB, 100
    // headers and 2000 lines.
    std::printf("%.6f %ld %zu %d %d\n", median(times), usage.ru_maxrss, copyBytes, connection.FeedHdrData.recordCount(),
                connection.FeedDtlData.recordCount());
    return 0;
}

// Runs this program on the folder in a process of its own, so that each start-up's peak memory is
// its own.
Startup startupInOwnProcess(const fs::path& folder, int runs)
{
    // The link is resolved here and not in the command, because inside the shell that popen starts
    // it would name the shell. The result is this very binary, whatever argv[0] or the current
    // folder is.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string command =
        "'" + self.string() + "' --measure '" + folder.string() + "' --runs " + std::to_string(runs);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::fprintf(stderr, "cannot start %s\n", command.c_str());
        std::exit(1);
    }
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    // pclose stands first so that it runs, and waits for the child, even when no line was read. It
    // returns the child's wait status, so an exit code of 1 from measureStartup ends the bench
    // here.
    if (::pclose(pipe) != 0 || !read) {
        std::fprintf(stderr, "the measuring process failed: %s\n", command.c_str());
        std::exit(1);
    }
    Startup startup;
    std::istringstream(buffer) >> startup.seconds >> startup.peakKilobytes >> startup.copyBytes >> startup.headers >>
        startup.lines;
    return startup;
}

// Ends the whole process on a failed statement, since a twin with only part of its history removed
// would make the comparison meaningless. When SQLite supplies no message of its own, the
// connection's last error text is printed.
void execOrExit(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Takes the closed orders and their lines out of a library: the same open orders without any history.
void removeHistory(const fs::path& library)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here; with it SQLite would create an empty
    // database.
    if (sqlite3_open_v2(library.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", library.c_str());
        std::exit(1);
    }
    // The lines must go before the headers: only the header tells whether an order is closed, so
    // with the headers deleted first the subquery would find nothing and the closed orders' lines
    // would stay.
    execOrExit(db, "DELETE FROM UFTRAN1 WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, HFLC, HFDATE "
                   "FROM UFHFTRN WHERE HFPCOD <> ' ')");
    execOrExit(db, "DELETE FROM UFHFTRN WHERE HFPCOD <> ' '");
    // Deleted rows leave free pages in the file. VACUUM rebuilds it, so the twin does not keep the
    // size of the history it lost.
    execOrExit(db, "VACUUM");
    sqlite3_close(db);
}

// Builds one host with history, derives the twin from a copy of it, then compares medians of
// start-ups measured in child processes. With the defaults of 3 rounds and 3 runs each side
// connects nine times: every child reports the median of its three runs, and the median of the
// three children is used.
int runHistoryCase(int argc, char** argv)
{
    host::DemoHostOptions options;
    options.orders = bench::intOption(argc, argv, "--orders", 100000);
    options.linesPerOrder = bench::intOption(argc, argv, "--lines-per-order", 20);
    options.closedPercent = bench::intOption(argc, argv, "--closed-percent", 90);
    options.seed = 1;
    const int runs = std::max(1, bench::intOption(argc, argv, "--runs", 3));
    const int rounds = std::max(1, bench::intOption(argc, argv, "--rounds", 3));

    // The process number keeps two benches running at once out of each other's folders; remove_all
    // below clears what an earlier process with the same number may have left.
    const fs::path folder = fs::temp_directory_path() / ("tg-history-bench-" + std::to_string(::getpid()));
    const fs::path history = folder / "history";
    const fs::path open = folder / "open";
    fs::remove_all(folder);
    auto start = bench::Clock::now();
    host::createDemoHost(history / "demohost", options);
    std::printf("generated %d orders x %d lines, %d %% of the orders from the 14th on closed, in %.2f s\n",
                options.orders, options.linesPerOrder, options.closedPercent, bench::secondsSince(start));
    start = bench::Clock::now();
    fs::create_directories(open);
    // The twin is copied and trimmed, not generated a second time, so its open orders are the same
    // rows as those on the other side.
    fs::copy(history / "demohost", open / "demohost", fs::copy_options::recursive);
    removeHistory(open / "demohost" / "COYDATA.sqlite");
    std::printf("twin without history made in %.2f s\n", bench::secondsSince(start));

    // Alternating rounds, so that a busy moment of the machine falls on both sides alike.
    std::vector<Startup> withHistory;
    std::vector<Startup> withoutHistory;
    for (int round = 0; round < rounds; ++round) {
        withHistory.push_back(startupInOwnProcess(history, runs));
        withoutHistory.push_back(startupInOwnProcess(open, runs));
    }
    // All figures are in memory by now, so the folder can go before any of the returns below.
    fs::remove_all(folder);

    // The member is passed as a pointer to member, so one lambda serves both the double seconds
    // and the long peakKilobytes.
    const auto medianOf = [](const std::vector<Startup>& startups, auto member) {
        std::vector<double> values;
        for (const Startup& startup : startups) {
            values.push_back(static_cast<double>(startup.*member));
        }
        return median(values);
    };
    const Startup& a = withHistory.front();
    const Startup& b = withoutHistory.front();
    // Different counts would mean that the two sides did not load the same orders, and then
    // neither ratio would say anything about the cost of the history.
    if (a.headers != b.headers || a.lines != b.lines) {
        std::fprintf(stderr, "the copies differ: %d headers, %d lines with history; %d, %d without\n", a.headers,
                     a.lines, b.headers, b.lines);
        return 1;
    }
    const double timeWith = medianOf(withHistory, &Startup::seconds);
    const double timeWithout = medianOf(withoutHistory, &Startup::seconds);
    const double peakWith = medianOf(withHistory, &Startup::peakKilobytes) / 1024.0;
    const double peakWithout = medianOf(withoutHistory, &Startup::peakKilobytes) / 1024.0;
    const double timeRatio = timeWith / timeWithout;
    const double memoryRatio = peakWith / peakWithout;

    std::printf("open orders read: %d headers, %d lines (of %d orders, %d lines in the tables)\n", a.headers, a.lines,
                options.orders, options.orders * options.linesPerOrder);
    std::printf("                      with history   without history   ratio\n");
    std::printf("newconnect (median)   %10.3f s     %10.3f s       %.2f (target at most 1.30)\n", timeWith, timeWithout,
                timeRatio);
    std::printf("peak memory           %10.1f MB    %10.1f MB      %.2f (target at most 1.30)\n", peakWith, peakWithout,
                memoryRatio);
    std::printf("copies                %10.1f MB    %10.1f MB\n", static_cast<double>(a.copyBytes) / 1048576.0,
                static_cast<double>(b.copyBytes) / 1048576.0);
    // Both targets must hold: a time ratio of 1.25 with a memory ratio of 1.35 gives 2. Exit code
    // 1 is kept for errors.
    return (timeRatio <= 1.3 && memoryRatio <= 1.3) ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    // This is how the program calls itself from startupInOwnProcess. It is tested first, so a
    // measuring child neither generates a host nor starts children of its own.
    if (const std::string folder = bench::option(argc, argv, "--measure").value_or(""); !folder.empty()) {
        return measureStartup(folder, std::max(1, bench::intOption(argc, argv, "--runs", 3)));
    }
    if (bench::hasFlag(argc, argv, "--history")) {
        return runHistoryCase(argc, argv);
    }

    host::DemoHostOptions options;
    options.orders = bench::intOption(argc, argv, "--orders", 20000);
    options.linesPerOrder = bench::intOption(argc, argv, "--lines-per-order", 20);
    options.seed = 1;
    const int runs = std::max(1, bench::intOption(argc, argv, "--runs", 5));

    const fs::path folder = fs::temp_directory_path() / ("tg-newconnect-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    auto start = bench::Clock::now();
    host::createDemoHost(folder / "demohost", options);
    std::printf("generated %d orders x %d lines in %.2f s\n", options.orders, options.linesPerOrder,
                bench::secondsSince(start));

    const common::HostSettings hostSettings{"*DEMO", "COYDATA"};
    common::ScriptedPrompts prompts;
    const mixorder::MixorderState state(folder / "Mixorder.INI");
    mixorder::HostConnection connection(demoFactory(folder), prompts, state, hostSettings);

    // --only sqlite|cursor|newconnect runs one part alone, for profilers and instruction counts.
    std::string only;
    // The bound i + 1 < argc means that an --only at the very end, without a value, is ignored. If
    // the option is given twice, the last one counts.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--only") {
            only = argv[i + 1];
        }
    }
    if (!only.empty()) {
        for (int run = 0; run < runs; ++run) {
            if (only == "sqlite") {
                sqliteOwnRead(folder / "demohost" / "COYDATA.sqlite");
            } else if (only == "cursor") {
                cursorRead(folder);
            } else if (only == "lines") {
                // "lines" and "headers" connect once in the first run and then time nothing
                // themselves: each run only reopens that one copy, so a profile over many runs is
                // dominated by it.
                if (run == 0) {
                    connection.newconnect([](const std::string&) {});
                }
                connection.FeedDtlOpen();
            } else if (only == "headers") {
                if (run == 0) {
                    connection.newconnect([](const std::string&) {});
                }
                connection.FeedHdrOpen();
            } else {
                // Any other word ends up here, not just "newconnect".
                connection.newconnect([](const std::string&) {});
            }
        }
        fs::remove_all(folder);
        return 0;
    }

    std::vector<double> connectTimes;
    std::vector<double> sqliteTimes;
    std::vector<double> cursorTimes;
    for (int run = 0; run < runs; ++run) {
        // The three measurements are interleaved within each run, so a change in the machine's
        // load tends to fall on all of them. The cursor's read goes first, which leaves the
        // library's pages in the system's file cache for the two times that form the ratio.
        cursorTimes.push_back(cursorRead(folder));
        sqliteTimes.push_back(sqliteOwnRead(folder / "demohost" / "COYDATA.sqlite"));
        start = bench::Clock::now();
        if (!connection.newconnect([](const std::string&) {})) {
            std::fprintf(stderr, "newconnect failed:\n%s\n", prompts.shown().back().text.c_str());
            return 1;
        }
        connectTimes.push_back(bench::secondsSince(start));
    }

    // As in measureStartup, the filter is off before counting; dividing the copy's memory by a
    // filtered count would make each line look too large. With 400,000 lines, 64,000,000 bytes
    // give 160 bytes per line.
    connection.FeedDtlData.setFiltered(false);
    const auto lines = connection.FeedDtlData.recordCount();
    const double bytesPerLine = static_cast<double>(connection.FeedDtlData.memoryUsage()) / static_cast<double>(lines);
    const double connectSeconds = median(connectTimes);
    const double sqliteSeconds = median(sqliteTimes);
    const double ratio = connectSeconds / sqliteSeconds;

    std::printf("order headers: %d, order lines: %d\n", connection.FeedHdrData.recordCount(), lines);
    std::printf("newconnect (median of %d):   %.3f s\n", runs, connectSeconds);
    std::printf("SQLite's own read (median):  %.3f s\n", sqliteSeconds);
    std::printf("  of which the host cursor:  %.3f s\n", median(cursorTimes));
    std::printf("ratio:                       %.2f (target at most 1.50)\n", ratio);
    std::printf("memory per order line:       %.1f bytes (target at most 200)\n", bytesPerLine);

    fs::remove_all(folder);
    // The limits themselves still pass: 0.45 s against 0.30 s is a ratio of 1.5 and meets the
    // target, if the memory per line does too.
    return (ratio <= 1.5 && bytesPerLine <= 200.0) ? 0 : 2;
}
