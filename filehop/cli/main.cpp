// filehop-cli: the transfer client without a window, over the same core as filehop.
#include "common/core/argumentlist.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/programfolder.h"
#include "common/core/regional.h"
#include "common/core/settingskeys.h"
#include "filehop/cli/clievents.h"
#include "filehop/cli/historycommand.h"
#include "filehop/cli/settingscommand.h"
#include "filehop/core/filehopsession.h"
#include "filehop/core/jobcheck.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/startup.h"
#include "filehop/keychain/desktopsecretstore.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace filehop::cli {

// Pairs the session's detail with the step that helps, in parentheses. The switch has no default,
// so a new SetupReason needs its own case here, or the parentheses come out empty.
void StreamEvents::attentionNeeded(SetupReason reason, std::string_view detail)
{
    std::string_view what;
    switch (reason) {
    case SetupReason::JobFileMissing:
        what = "add a job with \"filehop-cli jobs add\"";
        break;
    case SetupReason::NoHost:
        what = "set \"Host\" in section \"Transfer\" of FILEHOP.INI";
        break;
    case SetupReason::JobFailed:
        what = "check the FTP settings in section \"Transfer\" of FILEHOP.INI";
        break;
    }
    m_err << "filehop-cli: " << detail << " (" << what << ")\n" << std::flush;
}

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using common::ArgumentList;
using common::UsageError;

constexpr std::string_view kUsage =
    "Usage: filehop-cli [--dir FOLDER] COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  jobs list\n"
    "      the jobs of Tlgxfer.dat, numbered from 1\n"
    "  jobs add --pc-file PATH --ifs-dir DIR [--program-library LIB --program-name PGM]\n"
    "           [--stamped yes|no] [--whole-folder yes|no]\n"
    "      appends a job (stamped names: yes, whole folder: no unless given)\n"
    "  jobs remove N\n"
    "      removes job N\n"
    "  password\n"
    "      reads a password on standard input and prints its stored form for \"PWD\"\n"
    "  settings show\n"
    "      the FTP settings of FILEHOP.INI and where the password is kept (never the password)\n"
    "  settings set KEY=VALUE [KEY=VALUE...]\n"
    "      checks every value and writes them all or none; exit code 2 for a refused one. Keys: host,\n"
    "      port, user, password (\"password=-\" reads it on standard input), interval, area,\n"
    "      data-library, tls (yes|no), ca-file, passive (yes|no). The password goes to the desktop's\n"
    "      secret store when one runs, else into \"PWD\"\n"
    "  run-once [--wait SECONDS]\n"
    "      one tick of the transfer cycle, once the files have stood still for the settle time\n"
    "      (\"SettleSeconds\"); exit code 1 when any due file was not sent or a job or the settings\n"
    "      need attention, with a summary on standard error; when another filehop or filehop-cli\n"
    "      works on the folder: exit code 1 at once, or with --wait after waiting up to SECONDS\n"
    "      for it to end\n"
    "  watch\n"
    "      the transfer cycle on its timer (\"Interval\" seconds) until SIGINT or SIGTERM, which stop\n"
    "      a running upload (the file has its own name back and goes on the next run)\n"
    "  history [--file NAME] [--since YYYY-MM-DD] [--format text|json]\n"
    "      the transfer history (history.sqlite beside FILEHOP.INI), oldest first: every file a job\n"
    "      took, with its server name, fingerprint, host program call and outcome. --file: the files\n"
    "      of that local name, server name or local path (case ignored); --since: from that day on\n"
    "\n"
    "run-once and watch keep the program folder to themselves while they run (lock file\n"
    ".Tlgxfer.dat.lock) and append their log to filehop.log beside FILEHOP.INI.\n"
    "\n"
    "Options:\n"
    "  --dir FOLDER  the program folder with FILEHOP.INI and Tlgxfer.dat (default: the folder of\n"
    "                filehop-cli)\n"
    "  --help        show this text\n";

// Built by the same call as the session's own job file path, so the jobs commands edit the file
// that the cycle reads.
std::filesystem::path jobFilePath(const std::filesystem::path& folder)
{
    return common::SettingsFilePath(JobFileName, folder);
}

// A folder without a job file yields an empty list, which lets "jobs add" create the first one. A
// file that exists goes to readJobFile, whose errors pass on to run().
std::vector<XferJob> existingJobs(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    return readJobFile(path);
}

int jobsList(const std::filesystem::path& folder, ArgumentList& args, std::ostream& out)
{
    args.expectEmpty();
    const auto jobs = existingJobs(jobFilePath(folder));
    if (jobs.empty()) {
        out << "No jobs in " << jobFilePath(folder).string() << "\n";
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const XferJob& job = jobs[i];
        // Numbers start at 1 here and in jobsRemove, which subtracts 1 again. The two must stay in
        // step, or a user removes a different job from the one listed.
        out << i + 1 << ": " << job.PCFile << (job.WholeFolder ? " (whole folder)" : "") << " -> " << job.IFSDir
            << "\n   stamped names: " << (job.UseStampedName ? "yes" : "no");
        if (!job.ProgramName.empty()) {
            out << "; then calls " << job.ProgramLibrary << "/" << job.ProgramName;
        }
        out << "\n";
    }
    return 0;
}

// Takes all options, refuses leftovers, then checks the job before the job file is read or
// written. A refused job therefore leaves the file as it was.
int jobsAdd(const std::filesystem::path& folder, ArgumentList& args, std::ostream& out)
{
    XferJob job;
    job.PCFile = args.takeRequired("--pc-file");
    job.IFSDir = args.takeRequired("--ifs-dir");
    job.ProgramLibrary = args.takeValue("--program-library").value_or("");
    job.ProgramName = args.takeValue("--program-name").value_or("");
    // Left out, --stamped means yes and --whole-folder means no. The usage text states the same
    // defaults and has to change with them.
    job.UseStampedName = args.takeYesNo("--stamped").value_or(true);
    job.WholeFolder = args.takeYesNo("--whole-folder").value_or(false);
    args.expectEmpty();
    // Both empty means no host program is called, and both filled means one is. A library without
    // a program, or the reverse, makes the two sides differ and is refused.
    if (job.ProgramName.empty() != job.ProgramLibrary.empty()) {
        throw UsageError("--program-library and --program-name go together");
    }
    if (!job.PCFile.starts_with("/")) {
        throw UsageError("--pc-file must be an absolute path");
    }
    // jobRefusal judges the job against the program folder, its archive folder and the home
    // folder. It gives a reason for a job that may not be kept and nothing for one that may.
    const ProtectedFolders protectedFolders{folder, folder / ArchiveFolderName, homeFolder()};
    if (const auto refusal = jobRefusal(job, protectedFolders)) {
        throw JobFileError("The job is refused: " + *refusal);
    }
    const auto path = jobFilePath(folder);
    // The whole list is read, extended and written back. The new job stands last, so the new size
    // is also its number: with two jobs in the file, the message says job 3.
    auto jobs = existingJobs(path);
    jobs.push_back(job);
    writeJobFile(path, jobs);
    out << "Added job " << jobs.size() << " to " << path.string() << "\n";
    return 0;
}

int jobsRemove(const std::filesystem::path& folder, ArgumentList& args, std::ostream& out)
{
    const auto text = args.takePositional();
    args.expectEmpty();
    const auto path = jobFilePath(folder);
    auto jobs = existingJobs(path);
    std::size_t number = 0;
    // from_chars works on a pointer range, so the end is worked out once for the call and the
    // comparison. Without an argument it stays null, and the test of text in the condition stops
    // before using it.
    const char* end = text ? text->data() + text->size() : nullptr;
    // The whole argument must be a number in range. "3x" stops before the end and is refused. An
    // empty text or one too large for size_t leaves number at 0, which the lower bound catches.
    // With no jobs the upper bound is 0, so nothing passes.
    if (!text || std::from_chars(text->data(), end, number).ptr != end || number < 1 || number > jobs.size()) {
        throw UsageError("jobs remove needs the number of a job (1 to " + std::to_string(jobs.size()) + ")");
    }
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(number - 1));
    writeJobFile(path, jobs);
    out << "Removed job " << number << "; " << jobs.size() << " left\n";
    return 0;
}

// The prompt goes to err and the stored form to out, so standard output can be redirected into a
// file without the prompt in it.
int password(ArgumentList& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    args.expectEmpty();
    const std::string line = readHiddenLine(in, err, "Password: ");
    out << common::EncodeStoredPassword(std::string_view(line)) << "\n";
    return 0;
}

// Set by the signal handler and read by the session through options.stop. It stands at file scope
// because a signal handler gets no pointer to the running session, and it is atomic because the
// signal can arrive at any moment.
std::atomic<bool> g_stop{false};

// Does nothing but set the flag, since a signal handler may not allocate, log or take locks. The
// loops that look at the flag do the actual stopping.
extern "C" void onStopSignal(int)
{
    g_stop = true;
}

// Runs one tick or the endless watch over a FilehopSession. The session's constructor takes the
// folder's lock, so everything it needs while waiting for that lock must stand in options
// beforehand.
int runCycle(const std::filesystem::path& folder, ArgumentList& args, std::ostream& err, bool once)
{
    FilehopSessionOptions options;
    options.programName = "filehop-cli";
    options.userName = startupUserName();
    if (once) {
        // Taken for run-once alone; with watch, --wait stays among the arguments and expectEmpty
        // refuses it. The limit of 86,400 seconds is one day, and 0 means a single try for the
        // lock.
        options.lockWaitSeconds = static_cast<int>(args.takeInteger("--wait", 0, 86'400).value_or(0));
    }
    args.expectEmpty();
    // The handlers are installed before the session is built, because its constructor may already
    // be waiting for the lock and has to be stoppable then.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // SIGINT or SIGTERM ends the wait for the lock, and stops the running step within about a second;
    // nothing is lost.
    options.stop = &g_stop;
    // The wait time is captured by value because options is moved into the session below, while
    // err outlives the session and can be held by reference.
    options.waiting = [&err, wait = options.lockWaitSeconds](const std::string& inUse) {
        err << "filehop-cli: " << inUse << "; waiting up to " << wait << " s\n" << std::flush;
    };
    SystemClock clock;
    // Declared before the session so that it is destroyed after it: the password sources carry a
    // plain pointer to this store.
    const auto store = openDesktopSecretStore();
    // Throws when the folder's lock cannot be had, which ends in run() with the message and exit
    // code 1.
    FilehopSession session(folder, clock, std::move(options));
    if (!session.startupProblem().empty()) {
        err << "filehop-cli: " << session.startupProblem() << "\n";
    }
    session.cycle().setPasswordSources(cliPasswordSources(store.get()));
    // Attached after the constructor has run, so a start-up problem is printed above by hand.
    // events is destroyed before session, whose destructor drops its observer first for that
    // reason.
    StreamEvents events(err);
    session.setObserver(&events);
    if (once) {
        // False means a stop signal came before or during the settle wait, so no tick is started.
        if (!session.waitForSettledFiles()) {
            err << "filehop-cli: stopped before anything was sent\n";
            return kExitFailure;
        }
        session.tick();
        const TickReport& report = session.lastReport();
        if (!report.completed()) {
            err << "filehop-cli: " << report.summary() << "\n";
        }
        // Wider than the summary above: a tick can also need attention for a missing job file, a
        // missing host or an error shown on the way, and a calling script should see those as exit
        // code 1 too.
        return session.tickNeedsAttention() ? kExitFailure : 0;
    }
    const int interval = session.intervalSeconds();
    // CycleTimer never runs at an interval of 0 or less, so watch() would sit idle until a signal.
    // It is refused here, with the value from the INI file in the message.
    if (interval <= 0) {
        err << "filehop-cli: \"Interval\" in section \"Transfer\" is "
            << common::IniFile(common::FilehopIniPath(folder)).read(common::keys::TransferInterval)
            << ", so the cycle never runs\n";
        return kExitFailure;
    }
    err << "filehop-cli: watching " << jobFilePath(folder).string() << " every " << interval << " s\n" << std::flush;
    session.watch();
    err << "filehop-cli: stopped\n";
    return 0;
}

// Picks the command and turns its result into the exit code. A UsageError from a command prints
// the usage text and gives 2, while other exceptions print their message alone and give 1.
int run(const std::vector<std::string>& arguments)
{
    try {
        common::ProgramArguments line = common::readProgramArguments(arguments);
        if (line.help) {
            std::cout << kUsage;
            return 0;
        }
        const std::string& command = line.command;
        ArgumentList& args = line.rest;
        const std::filesystem::path programFolder = line.folder ? *line.folder : common::SettingsFolder();
        if (command == "jobs") {
            // A missing subcommand becomes an empty string, which matches none of the names below
            // and so ends in the same usage error as a wrong one.
            const auto sub = args.takePositional().value_or("");
            if (sub == "list") {
                return jobsList(programFolder, args, std::cout);
            }
            if (sub == "add") {
                return jobsAdd(programFolder, args, std::cout);
            }
            if (sub == "remove") {
                return jobsRemove(programFolder, args, std::cout);
            }
            throw UsageError("jobs needs list, add or remove");
        }
        if (command == "password") {
            return password(args, std::cin, std::cout, std::cerr);
        }
        if (command == "settings") {
            // The store has to live until settingsCommand returns, since cliPasswordSources passes
            // on a plain pointer to it.
            const auto store = openDesktopSecretStore();
            return settingsCommand(programFolder, args, cliPasswordSources(store.get()), std::cin, std::cout,
                                   std::cerr);
        }
        if (command == "history") {
            return historyCommand(programFolder, args, std::cout);
        }
        if (command == "run-once" || command == "watch") {
            return runCycle(programFolder, args, std::cerr, command == "run-once");
        }
        throw UsageError("Unknown command \"" + command + "\"");
    } catch (const UsageError& error) {
        std::cerr << "filehop-cli: " << error.what() << "\n\n" << kUsage;
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "filehop-cli: " << error.what() << "\n";
        return kExitFailure;
    }
}

} // namespace

} // namespace filehop::cli

int main(int argc, char** argv)
{
    // The same regional settings as the window, so that both stamp names alike.
    common::setRegionalFromSystemLocale();
    // The program's own name is left out, so "filehop-cli jobs list" arrives as the two arguments
    // "jobs" and "list".
    return filehop::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
