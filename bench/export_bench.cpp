// Times Select All and the export run (Repete and WEM, batch size 4000) on generated demo hosts of
// 5,000 and 10,000 orders, and compares the Repete export of 5,000 orders with what the sqlite3 shell
// needs to write the same order lines as CSV.
//
//   export_bench [--lines-per-order N] [--runs N] [--only ORDERS] [--wem]
//
// Targets: 10,000 orders take at most 2.3 times as long as 5,000, for Select All and for the export,
// with each mixer type; the Repete export of 5,000 orders, and the whole "mixorder-cli export --all"
// (connecting and loading the copies, selecting, writing, marking, reading again), are at most 3 times
// the sqlite3 shell's CSV output of the same lines.
// --only ORDERS runs Select All and the export once on that many orders (WEM with --wem), for profilers.
#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "mixorder/cli/commands.h"
#include "mixorder/core/mixordersession.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The order lines an export of every open order writes, in the order the export writes them.
constexpr const char* kLinesSql =
    "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, DFTQTY, DFUPR, DFAMT, DFCODE, "
    "DFURAT FROM UFTRAN1 JOIN UFHFTRN ON HFCNO=DFCNO AND HFINV=DFINV AND HFLC=DFLC AND HFDATE=DFDATE "
    "WHERE HFPCOD=' ' AND HFSIWT=0 AND DFTRAN=0 ORDER BY DFCNO, DFINV, DFLC, DFDATE, DFSEQ";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of the runs: the one least disturbed by whatever else the machine is doing.
double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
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

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "export_bench: %s\n", message.c_str());
    std::exit(1);
}

std::size_t lineCount(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::size_t lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
    }
    return lines;
}

struct Timing
{
    double selectAll = 0;
    double exportRun = 0;
    int orders = 0;
    std::size_t records = 0;
    std::size_t formulas = 0; // WEM: lines of the formulas file
};

enum class Mixer
{
    Repete,
    Wem
};

const char* nameOf(Mixer mixer)
{
    return mixer == Mixer::Wem ? "WEM" : "Repete";
}

// One Select All and one export, as the window runs them, on a fresh copy of the generated host.
Timing selectAllAndExport(const fs::path& pristine, const fs::path& work, Mixer mixer = Mixer::Repete)
{
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(pristine, work / "demohost", fs::copy_options::recursive);
    const fs::path ini = work / "Mixorder.INI";
    // WEM writes its batching and formulas files into the folder "ExportFile" names.
    const fs::path wemFolder = work / "wem";
    const fs::path exportFile = mixer == Mixer::Wem ? wemFolder / "BatchingOrders-ToWEM.csv" : work / "FeedOrd.csv";
    if (mixer == Mixer::Wem) {
        fs::create_directories(wemFolder);
    }
    std::ofstream(ini, std::ios::binary) << "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType="
                                         << (mixer == Mixer::Wem ? 1 : 0) << "\r\nBatchSize=4000\r\n"
                                         << "ExportFile=" << (mixer == Mixer::Wem ? wemFolder : exportFile).string()
                                         << "\r\n";

    common::ScriptedPrompts prompts;
    mixorder::MixorderSession session(
        [&work](std::string_view) { return std::make_unique<host::DemoHostDatabase>(work / "demohost"); }, prompts, ini,
        [] { return common::Date::today(); });
    if (!session.connect()) {
        fail("newconnect failed: " + prompts.shown().back().text);
    }
    mixorder::OpenOrdersView& view = session.view();
    mixorder::SelectionList& selection = session.selection();
    view.setLocationIndex(-1); // every location; the date picker stays at yesterday, so no date condition
    session.shown();

    Timing timing;
    auto start = Clock::now();
    selection.selectAll();
    timing.selectAll = secondsSince(start);
    timing.orders = selection.orderCount();

    start = Clock::now();
    const mixorder::ExportResult result = session.exportOrders();
    timing.exportRun = secondsSince(start);
    if (result.outcome != mixorder::ExportOutcome::Completed || !prompts.shown().empty()) {
        fail("the export did not complete" +
             (prompts.shown().empty() ? std::string() : ": " + prompts.shown().back().text));
    }
    if (result.ordersWritten != timing.orders) {
        fail("the export wrote " + std::to_string(result.ordersWritten) + " of " + std::to_string(timing.orders) +
             " orders");
    }
    timing.records = lineCount(exportFile);
    if (mixer == Mixer::Wem) {
        timing.formulas = lineCount(wemFolder / "FormulasActive-ToWEM.csv");
    }
    return timing;
}

// "mixorder-cli export --all" from start to end, in this process, on a fresh copy of the host.
double wholeCliExport(const fs::path& pristine, const fs::path& work)
{
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(pristine, work / "demohost", fs::copy_options::recursive);
    std::ofstream(work / "Mixorder.INI", std::ios::binary)
        << "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=0\r\nBatchSize=4000\r\n"
        << "ExportFile=" << (work / "FeedOrd.csv").string() << "\r\n";
    const std::vector<std::string> arguments{"--dir", work.string(), "export", "--all", "--append", "yes"};
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    const int exitCode = mixorder::cli::runMixorderCli(arguments, out, err, mixorder::systemClock());
    const double seconds = secondsSince(start);
    if (exitCode != 0) {
        fail("mixorder-cli export --all failed: " + err.str());
    }
    return seconds;
}

// The sqlite3 shell writing the same lines as CSV into a file, as a child process.
double sqliteShellCsv(const fs::path& database, const fs::path& output)
{
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        fail("cannot start sqlite3");
    }
    if (child == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
            ::_exit(126);
        }
        ::execlp("sqlite3", "sqlite3", "-readonly", "-csv", database.c_str(), kLinesSql, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("sqlite3 failed (is the sqlite3 package installed?)");
    }
    return secondsSince(start);
}

fs::path generate(const fs::path& folder, int orders, int linesPerOrder)
{
    host::DemoHostOptions options;
    options.orders = orders;
    options.linesPerOrder = linesPerOrder;
    options.seed = 1;
    const auto start = Clock::now();
    host::createDemoHost(folder / "demohost", options);
    std::printf("generated %d orders x %d lines in %.2f s\n", orders, linesPerOrder, secondsSince(start));
    return folder / "demohost";
}

} // namespace

int main(int argc, char** argv)
{
    const int linesPerOrder = intOption(argc, argv, "--lines-per-order", 20);
    const int runs = std::max(1, intOption(argc, argv, "--runs", 5));
    const int only = intOption(argc, argv, "--only", 0);
    const bool onlyWem = std::find(argv + 1, argv + argc, std::string("--wem")) != argv + argc;

    common::SystemName = "*DEMO";
    common::DataLibrary = "COYDATA";
    common::setRegional({});
    const fs::path folder = fs::temp_directory_path() / ("tg-export-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);

    if (only > 0) {
        const fs::path pristine = generate(folder / "generated", only, linesPerOrder);
        const Timing timing = selectAllAndExport(pristine, folder / "run", onlyWem ? Mixer::Wem : Mixer::Repete);
        std::printf("%s: Select All %.3f s, export %.3f s (%d orders, %zu records)\n",
                    nameOf(onlyWem ? Mixer::Wem : Mixer::Repete), timing.selectAll, timing.exportRun, timing.orders,
                    timing.records);
        fs::remove_all(folder);
        return 0;
    }

    struct SizeResult
    {
        int orders = 0;
        double selectAll = 0;
        double exportRun = 0;
    };
    std::vector<SizeResult> sizes;
    std::vector<SizeResult> wemSizes;
    double sqliteSeconds = 0;
    double cliSeconds = 0;
    std::size_t exportedLines = 0;
    std::size_t csvLines = 0;
    for (const int orders : {5000, 10000}) {
        const fs::path pristine = generate(folder / ("generated-" + std::to_string(orders)), orders, linesPerOrder);
        std::vector<double> selectTimes;
        std::vector<double> exportTimes;
        std::vector<double> sqliteTimes;
        std::vector<double> cliTimes;
        std::vector<double> wemSelectTimes;
        std::vector<double> wemExportTimes;
        Timing timing;
        Timing wemTiming;
        for (int run = 0; run < runs; ++run) {
            timing = selectAllAndExport(pristine, folder / "run");
            selectTimes.push_back(timing.selectAll);
            exportTimes.push_back(timing.exportRun);
            wemTiming = selectAllAndExport(pristine, folder / "run", Mixer::Wem);
            wemSelectTimes.push_back(wemTiming.selectAll);
            wemExportTimes.push_back(wemTiming.exportRun);
            if (orders == 5000) {
                sqliteTimes.push_back(sqliteShellCsv(pristine / "COYDATA.sqlite", folder / "lines.csv"));
                cliTimes.push_back(wholeCliExport(pristine, folder / "cli"));
            }
        }
        sizes.push_back({orders, fastest(selectTimes), fastest(exportTimes)});
        std::printf("%6d orders: %d listed, %zu records written; Select All %.3f s, export %.3f s (fastest of %d)\n",
                    orders, timing.orders, timing.records, sizes.back().selectAll, sizes.back().exportRun, runs);
        wemSizes.push_back({orders, fastest(wemSelectTimes), fastest(wemExportTimes)});
        std::printf("%6d orders, WEM: %d listed, %zu batching and %zu formula lines written; Select All %.3f s, "
                    "export %.3f s (fastest of %d)\n",
                    orders, wemTiming.orders, wemTiming.records, wemTiming.formulas, wemSizes.back().selectAll,
                    wemSizes.back().exportRun, runs);
        if (orders == 5000) {
            sqliteSeconds = fastest(sqliteTimes);
            cliSeconds = fastest(cliTimes);
            exportedLines = timing.records - static_cast<std::size_t>(timing.orders); // less the "100" records
            csvLines = lineCount(folder / "lines.csv");
        }
        fs::remove_all(pristine);
    }

    const double selectRatio = sizes[1].selectAll / sizes[0].selectAll;
    const double exportRatio = sizes[1].exportRun / sizes[0].exportRun;
    const double shellRatio = sizes[0].exportRun / sqliteSeconds;
    std::printf("Select All 10,000/5,000:        %.2f (target at most 2.30)\n", selectRatio);
    std::printf("export 10,000/5,000:            %.2f (target at most 2.30)\n", exportRatio);
    const double wemSelectRatio = wemSizes[1].selectAll / wemSizes[0].selectAll;
    const double wemExportRatio = wemSizes[1].exportRun / wemSizes[0].exportRun;
    std::printf("WEM Select All 10,000/5,000:    %.2f (target at most 2.30)\n", wemSelectRatio);
    std::printf("WEM export 10,000/5,000:        %.2f (target at most 2.30)\n", wemExportRatio);
    std::printf("sqlite3 -csv, same lines:       %.3f s (%zu lines; the export wrote %zu line records)\n",
                sqliteSeconds, csvLines, exportedLines);
    std::printf("export / sqlite3 -csv:          %.2f (target at most 3.00)\n", shellRatio);
    const double cliRatio = cliSeconds / sqliteSeconds;
    std::printf("mixorder-cli export --all:      %.3f s\n", cliSeconds);
    std::printf("export --all / sqlite3 -csv:    %.2f (target at most 3.00)\n", cliRatio);
    fs::remove_all(folder);
    return (selectRatio <= 2.3 && exportRatio <= 2.3 && wemSelectRatio <= 2.3 && wemExportRatio <= 2.3 &&
            shellRatio <= 3.0 && cliRatio <= 3.0)
               ? 0
               : 2;
}
