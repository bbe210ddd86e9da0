// What the export history costs a whole "mixorder-cli export --all --append yes" of a generated demo
// host of 5,000 orders of 20 lines (about 4,500 listed): the program started as a child process on a
// fresh copy of the host, once with its history written (a history that already holds 100,000 orders
// of earlier runs, as after a few months) and once with the history out of the way (a folder in place
// of history.sqlite, which the program skips at once and names in its status text). The runs of both
// kinds alternate, so a change in the load of the machine touches both alike; each figure is the
// fastest of the runs. Also prints the size of the history of 100,000 orders.
//
//   exporthistory_bench [--orders N] [--lines-per-order N] [--runs N] [--cli PROGRAM]
//
// Target: the run with its history takes at most 1.10 times as long as the run without. Exit code 0
// when it is met, 2 when it is missed, 1 on an error.
#include "bench/benchsupport.h"
#include "common/core/regional.h"
#include "common/core/sqlitedatabase.h"
#include "host/demo/demogenerator.h"
#include "mixorder/core/exporthistory.h"
#include "mixorder/core/exportrun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
using bench::secondsSince;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "exporthistory_bench: %s\n", message.c_str());
    std::exit(1);
}

// The seconds from the start of `program` to its end; its output goes into the work folder.
double timedChild(const std::string& program, std::vector<std::string> arguments, const fs::path& work)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string out = (work / "cli.out").string();
    const std::string err = (work / "cli.err").string();
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0) {
        fail("cannot run " + program);
    }
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(err);
        std::string text;
        for (std::string line; std::getline(in, line);) {
            text += line + "\n";
        }
        fail(program + " failed: " + text);
    }
    return seconds;
}

// A history of `runs` complete runs of `orders` orders each, written as the export writes it.
void fillHistory(const fs::path& file, int runs, int orders)
{
    const mixorder::LocalTime now = mixorder::systemClock()();
    int day = runs;
    mixorder::ExportHistory history(file, [&] { return mixorder::LocalTime(now.date.addDays(-day), now.time); });
    const fs::path exportFile = file.parent_path() / "FeedOrd.csv";
    std::ofstream(exportFile) << "100,EARLIER\r\n";
    std::int64_t invoice = 1000000;
    for (; day > 0; --day) {
        history.startRun({"*DEMO", "COYDATA", 0, exportFile});
        std::vector<mixorder::OrderKey> keys;
        for (int k = 0; k < orders; ++k) {
            keys.push_back({7 + k % 300, ++invoice, 12, now.date.addDays(-day - 2)});
            if (keys.size() == mixorder::ExportRun::kGroupOrders || k + 1 == orders) {
                history.ordersWritten(keys, std::vector<double>(keys.size(), 8000));
                history.ordersMarked(std::vector<bool>(keys.size(), true));
                keys.clear();
            }
        }
        history.finishRun(mixorder::kOutcomeComplete, "Exported.", {exportFile});
        if (history.problem()) {
            fail(history.problemText());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int orders = bench::intOption(argc, argv, "--orders", 5000);
    const int linesPerOrder = bench::intOption(argc, argv, "--lines-per-order", 20);
    const int runs = std::max(1, bench::intOption(argc, argv, "--runs", 7));
    const std::string program = bench::option(argc, argv, "--cli").value_or(TG_PROGRAM_DIR "/mixorder-cli");
    common::setRegional({});
    const fs::path folder = bench::benchFolder("tg-exporthistory-bench");
    fs::remove_all(folder);

    host::DemoHostOptions options;
    options.orders = orders;
    options.linesPerOrder = linesPerOrder;
    options.closedPercent = 0;
    options.seed = 1;
    host::createDemoHost(folder / "pristine", options);
    const fs::path history = folder / "history" / "history.sqlite";
    fs::create_directories(history.parent_path());
    auto start = Clock::now();
    fillHistory(history, 20, 5000);
    // Into the file itself, so that a copy of the file is the whole history.
    common::SqliteDatabase(history, false, 1000).execute("PRAGMA wal_checkpoint(TRUNCATE)");
    std::printf("a history of 100,000 orders in 20 runs: %.1f MB (written in %.2f s)\n",
                static_cast<double>(fs::file_size(history)) / 1e6, secondsSince(start));

    std::vector<double> with;
    std::vector<double> without;
    const fs::path work = folder / "work";
    for (int run = 0; run < runs; ++run) {
        for (const bool recorded : {true, false}) {
            fs::remove_all(work);
            fs::create_directories(work);
            fs::copy(folder / "pristine", work / "demohost", fs::copy_options::recursive);
            std::ofstream(work / "Mixorder.INI", std::ios::binary)
                << "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=0\r\nBatchSize=4000\r\nExportFile="
                << (work / "FeedOrd.csv").string() << "\r\n";
            if (recorded) {
                fs::copy_file(history, work / "history.sqlite");
            } else {
                fs::create_directory(work / "history.sqlite");
            }
            const double seconds =
                timedChild(program, {"--dir", work.string(), "export", "--all", "--append", "yes"}, work);
            (recorded ? with : without).push_back(seconds);
            if (recorded) {
                mixorder::HistoryQuery query;
                query.withOrders = false;
                const auto found = mixorder::ExportHistory::read(work / "history.sqlite", query);
                if (found.size() != 21 || found.back().outcome != "complete" || found.back().orderCount < 1) {
                    fail("the run was not recorded in the history");
                }
                if (run == 0) {
                    std::printf("orders exported per run: %lld\n", static_cast<long long>(found.back().orderCount));
                }
            }
        }
    }
    fs::remove_all(folder);

    const double ratio = fastest(with) / fastest(without);
    std::printf("export --all with its history %.3f s, without %.3f s\n", fastest(with), fastest(without));
    std::printf("with history / without: %.3f (target at most 1.10)%s\n", ratio, ratio <= 1.10 ? "" : "  MISSED");
    return ratio <= 1.10 ? 0 : 2;
}
