// Times the whole "mixorder-cli export --all --append yes", the program started as a child process
// (connecting and loading the copies, Select All, writing, syncing and marking the orders, reading the
// open orders again), on fresh copies of generated demo hosts of 5,000 and 10,000 orders of 20 lines
// (all open but the one the generator closes; about a tenth are marked exported already, so the view
// lists about 4,500 and 9,000), and compares it with the sqlite3 shell (also a child process) writing
// the same order lines as CSV into a file: DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFRITM, DFDESC, DFQTY,
// DFTQTY, DFCODE in key order.
// Also times Select All and the export run alone, in this process (Repete and WEM, batch size 4000).
// Each figure is the fastest of the runs, and the runs of the programs being compared alternate, so a
// ratio is measured in one run under the same load.
//
//   export_bench [--lines-per-order N] [--runs N] [--cli PROGRAM] [--only ORDERS] [--wem]
//
// Targets: the whole export of 5,000 orders takes at most 3 times as long as the sqlite3 shell, and
// the whole export of 10,000 orders at most 2.3 times as long as that of 5,000. In this process: Select
// All and the export run of 10,000 orders take at most 2.3 times as long as of 5,000, with each mixer
// type, and the Repete export run of 5,000 orders at most 3 times the sqlite3 shell. Exit code 0 when
// every target is met, 2 when one is missed, 1 on an error.
// The files are written on disk: when the temporary folder is in memory (tmpfs), in the current folder.
// --cli times another build of mixorder-cli (the one of this build's program folder by default);
// --only ORDERS runs Select All and the export once on that many orders (WEM with --wem), for profilers.
#include "bench/benchsupport.h"
#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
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
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::fastest;
using bench::intOption;
using bench::secondsSince;

// The order lines an export of every open order writes, in the order the export writes them.
constexpr const char* kLinesSql =
    "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFRITM, DFDESC, DFQTY, DFTQTY, DFCODE "
    "FROM UFTRAN1 JOIN UFHFTRN ON HFCNO=DFCNO AND HFINV=DFINV AND HFLC=DFLC AND HFDATE=DFDATE "
    "WHERE HFPCOD=' ' AND HFSIWT=0 AND DFTRAN=0 ORDER BY DFCNO, DFINV, DFLC, DFDATE, DFSEQ";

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
    session.setHostSettings({"*DEMO", "COYDATA"});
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

// Runs `program` with `arguments` as a child process, its standard output into `output` and its
// standard error into `errors`; returns the seconds from the start to its end, and fails the bench
// when it does not exit with 0.
double timedChild(const std::string& program, const std::vector<std::string>& arguments, const fs::path& output,
                  const fs::path& errors)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        fail("cannot start " + program);
    }
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) < 0) {
        fail("lost the child process " + program);
    }
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string text;
        std::ifstream in(errors, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            text += line + "\n";
        }
        fail(program + " failed" +
             (WIFEXITED(status) ? " with exit code " + std::to_string(WEXITSTATUS(status)) : " (killed by a signal)") +
             (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (is it installed?)" : "") + ": " + text);
    }
    return seconds;
}

struct CliRun
{
    double seconds = 0;
    std::size_t records = 0;
};

// "mixorder-cli export --all" as an operator runs it: the program itself, from its start to its end,
// on a fresh copy of the generated host.
CliRun wholeCliExport(const std::string& program, const fs::path& pristine, const fs::path& work)
{
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(pristine, work / "demohost", fs::copy_options::recursive);
    const fs::path exportFile = work / "FeedOrd.csv";
    std::ofstream(work / "Mixorder.INI", std::ios::binary)
        << "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=0\r\nBatchSize=4000\r\n"
        << "ExportFile=" << exportFile.string() << "\r\n";
    CliRun run;
    run.seconds = timedChild(program, {"--dir", work.string(), "export", "--all", "--append", "yes"}, work / "cli.out",
                             work / "cli.err");
    run.records = lineCount(exportFile);
    return run;
}

// The sqlite3 shell writing the same lines as CSV into a file, as a child process.
double sqliteShellCsv(const fs::path& database, const fs::path& output)
{
    return timedChild("sqlite3", {"-readonly", "-csv", database.string(), kLinesSql}, output, output.string() + ".err");
}

fs::path generate(const fs::path& folder, int orders, int linesPerOrder)
{
    host::DemoHostOptions options;
    options.orders = orders;
    options.linesPerOrder = linesPerOrder;
    options.closedPercent = 0; // every order open but the one the generator always closes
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
    const int runs = std::max(1, intOption(argc, argv, "--runs", 7));
    const int only = intOption(argc, argv, "--only", 0);
    const std::string program = bench::option(argc, argv, "--cli").value_or(TG_PROGRAM_DIR "/mixorder-cli");
    const bool onlyWem = bench::hasFlag(argc, argv, "--wem");

    common::setRegional({});
    const fs::path folder = bench::benchFolder("tg-export-bench");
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
    std::printf("working in %s, fastest of %d runs\n", folder.c_str(), runs);

    // Both hosts first, then every measurement of a run one after the other, so that a change in the
    // load of the machine touches both sides of each ratio alike.
    constexpr int kSizes[] = {5000, 10000};
    struct Size
    {
        int orders = 0;
        fs::path pristine;
        std::vector<double> cli;
        std::vector<double> selectAll;
        std::vector<double> exportRun;
        std::vector<double> wemSelectAll;
        std::vector<double> wemExportRun;
        Timing timing;
        Timing wemTiming;
        std::size_t cliRecords = 0;
    };
    std::vector<Size> sizes;
    for (const int orders : kSizes) {
        sizes.push_back({});
        sizes.back().orders = orders;
        sizes.back().pristine = generate(folder / ("generated-" + std::to_string(orders)), orders, linesPerOrder);
    }
    // The shell reads a copy of its own: it leaves a shared-memory file beside the library.
    const fs::path shellLibrary = folder / "shell" / "COYDATA.sqlite";
    fs::create_directories(shellLibrary.parent_path());
    fs::copy_file(sizes.front().pristine / "COYDATA.sqlite", shellLibrary);
    std::vector<double> sqliteTimes;
    for (int run = 0; run < runs; ++run) {
        for (Size& size : sizes) {
            const CliRun cli = wholeCliExport(program, size.pristine, folder / "cli");
            size.cli.push_back(cli.seconds);
            size.cliRecords = cli.records;
            if (&size == &sizes.front()) {
                sqliteTimes.push_back(sqliteShellCsv(shellLibrary, folder / "lines.csv"));
            }
        }
        for (Size& size : sizes) {
            size.timing = selectAllAndExport(size.pristine, folder / "run");
            size.selectAll.push_back(size.timing.selectAll);
            size.exportRun.push_back(size.timing.exportRun);
            size.wemTiming = selectAllAndExport(size.pristine, folder / "run", Mixer::Wem);
            size.wemSelectAll.push_back(size.wemTiming.selectAll);
            size.wemExportRun.push_back(size.wemTiming.exportRun);
        }
    }

    const auto list = [](const std::vector<double>& values) {
        std::string text;
        for (const double value : values) {
            text += (text.empty() ? "" : " ") + std::to_string(value).substr(0, 5);
        }
        return text;
    };
    for (const Size& size : sizes) {
        if (size.cliRecords != size.timing.records) {
            fail("mixorder-cli wrote " + std::to_string(size.cliRecords) + " records, the export run in this process " +
                 std::to_string(size.timing.records));
        }
        std::printf("%6d orders: %d listed, %zu records; mixorder-cli export --all %.3f s (runs: %s)\n", size.orders,
                    size.timing.orders, size.timing.records, fastest(size.cli), list(size.cli).c_str());
        std::printf("%6d orders: Select All %.3f s, export run %.3f s; WEM (%zu batching, %zu formula lines): "
                    "Select All %.3f s, export run %.3f s\n",
                    size.orders, fastest(size.selectAll), fastest(size.exportRun), size.wemTiming.records,
                    size.wemTiming.formulas, fastest(size.wemSelectAll), fastest(size.wemExportRun));
    }
    const double sqliteSeconds = fastest(sqliteTimes);
    // The export's line records, less its "100" records, against the lines the shell printed.
    const std::size_t exportedLines =
        sizes.front().timing.records - static_cast<std::size_t>(sizes.front().timing.orders);
    const std::size_t csvLines = lineCount(folder / "lines.csv");
    std::printf("%6d orders: sqlite3 -csv, the same %zu lines: %.3f s (runs: %s)\n", sizes.front().orders, csvLines,
                sqliteSeconds, list(sqliteTimes).c_str());
    fs::remove_all(folder);
    if (csvLines != exportedLines) {
        fail("sqlite3 printed " + std::to_string(csvLines) + " lines, the export wrote " +
             std::to_string(exportedLines));
    }

    struct Figure
    {
        const char* name;
        double value;
        double target;
    };
    const Size& small = sizes.front();
    const Size& large = sizes.back();
    const std::vector<Figure> figures{
        {"export --all / sqlite3 -csv", fastest(small.cli) / sqliteSeconds, 3.0},
        {"export --all 10,000/5,000", fastest(large.cli) / fastest(small.cli), 2.3},
        {"Select All 10,000/5,000", fastest(large.selectAll) / fastest(small.selectAll), 2.3},
        {"export run 10,000/5,000", fastest(large.exportRun) / fastest(small.exportRun), 2.3},
        {"WEM Select All 10,000/5,000", fastest(large.wemSelectAll) / fastest(small.wemSelectAll), 2.3},
        {"WEM export run 10,000/5,000", fastest(large.wemExportRun) / fastest(small.wemExportRun), 2.3},
        {"export run / sqlite3 -csv", fastest(small.exportRun) / sqliteSeconds, 3.0},
    };
    bool met = true;
    for (const Figure& figure : figures) {
        std::printf("%-30s %5.2f (target at most %.2f)%s\n", (std::string(figure.name) + ":").c_str(), figure.value,
                    figure.target, figure.value <= figure.target ? "" : "  MISSED");
        met = met && figure.value <= figure.target;
    }
    return met ? 0 : 2;
}
