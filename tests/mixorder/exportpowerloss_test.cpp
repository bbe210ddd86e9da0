// The export's promise under a power cut: every order marked on the host is in the export files exactly
// once, every line of the earlier files is still there, and a WEM batching file under its final name
// never names a formula that no formulas file under its final name holds, not even before the next start.
// The export folder lies on an ext4 image, loop-mounted with a commit interval longer than the test, so
// that only what the program synced reaches the image. The real mixorder-cli is frozen at a random point
// of its run, the image copied (the disk as a power cut leaves it) and the program killed; the copy is
// then mounted as the disk (ext4 replays its journal, as at a restart) and the next round goes on on it.
// The demo host lies outside the image: a host keeps what it committed whatever happens to the mill's PC.
#include "exportpromise.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using exportpromise::Findings;

// A smaller host and earlier file than the kill test has, so that the orders, and not the start-up, take
// much of a run and many cuts fall while orders are marked.
constexpr int kHostOrders = 1000;
constexpr int kFreshOrdersPerRound = 500;

// Runs a system tool (from the path, or /usr/sbin and /sbin, where root's tools live). Empty when it
// succeeded, otherwise the command, how it ended and what it said.
std::string runTool(std::vector<std::string> command)
{
    int output[2];
    if (::pipe(output) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::close(output[0]);
        ::close(output[1]);
        std::vector<char*> argv;
        for (std::string& argument : command) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
            ::execv((folder + command.front()).c_str(), argv.data());
        }
        ::_exit(127);
    }
    ::close(output[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    std::string text;
    for (const std::string& argument : command) {
        text += argument + " ";
    }
    return text + (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "was killed") + ": " +
           said;
}

// An ext4 file system in an image file, loop-mounted with a commit interval of 10 minutes: what a program
// has not synced stays in the page cache, and a copy of the image is the disk as a power cut at that
// moment leaves it. Whatever happens, it is unmounted (which detaches the loop device) and its images
// removed at the end.
class LoopDisk final
{
public:
    explicit LoopDisk(const fs::path& folder)
        : m_image(folder / "disk.img"), m_copy(folder / "cut.img"), m_root(folder / "root")
    {
        fs::create_directories(m_root);
    }
    ~LoopDisk()
    {
        const std::string error = unmount();
        if (!error.empty()) {
            ADD_FAILURE() << error;
        }
        std::error_code ignored;
        fs::remove(m_image, ignored);
        fs::remove(m_copy, ignored);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const fs::path& root() const noexcept { return m_root; }

    // A new, empty file system, mounted. Empty when that worked, otherwise what failed.
    std::string format()
    {
        if (std::string error = unmount(); !error.empty()) {
            return error;
        }
        std::error_code error;
        fs::remove(m_image, error);
        std::ofstream(m_image, std::ios::binary).close();
        fs::resize_file(m_image, 128 << 20, error);
        if (error) {
            return "Cannot create " + m_image.string() + ": " + error.message();
        }
        // Inode tables and journal written at once, so that no kernel thread writes them later.
        if (std::string failed =
                runTool({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", m_image.string()});
            !failed.empty()) {
            return failed;
        }
        return mount();
    }

    // Puts everything written so far on the disk.
    std::string sync() const
    {
        const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = fd < 0 || ::syncfs(fd) != 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return error == 0 ? std::string() : "syncfs " + m_root.string() + ": " + std::strerror(error);
    }

    // The disk as a power cut now leaves it. Freeze every writer first.
    std::string copy() const { return runTool({"cp", "--sparse=always", m_image.string(), m_copy.string()}); }

    // The machine started again after the power cut: the copy mounted in place of the disk.
    std::string startOnCopy()
    {
        if (std::string error = unmount(); !error.empty()) {
            return error;
        }
        std::error_code error;
        fs::rename(m_copy, m_image, error);
        if (error) {
            return "Cannot rename " + m_copy.string() + ": " + error.message();
        }
        return mount();
    }

private:
    std::string mount()
    {
        std::string error = runTool({"mount", "-o", "loop,commit=600", m_image.string(), m_root.string()});
        m_mounted = error.empty();
        return error;
    }

    std::string unmount()
    {
        if (!m_mounted) {
            return {};
        }
        std::string error;
        for (int attempt = 0; attempt < 50; ++attempt) {
            error = runTool({"umount", m_root.string()});
            if (error.empty()) {
                m_mounted = false;
                return {};
            }
            std::this_thread::sleep_for(100ms);
        }
        // Something still holds it: take it out of the tree at least; the loop device goes when it is let go.
        runTool({"umount", "--lazy", m_root.string()});
        m_mounted = false;
        return error;
    }

    fs::path m_image;
    fs::path m_copy;
    fs::path m_root;
    bool m_mounted = false;
};

// A mixorder-cli run, killed if the test leaves it running (an assertion that failed).
class RunningProgram final
{
public:
    explicit RunningProgram(pid_t pid) : m_pid(pid) {}
    ~RunningProgram() { kill(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Whether the run ended before `deadline`.
    bool endsBefore(std::chrono::steady_clock::time_point deadline)
    {
        do {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                ended(status);
                return true;
            }
            std::this_thread::sleep_for(200us);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Stops the run where it is; once this returns, it writes nothing more. False when it had ended first.
    bool freeze()
    {
        ::kill(m_pid, SIGSTOP);
        int status = 0;
        ::waitpid(m_pid, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            return true;
        }
        ended(status);
        return false;
    }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

    // 0 while the program runs on (it was frozen or is still running).
    int exitCode() const noexcept { return m_exitCode; }

private:
    void ended(int status)
    {
        m_pid = 0;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    pid_t m_pid;
    int m_exitCode = 0;
};

class ExportPowerLossTest : public exportpromise::DemoHostTest
{
protected:
    static constexpr int kEarlierLines = 20000; // about 0.7 MB carried over by every run

    std::unique_ptr<exportpromise::MixerFiles> files(const fs::path& exportFolder) const override
    {
        return std::make_unique<exportpromise::RepeteFiles>(exportFolder / "FeedOrd.csv", kEarlierLines);
    }
    void betweenRuns(int round, std::mt19937&) override { topUpFreshOrders(round); }

    // Fresh orders for the run, unless the last run was cut before it marked its own: a pile of open orders
    // would make the start of every run longer than the whole run measured, and no cut would fall later.
    void topUpFreshOrders(int round)
    {
        if (invoices("SELECT HFINV FROM UFHFTRN WHERE HFSIWT = 0 AND HFINV >= " + std::to_string(kFreshInvoices))
                .size() < static_cast<std::size_t>(kFreshOrdersPerRound)) {
            addFreshOrders(round);
        }
    }

    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "A power cut is simulated on a loop-mounted ext4 image, and only root can mount one";
        }
        ASSERT_NO_FATAL_FAILURE(createProgramFolder("tg-exportpowerloss"));
        m_disk = std::make_unique<LoopDisk>(m_folder / "disk");
        if (const std::string error = m_disk->format(); !error.empty()) {
            GTEST_SKIP() << "No loop-mounted ext4 image on this machine: " << error;
        }
        ASSERT_NO_FATAL_FAILURE(createHost(m_disk->root() / "export", kHostOrders, kFreshOrdersPerRound));
        ASSERT_EQ(m_disk->sync(), "");
    }

    void TearDown() override
    {
        m_disk.reset();
        DemoHostTest::TearDown();
    }

    // After a round that broke the promise: a new disk with the earlier files, and only the orders marked
    // from now on count, so that every round is counted on its own and not for the same lost orders again.
    void startAfresh()
    {
        ASSERT_EQ(m_disk->format(), "");
        m_files->writeEarlierFiles();
        ASSERT_EQ(m_disk->sync(), "");
        forgetMarked();
    }

    // Where a run was when the power failed.
    struct PowerCut
    {
        bool midRun = false;
        std::chrono::microseconds at{}; // into the run; for a run that ended first, how long it took
        int markedByRun = 0;            // orders the run had marked on the host by then
        int exitCode = 0;               // of a run that ended first
    };

    int markedOnHost() { return static_cast<int>(invoices("SELECT HFINV FROM UFHFTRN WHERE HFSIWT <> 0").size()); }

    // Starts an export and cuts the power `delay` into it, or once it has ended when it ends first; the disk
    // left by the cut is the disk from then on.
    PowerCut exportCutAfter(std::chrono::microseconds delay)
    {
        PowerCut cut;
        const int markedBefore = markedOnHost();
        const auto started = std::chrono::steady_clock::now();
        RunningProgram run(start({"export", "--all", "--append", "yes"}));
        cut.midRun = !run.endsBefore(started + delay) && run.freeze();
        cut.at =
            cut.midRun
                ? delay
                : std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        cut.exitCode = run.exitCode();
        // Reopened orders marked again count too: none of them is open before the run.
        cut.markedByRun = markedOnHost() - markedBefore;
        const std::string copied = m_disk->copy();
        run.kill();
        EXPECT_EQ(copied, "");
        EXPECT_EQ(m_disk->startOnCopy(), "");
        return cut;
    }

    // What a mixer could take before the start, then the promise after a start of the program has put the
    // files in order. A start that refuses to settle them is allowed for damaged files, not after a power cut.
    Findings checkAfterPowerCut()
    {
        Findings findings;
        m_files->checkBeforeStart(findings);
        m_folderAfterCut = folderListing(m_disk->root() / "export");
        const auto [exitCode, errors] = cliWithErrors({"orders"});
        m_startSaid = errors;
        if (exitCode != 0) {
            findings.add("starts that refused to settle the files",
                         "exit code " + std::to_string(exitCode) + ": " + errors);
            return findings;
        }
        const std::map<long long, int> inFiles = m_files->ordersAfterStart(findings);
        checkOrders(inFiles, findings);
        m_ordersInFiles = static_cast<int>(inFiles.size());
        return findings;
    }

    // Runs cut at random points, then a run cut after it ended; every round checked on the disk the cut
    // left. Prints what happened.
    void cutRounds(const char* label, int defaultRounds, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        const int rounds = roundsToRun("TG_POWERLOSS_ROUNDS", defaultRounds);
        // The cut points are drawn within the time a whole run takes on this machine, and a quarter beyond it:
        // a run that ends before its cut shows how long a run takes now, and a run still going past that time
        // shows that runs take longer now (another program keeps the machine busy).
        int whole = 1500000;
        int cutMidRun = 0;
        int cutWhileMarking = 0; // mid-run, after the run had marked an order
        int violatingRounds = 0;
        std::map<std::string, std::pair<int, int>> kinds; // rounds and cases
        for (int round = 1; round <= rounds + 1; ++round) {
            betweenRuns(round, random);
            // The last run goes to its end: the power fails after the run said its files were complete.
            const bool toTheEnd = round > rounds;
            // Every other cut falls in the last quarter of a run, where the orders are written and marked.
            std::uniform_int_distribution<int> delayMicroseconds(round % 2 == 0 ? 50000 : whole * 3 / 4,
                                                                 std::max(whole + whole / 4, 60000));
            const PowerCut cut = exportCutAfter(toTheEnd ? std::chrono::microseconds(120s)
                                                         : std::chrono::microseconds(delayMicroseconds(random)));
            if (cut.midRun) {
                ++cutMidRun;
                cutWhileMarking += cut.markedByRun > 0 ? 1 : 0;
                whole = std::max(whole, static_cast<int>(cut.at.count()));
            } else {
                whole = static_cast<int>(cut.at.count());
                EXPECT_EQ(cut.exitCode, 0) << "round " << round;
            }
            const Findings findings = checkAfterPowerCut();
            if (findings.total() == 0) {
                continue;
            }
            ++violatingRounds;
            for (const auto& [kind, count] : findings.counts()) {
                ++kinds[kind].first;
                kinds[kind].second += count;
            }
            std::cout << "[ power    ] " << label << " round " << round << ", power cut "
                      << (cut.midRun ? "" : "after the run ended, ") << cut.at.count() / 1000 << " ms into the run, "
                      << cut.markedByRun << " orders marked by the run:\n"
                      << findings.summary() << "  the export folder after the power cut:\n"
                      << m_folderAfterCut << "  the start said: " << (m_startSaid.empty() ? "nothing\n" : m_startSaid);
            ASSERT_NO_FATAL_FAILURE(startAfresh());
        }
        std::cout << "[ power    ] " << label << ": " << rounds + 1 << " runs, " << cutMidRun << " cut mid-run ("
                  << cutWhileMarking << " after the run had marked orders), " << rounds + 1 - cutMidRun
                  << " cut after the run ended, " << m_ordersInFiles << " orders in the files at the end, "
                  << violatingRounds << " rounds with violations\n";
        for (const auto& [kind, counted] : kinds) {
            std::cout << "[ power    ]   " << kind << ": " << counted.second << " in " << counted.first << " rounds\n";
        }
        EXPECT_EQ(violatingRounds, 0);
        if (rounds >= 10) { // a short pass (CI's runs at other instants) checks the promise only
            EXPECT_GT(cutMidRun, rounds / 2);
        }
    }

    // The names and sizes in a folder, for a report.
    static std::string folderListing(const fs::path& folder)
    {
        std::string text;
        for (const std::string& name : testsupport::folderEntries(folder)) {
            std::error_code error;
            const auto size = fs::file_size(folder / name, error);
            text += "    " + name + (error ? "" : " " + std::to_string(size) + " bytes") + "\n";
        }
        return text;
    }

    std::unique_ptr<LoopDisk> m_disk;
    std::string m_folderAfterCut;
    std::string m_startSaid;
    int m_ordersInFiles = 0;
};

// The WEM pair, with an earlier batching file of about 0.7 MB.
using WemExportPowerLossTest = exportpromise::WemRounds<ExportPowerLossTest, 8000, 1000>;

TEST_F(ExportPowerLossTest, PowerCutAtAnyPointLosesNoOrderAndNoEarlierLine)
{
    cutRounds("Repete", 25, 20261216);
}

TEST_F(WemExportPowerLossTest, PowerCutAtAnyPointLosesNoOrderNoEarlierLineAndNoFormula)
{
    cutRounds("WEM", 22, 20261217);
}

} // namespace
