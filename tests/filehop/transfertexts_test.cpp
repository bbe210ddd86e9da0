/*
 * Checks the texts a transfer produces, from the host call and stamped file names to log and
 * progress lines, and the timer that paces the cycles, together with the program's start. Most
 * tests compare a function's result with an exact string, and progress is measured on a clock that
 * the test moves by hand. The regional settings are shared by the whole process, so tests that
 * change them restore the defaults before they end. The timer tests report jobs and dialogs as
 * events and check after each whether it may run.
 */
#include "common/core/datetimeformat.h"
#include "common/core/inifile.h"
#include "common/core/regional.h"
#include "filehop/core/cycletimer.h"
#include "filehop/core/startup.h"
#include "filehop/core/transfertexts.h"
#include "tests/support/fixedclock.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

namespace {

using filehop::Moment;
using testsupport::FixedClock;

Moment at(int year, int month, int day, int hour, int minute, int second, int millisecond = 0)
{
    return Moment{{year, month, day}, {hour, minute, second}, millisecond};
}

TEST(TransferTexts, PadText)
{
    // The result has exactly the width asked for: shorter text is filled with blanks, longer text
    // is cut.
    EXPECT_EQ(filehop::PadText("ab", 4), "ab  ");
    EXPECT_EQ(filehop::PadText("abcdef", 4), "abcd");
    EXPECT_EQ(filehop::PadText("", 2), "  ");
    EXPECT_EQ(filehop::PadText("abcd", 4), "abcd");
}

TEST(TransferTexts, HostCallCutsThePathAndDoublesQuotes)
{
    // Blanks around the folder are dropped and a slash is put before the name. "/ifs/in/A.TLG" has
    // 13 characters, so 87 blanks fill it to 100; the other two parameters are filled to 10.
    EXPECT_EQ(filehop::hostCallCommand("TGLIB", "TGIMP", " /ifs/in ", "A.TLG", "DATA", "DEFAULT"),
              "RCMD CALL TGLIB/TGIMP PARM('/ifs/in/A.TLG" + std::string(87, ' ') + "' 'DATA      ' 'DEFAULT   ')");

    const std::string dir = "/" + std::string(119, 'd');
    const std::string command =
        filehop::hostCallCommand("L", "P", dir, "VERYLONGFILENAME.TLG", "O'BRIEN", "A'B'C'D'E'F");
    const auto open = command.find("PARM('") + 6;
    // The 101st character has to be the closing quote, which proves that the cut falls at exactly
    // 100.
    EXPECT_EQ(command.substr(open, 101), dir.substr(0, 100) + "'") << "the host path is cut to 100 characters";
    EXPECT_NE(command.find(" 'O''BRIEN   ' "), std::string::npos) << command;
    // Cutting comes before doubling: eleven characters become "A'B'C'D'E'", and only then is each
    // quote doubled. The other way round, doubled quotes would use up the width and a pair could
    // be split, ending the parameter early.
    EXPECT_NE(command.find(" 'A''B''C''D''E''')"), std::string::npos) << command;
}

TEST(TransferTexts, HostPathIsPaddedByCharactersAndNeverCutsOne)
{
    const std::string e = "\xC3\xA9"; // one character, two bytes
    EXPECT_EQ(filehop::PadText(e + "a", 4), e + "a  ");
    EXPECT_EQ(filehop::PadText(e + e + e, 2), e + e);

    const std::string dir = "/" + std::string(97, 'd');
    const std::string command = filehop::hostCallCommand("L", "P", dir, e + e + e + ".TLG", "D", "A");
    const auto open = command.find("PARM('") + 6;
    const std::string path = command.substr(open, command.find("' '") - open);
    // The folder has 98 characters and the slash makes 99, which leaves room for one "é". That is
    // 101 bytes, so a cut by bytes would leave half a character.
    EXPECT_EQ(path, dir + "/" + e) << "100 characters: the directory, \"/\" and one whole character";

    const std::string shortCommand = filehop::hostCallCommand("L", "P", "/", e + ".TLG", "D", "A");
    const auto shortOpen = shortCommand.find("PARM('") + 6;
    // The root folder gets no second slash. The path has six characters in seven bytes, hence 94
    // blanks.
    EXPECT_EQ(shortCommand.substr(shortOpen, shortCommand.find("' '") - shortOpen),
              "/" + e + ".TLG" + std::string(94, ' '));
}

TEST(TransferTexts, StampedFileNames)
{
    common::setRegional({});
    const auto pm = filehop::StampedFileName(at(2026, 12, 14, 16, 5, 9), "/ifs/in");
    // The name is the regional date and time, 12/14/2026 4:05:09 PM, without slashes, colons and
    // blanks.
    EXPECT_EQ(pm.name, "1214202640509PM.TLG");
    EXPECT_EQ(pm.type, common::net::TransferType::Binary);
    const auto midnight = filehop::StampedFileName(at(2026, 1, 2, 0, 0, 0), "/ifs/in");
    // At exactly midnight the time adds nothing, and only the date 1/2/2026 is left.
    EXPECT_EQ(midnight.name, "122026.TLG");
    const auto library = filehop::StampedFileName(at(2026, 12, 14, 16, 5, 9), "/qsys.lib/mylib.lib/");
    // Under /qsys.lib the name is "#" and nine characters, "420264050", out of the longer stamp
    // "1214202640509PM", and the transfer type changes to ASCII.
    EXPECT_EQ(library.name, "#420264050.FILE");
    EXPECT_EQ(library.type, common::net::TransferType::Ascii);

    common::RegionalSettings german;
    german.shortDateFormat = "dd.MM.yy";
    german.longTimeFormat = "HH:mm:ss t";
    common::setRegional(german);
    // Dots of the date stay, while the colons and the blank before the empty "t" are dropped.
    EXPECT_EQ(filehop::StampedFileName(at(2026, 12, 4, 6, 5, 9), "x").name, "04.12.26060509.TLG");
    common::setRegional({});
}

TEST(TransferTexts, DateTimePatterns)
{
    const common::Date date{2026, 3, 7};
    struct Case
    {
        const char* pattern;
        common::TimeOfDay time;
        const char* expected;
    };
    // Hour 0 is 12 on the twelve-hour clock, and the case of "AP" decides the case of the output.
    // "t" yields nothing but the blank before it stays. Quoted text is copied as it is, with two
    // quotes standing for one.
    const Case cases[] = {
        {"M/d/yyyy h:mm:ss AP", {0, 5, 9}, "3/7/2026 12:05:09 AM"},
        {"MM/dd/yy hh:mm ap", {13, 0, 0}, "03/07/26 01:00 pm"},
        {"d.M.yyyy HH:mm:ss t", {7, 8, 9}, "7.3.2026 07:08:09 "},
        {"'at' H 'o''clock'", {9, 0, 0}, "at 9 o'clock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::formatDateTimePattern(c.pattern, date, c.time), c.expected) << c.pattern;
    }
}

TEST(TransferTexts, LogLinesSplitAtCarriageReturnsAndHidePasswords)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(filehop::AddLogLines("<<- ", "250 OK\r\n226 Done"), (Lines{"<<- 250 OK", "<<- 226 Done"}));
    EXPECT_EQ(filehop::AddLogLines("<<- ", "no line end"), (Lines{"<<- no line end"}));
    // A carriage return ends a line and the line feed after it is dropped, so two returns in a row
    // give an empty line. The end of the last line does not start another.
    EXPECT_EQ(filehop::AddLogLines("->> ", "A\rB\r\r\nC\r\n"), (Lines{"->> A", "->> B", "->> ", "->> C"}));
    EXPECT_EQ(filehop::AddLogLines("->> ", "PASS secret\r\n"), Lines{});
    // A line is left out wherever "PASS" stands in it, even in a harmless reply from the server.
    // The test is case-sensitive, so the lower-case reply below is kept.
    EXPECT_EQ(filehop::AddLogLines("<<- ", "331 Send PASS now\r\n230 in\r\n"), (Lines{"<<- 230 in"}));
    EXPECT_EQ(filehop::AddLogLines("<<- ", "331 pass word\r\n"), (Lines{"<<- 331 pass word"}));
    EXPECT_EQ(filehop::AddLogLines("<<- ", ""), Lines{});
}

TEST(TransferTexts, ProgressTexts)
{
    common::setRegional({});
    FixedClock clock;
    clock.moment = at(2026, 12, 14, 10, 0, 0);
    filehop::ProgressMeter meter(clock);
    meter.workBegin(10 * 1024 * 1024);
    EXPECT_EQ(meter.work(true, 1000), "Uploade speed 0.00 KB/s; ") << "no time has passed yet";
    clock.advanceMilliseconds(2000);
    // 1 MB in 2 seconds is 512 KB/s, and the 9216 KB still to come take 18 seconds.
    EXPECT_EQ(meter.work(true, 1024 * 1024), "Uploade speed 512.00 KB/s; Time remaining  0: 0:18");
    clock.advanceMilliseconds(500);
    // The second argument is the total so far and not an increment: after 2.5 seconds the same
    // 1024 KB give 409.60 KB/s. The 22.5 seconds left are cut to 22.
    EXPECT_EQ(meter.work(false, 1024 * 1024), "Download speed 409.60 KB/s; Time remaining  0: 0:22");
    EXPECT_EQ(meter.position(), 1024U * 1024U);
    EXPECT_EQ(meter.workEnd(), "Transfer complete.");

    // Hours, minutes and seconds blank-padded; the decimal separator is the regional one.
    common::RegionalSettings comma;
    comma.decimalSeparator = ',';
    common::setRegional(comma);
    // Without a known total, more bytes than the total leave no time rather than a wrapped one.
    meter.workBegin(0);
    clock.advanceMilliseconds(1000);
    EXPECT_EQ(meter.work(true, 1024), "Uploade speed 1,00 KB/s; Time remaining  0: 0: 0");
    // A new start also resets the time measured. At 1 KB/s the remaining 39,999 KB take 39,999
    // seconds, which is 11 hours, 6 minutes and 39 seconds.
    meter.workBegin(40'000ULL * 1024);
    clock.advanceMilliseconds(1000);
    EXPECT_EQ(meter.work(true, 1024), "Uploade speed 1,00 KB/s; Time remaining 11: 6:39");
    common::setRegional({});
}

TEST(CycleTimer, NeverRunsDuringAJobOrTheSetupDialog)
{
    std::vector<std::pair<bool, int>> applied;
    // The callback stands in for the real timer and records what it is told; seconds arrive there
    // as milliseconds.
    filehop::CycleTimer timer([&](bool running, int interval) { applied.emplace_back(running, interval); });
    timer.setIntervalSeconds(2);
    EXPECT_FALSE(timer.running());
    timer.start();
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(applied.back(), std::make_pair(true, 2000));

    timer.jobStarted();
    EXPECT_FALSE(timer.running());
    // The setup dialog opened and closed during the job does not restart the timer...
    ASSERT_TRUE(timer.setupOpened());
    EXPECT_FALSE(timer.setupOpened()) << "a second dialog is not opened";
    timer.setupClosed();
    EXPECT_FALSE(timer.running());
    // A start during a job does not take effect at once, or a second cycle could begin while the
    // first is running.
    timer.start();
    EXPECT_FALSE(timer.running());
    // ...the end of the job does.
    timer.jobEnded();
    EXPECT_TRUE(timer.running());

    // A job that ends while the dialog is open leaves the timer stopped until the dialog closes.
    timer.setupOpened();
    timer.jobStarted();
    timer.jobEnded();
    EXPECT_FALSE(timer.running());
    timer.setupClosed();
    EXPECT_TRUE(timer.running());

    timer.setIntervalSeconds(0);
    EXPECT_FALSE(timer.running()) << "an interval of 0 never ticks";
    EXPECT_EQ(applied.back().first, false);
}

TEST(CycleTimer, SetupCommandRereadsTheIntervalAfterOkAndTheDataLibraryAfterEitherButton)
{
    testsupport::TempFolder folder;
    common::IniFile ini(folder.path() / "FILEHOP.INI");
    // The file says 7 seconds and the timer 2, so the interval afterwards shows whether the file
    // was read again.
    ini.writeInteger("Transfer", "Interval", 7);
    ini.writeString("Transfer", "DataLib", "NEWLIB");
    filehop::CycleTimer timer;
    timer.setIntervalSeconds(2);
    timer.start();
    std::string dataLibrary = "DIALOGLIB";

    bool runningInDialog = true;
    // The callback plays the dialog: true stands for OK and false for Cancel. The data library is
    // passed as a variable that the call overwrites from "DataLib".
    filehop::runSetupCommand(timer, ini, dataLibrary, [&] {
        runningInDialog = timer.running();
        return false;
    });
    EXPECT_FALSE(runningInDialog);
    EXPECT_TRUE(timer.running()) << "Cancel restarts the timer";
    EXPECT_EQ(timer.intervalMs(), 2000) << "with the old interval";
    EXPECT_EQ(dataLibrary, "NEWLIB") << "the dialog's data library is the export program's, not the transfers'";
    dataLibrary = "DIALOGLIB";

    timer.jobStarted();
    filehop::runSetupCommand(timer, ini, dataLibrary, [] { return true; });
    // The new interval is taken at once even though a job is running; only the restart waits for
    // the job to end.
    EXPECT_EQ(timer.intervalMs(), 7000);
    EXPECT_EQ(dataLibrary, "NEWLIB");
    EXPECT_FALSE(timer.running()) << "no restart while a job runs";
    timer.jobEnded();
    EXPECT_TRUE(timer.running());
}

TEST(Startup, AllotsTheUserNumberAndMakesTheArchiveFolder)
{
    testsupport::TempFolder folder;
    const auto first = filehop::startFilehop(folder.path(), "ann");
    // Numbers start at 27850 and go up by one for each new user. A known user gets the same one
    // again, and an empty name counts as a user of its own.
    EXPECT_EQ(first.userPort, 27850);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "FileXfer"));
    EXPECT_EQ(filehop::startFilehop(folder.path(), "bob").userPort, 27851);
    EXPECT_EQ(filehop::startFilehop(folder.path(), "ann").userPort, 27850);
    EXPECT_EQ(filehop::startFilehop(folder.path(), "").userPort, 27852);
    common::IniFile ini(folder.path() / "FILEHOP.INI");
    EXPECT_EQ(ini.readInteger("Connect", "Port", 0), 27852);
    EXPECT_EQ(filehop::helpPageAddress(ini), "http://www.tillgrove.com/html/TransferClient.htm");
    ini.writeString("Transfer", "HelpServer", "https://help.example.net/");
    // The slash at the end of the configured server is not doubled when the page's path is added.
    EXPECT_EQ(filehop::helpPageAddress(ini), "https://help.example.net/html/TransferClient.htm");
}

} // namespace
