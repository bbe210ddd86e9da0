// Times newconnect on a large generated demo host against the time SQLite itself needs to read the
// same rows, and reports the memory the order-line copy holds per line.
//
//   newconnect_bench [--orders N] [--lines-per-order N] [--runs N] [--only sqlite|cursor|newconnect]
//
// Targets: newconnect at most 1.5 times SQLite's own read; at most 200 bytes per order line.
#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "mixorder/core/hostconnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keeps the reads of SQLite's own loop from being optimised away.
volatile std::size_t g_sink = 0;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, column) & 1);
                break;
            case SQLITE_FLOAT:
                bytes += sqlite3_column_double(statement, column) > 0 ? 1 : 0;
                break;
            case SQLITE_TEXT:
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                break;
            default:
                break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    g_sink = g_sink + bytes;
    return rows;
}

double sqliteOwnRead(const fs::path& library)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(library.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", library.c_str());
        std::exit(1);
    }
    const auto start = Clock::now();
    readAll(db, "SELECT CAST(C4LC AS INTEGER), C4NAME, C4ZS4E FROM U4CONST WHERE C4LC IN (SELECT VCLC FROM UFCONST)");
    readAll(db, "SELECT HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,HFMIXINS1,HFMIXINS2,HFMIXINS3,HFLC,HFDATE,"
                "HFADDR,HFFLOC,HFMXLC,HFDGID,HFDRUG,HFBHSZ,HFBLEND,HFUDT,HFUSID,HFSIWT,HFVER,HFBRILLDT,HFFLUSH,"
                "HFFLUSHQTY,HFIDAT,HFTIME,HFSPLT,HFPROJECT FROM UFHFTRN WHERE HFPCOD = ' '");
    readAll(db, "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, DFTQTY, DFUPR, DFAMT, "
                "DFCODE, DFURAT, DFTRAN, DFMS05 FROM UFTRAN1 Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ");
    const double seconds = secondsSince(start);
    sqlite3_close(db);
    return seconds;
}

// Reads the same three queries through the demo host's cursor alone, to tell the cursor's share
// from the copies' share.
double cursorRead(const fs::path& folder)
{
    host::DemoHostDatabase db(folder / "demohost");
    db.open({{"ROLE", "COYDATA"}});
    const auto start = Clock::now();
    for (const char* sql :
         {"select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from U4CONST WHERE C4LC IN (SELECT VCLC FROM UFCONST)",
          "Select HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,HFMIXINS1,HFMIXINS2,HFMIXINS3,HFLC,HFDATE,HFADDR,"
          "HFFLOC,HFMXLC,HFDGID,HFDRUG,HFBHSZ,HFBLEND,HFUDT,HFUSID,HFSIWT,HFVER,HFBRILLDT,HFFLUSH,HFFLUSHQTY,HFIDAT,"
          "HFTIME,HFSPLT,HFPROJECT FROM UFHFTRN WHERE HFPCOD = ' '",
          "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, DFTQTY, DFUPR, DFAMT, "
          "DFCODE, DFURAT, DFTRAN, DFMS05 FROM UFTRAN1 Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ"}) {
        auto cursor = db.query(sql);
        const auto& columns = cursor->columns();
        std::size_t sink = 0;
        while (cursor->next()) {
            for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
                if (cursor->isNull(column)) {
                    continue;
                }
                switch (columns[static_cast<std::size_t>(column)].type) {
                case host::ColumnType::Integer:
                    sink += static_cast<std::size_t>(cursor->integer(column));
                    break;
                case host::ColumnType::Decimal:
                case host::ColumnType::Float:
                    sink += cursor->number(column) > 0 ? 1 : 0;
                    break;
                case host::ColumnType::Date:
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
    return secondsSince(start);
}

int intOption(int argc, char** argv, const std::string& name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) {
            return std::atoi(argv[i + 1]);
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    host::DemoHostOptions options;
    options.orders = intOption(argc, argv, "--orders", 20000);
    options.linesPerOrder = intOption(argc, argv, "--lines-per-order", 20);
    options.seed = 1;
    const int runs = std::max(1, intOption(argc, argv, "--runs", 5));

    const fs::path folder = fs::temp_directory_path() / ("tg-newconnect-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    auto start = Clock::now();
    host::createDemoHost(folder / "demohost", options);
    std::printf("generated %d orders x %d lines in %.2f s\n", options.orders, options.linesPerOrder,
                secondsSince(start));

    common::SystemName = "*DEMO";
    common::DataLibrary = "COYDATA";
    common::ScriptedPrompts prompts;
    mixorder::HostConnection connection(
        [&folder](std::string_view) { return std::make_unique<host::DemoHostDatabase>(folder / "demohost"); }, prompts,
        folder / "Mixorder.INI");

    // --only sqlite|cursor|newconnect runs one part alone, for profilers and instruction counts.
    std::string only;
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
        cursorTimes.push_back(cursorRead(folder));
        sqliteTimes.push_back(sqliteOwnRead(folder / "demohost" / "COYDATA.sqlite"));
        start = Clock::now();
        if (!connection.newconnect([](const std::string&) {})) {
            std::fprintf(stderr, "newconnect failed:\n%s\n", prompts.shown().back().text.c_str());
            return 1;
        }
        connectTimes.push_back(secondsSince(start));
    }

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
    return (ratio <= 1.5 && bytesPerLine <= 200.0) ? 0 : 2;
}
