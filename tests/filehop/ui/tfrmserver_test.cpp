/*
 * Drives the main window of the transfer client through start, settings, tray, menus, uploads,
 * outages and its log. The window tests prepare a temporary program folder, build the window over
 * a real session with a fixed clock and scripted prompts, and replace dialogs, tray checks and
 * browser by hooks. A tick comes from the window's own timer, from a direct call or from the tray
 * menu. Results are read from widgets, from files left on disk and from the commands a local FTP
 * test server recorded. Settings and hooks have to be ready before the window that starts from
 * them.
 */
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/ui/taboutbox.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/transfertexts.h"
#include "filehop/ui/tfrmserver.h"
#include "tests/filehop/cyclefixture.h"
#include "tests/support/ftptestserver.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using filehop::TfrmServer;
using testsupport::FtpTestServer;
using testsupport::TempFolder;

// Handles events in slices of up to 20 ms until the condition holds, and returns false once more
// than the given time has passed. The condition is asked first, so one that already holds returns
// true without handling an event. A plain sleep would hold up the window's timers and signals.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A fixed user name makes the per-user key in the settings file predictable: for ann it is
// annPort, whatever account runs the tests.
filehop::FilehopSessionOptions asAnn()
{
    filehop::FilehopSessionOptions options;
    options.userName = "ann";
    return options;
}

struct Window
{
    // The hooks are taken by value and moved into the window, so a test has to fill them in before
    // it builds this fixture.
    Window(const fs::path& folder, TfrmServer::Hooks hooks)
        : session(folder, clock, asAnn()), window(session, prompts, std::move(hooks))
    {
        window.show();
    }
    // The order of these members matters: the session is constructed from the clock, and the
    // window from the session and the prompts. Destruction runs in reverse, so the window goes
    // first.
    common::ScriptedPrompts prompts;
    testsupport::FixedClock clock;
    filehop::FilehopSession session;
    TfrmServer window;
};

TfrmServer::Hooks noTray()
{
    TfrmServer::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    hooks.setupDialog = [](QWidget*) { return false; };
    return hooks;
}

// Support staff, scripts and tests find the window's menus, timers and tray menu by their system names.
TEST(TfrmServer, ControlsCarryTheirSystemNames)
{
    TempFolder folder;
    Window w(folder.path(), noTray());
    const TfrmServer& window = w.window;
    const std::vector<std::pair<const QObject*, const char*>> controls{
        {window.Memo1, "Memo1"},
        {window.BtnMin, "BtnMin"},
        {window.Label1, "Label1"},
        {window.File1, "File1"},
        {window.Setup1, "Setup1"},
        {window.Exit1, "Exit1"},
        {window.Help1, "Help1"},
        {window.About1, "About1"},
        {window.Timer1, "Timer1"},
        {window.TrayMenu, "TrayMenu"},
        {window.TraySendNow, "TraySendNow"},
        {window.TransferSettings1, "TransferSettings1"},
    };
    for (const auto& [control, name] : controls) {
        // Comparing pointers and not only names also catches a name that was set on the wrong
        // control.
        EXPECT_EQ(window.findChild<QObject*>(QString::fromLatin1(name)), control) << name;
    }
    EXPECT_EQ(window.objectName(), QStringLiteral("frmServer"));
}

TEST(TfrmServer, StartsWithoutASettingsFile)
{
    TempFolder folder;
    Window w(folder.path(), noTray());
    TfrmServer& window = w.window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("File Transfer Client"));
    EXPECT_EQ(window.width(), 414);
    // The 245 pixels are shared by the central widget and the status bar; a status bar 20 pixels
    // high would leave 225 for the widget.
    EXPECT_EQ(window.centralWidget()->height(), 245 - window.statusBar()->height());
    EXPECT_EQ(window.BtnMin->text(), QStringLiteral("&Minimize"));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    const auto menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Help"));
    const auto help = window.Help1->actions();
    ASSERT_EQ(help.size(), 3);
    EXPECT_EQ(help[0]->text(), QStringLiteral("Server Help"));
    EXPECT_TRUE(help[1]->isSeparator());
    EXPECT_EQ(help[2]->text(), QStringLiteral("About..."));
    EXPECT_EQ(window.File1->actions()[0]->text(), QStringLiteral("&Setup"));
    EXPECT_EQ(window.File1->actions()[1]->text(), QStringLiteral("&Transfer Settings..."));
    EXPECT_EQ(window.File1->actions()[2]->text(), QStringLiteral("E&xit"));

    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(window.Timer1->interval(), 2000);
    EXPECT_TRUE(fs::is_directory(folder.path() / "FileXfer"));
    const common::IniFile ini(folder.path() / "FILEHOP.INI");
    // A missing key would give the fallback 0, so 27850 shows that the start itself wrote both
    // entries.
    EXPECT_EQ(ini.readInteger("Connect", "annPort", 0), 27850);
    EXPECT_EQ(ini.readInteger("Connect", "LastPort", 0), 27850);
    EXPECT_EQ(window.session().dataLibrary(), "");
    EXPECT_FALSE(window.isMinimized());
}

TEST(TfrmServer, StartsFromItsSettingsAndMinimizes)
{
    TempFolder folder;
    // Written before the window is built, because the window takes these values at its start. The
    // interval is stored in seconds, so 5 becomes a timer of 5000 ms.
    common::IniFile ini(folder.path() / "FILEHOP.INI");
    ini.writeInteger("Transfer", "Interval", 5);
    ini.writeString("Transfer", "DataLib", "FEEDLIB");
    ini.writeBool("Transfer", "Minimize", true);
    Window w(folder.path(), noTray());
    TfrmServer& window = w.window;
    EXPECT_EQ(window.Timer1->interval(), 5000);
    EXPECT_EQ(window.session().dataLibrary(), "FEEDLIB");
    // No notification area here: minimised to the task bar, said once in the log.
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }, 2000));
    EXPECT_TRUE(window.Timer1->isActive()) << "the cycle already runs";
    window.showNormal();
    window.BtnMin->click();
    EXPECT_EQ(window.Memo1->toPlainText().count(QStringLiteral("no notification area")), 1)
        << window.Memo1->toPlainText().toStdString();
}

TEST(TfrmServer, TrayIconRestoresOnlyOnDoubleClick)
{
    TempFolder folder;
    TfrmServer::Hooks hooks = noTray();
    hooks.trayAvailable = [] { return true; };
    Window w(folder.path(), hooks);
    TfrmServer& window = w.window;
    window.BtnMin->click();
    ASSERT_NE(window.TrayIcon, nullptr);
    EXPECT_TRUE(window.inTray());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.TrayIcon->toolTip(),
              QStringLiteral("File transfer client - Double-click to restore the application"));
    // The slot is called directly, so no mouse is needed. The three reasons other than a double
    // click have to leave the window hidden.
    window.TrayIconActivated(QSystemTrayIcon::Trigger);
    window.TrayIconActivated(QSystemTrayIcon::Context);
    window.TrayIconActivated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(window.isVisible());
    window.TrayIconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.inTray());
    EXPECT_TRUE(window.Timer1->isActive());
}

TEST(TfrmServer, MenuCommands)
{
    TempFolder folder;
    TfrmServer::Hooks hooks = noTray();
    // These locals are captured by reference and declared before the window, so they outlive it
    // and the test can read what the hooks left in them.
    QUrl opened;
    int abouts = 0;
    hooks.openUrl = [&](const QUrl& url) { opened = url; };
    hooks.aboutBox = [&](QWidget*) { ++abouts; };
    Window w(folder.path(), hooks);
    w.window.ServerHelp1->trigger();
    EXPECT_EQ(opened.toString(), QStringLiteral("http://www.tillgrove.com/html/TransferClient.htm"));
    w.window.About1->trigger();
    EXPECT_EQ(abouts, 1);
    w.window.Exit1->trigger();
    EXPECT_FALSE(w.window.isVisible());
}

TEST(TfrmServer, AboutBoxNamesTheInterface)
{
    // The about box of filehop shows the record of the filehop program file.
    common::ScriptedPrompts prompts;
    common::TAboutBox box(prompts, fs::path(TG_BINARY_DIR) / "bin" / "filehop");
    box.FormShow();
    EXPECT_EQ(box.ProductName->text(), QStringLiteral("Tillgrove Interface"));
    EXPECT_EQ(box.Version->text(), QStringLiteral("Version 1.0.0.0"));
}

// Follows one upload from the first tick to the restart of the timer. The checks of tickRunning in
// between matter: once the job is over, the others would say nothing about a running one.
TEST(TfrmServer, StaysResponsiveAndRestartsTheTimerOnlyAfterTheJob)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    const fs::path program = folder.path() / "prog";
    fs::create_directories(program);
    common::IniFile ini(program / "FILEHOP.INI");
    ini.writeString("Transfer", "Host", "127.0.0.1");
    ini.writeInteger("Transfer", "FTPPort", server.port());
    ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("secret")));
    ini.writeInteger("Transfer", "Interval", 1);
    ini.writeInteger("Transfer", "SettleSeconds", 0);
    const fs::path local = folder.path() / "out" / "big.dat";
    // The size works together with the speed limit set below: both stretch the upload so that the
    // checks of log, status bar and setup happen before it ends. With a much smaller file or a
    // higher limit, tickRunning could turn false too early.
    testsupport::writeBytes(local, std::string(1'500'000, 'q'));
    filehop::writeJobFile(program / "Tlgxfer.dat",
                          std::vector<filehop::XferJob>{{local.string(), "/", "L", "P", "", true, false}});

    int dialogs = 0;
    TfrmServer::Hooks hooks = noTray();
    // Plays a user who changes the interval and confirms. The new value goes only into the
    // settings file, so the window has to read that again to learn of it.
    hooks.setupDialog = [&](QWidget*) {
        ++dialogs;
        common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "Interval", 3);
        return true;
    };
    Window w(program, hooks);
    TfrmServer& window = w.window;
    window.cycle().setMaxSendSpeed(500'000);

    ASSERT_TRUE(waitUntil([&] { return window.tickRunning(); }));
    EXPECT_FALSE(window.Timer1->isActive()) << "no tick while one runs";
    // The event loop keeps running during the upload: timers fire and the log and status bar fill.
    int beats = 0;
    // Five beats of 50 ms take about a quarter of a second of working event loop. As tickRunning
    // still holds after them, they came during the upload and not after it.
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(50);
    ASSERT_TRUE(waitUntil([&] { return window.statusText().startsWith(QStringLiteral("Uploade speed ")); }));
    ASSERT_TRUE(waitUntil([&] { return beats >= 5; }));
    EXPECT_TRUE(window.tickRunning());
    EXPECT_TRUE(window.Memo1->toPlainText().contains(QStringLiteral("->> USER TILLGROV")));

    // Setup during the job: the new interval is taken, but the timer waits for the job to end.
    window.Setup1->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(window.cycleTimer().intervalMs(), 3000);
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_TRUE(window.tickRunning());

    ASSERT_TRUE(waitUntil([&] { return !window.tickRunning(); }, 20'000));
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(window.Timer1->interval(), 3000);
    // No events are handled between the end of the job and these checks, so a second tick cannot
    // add commands: one job means exactly one upload and one host call.
    EXPECT_EQ(server.commands("STOR").size(), 1U);
    EXPECT_EQ(server.commands("RCMD").size(), 1U);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(window.Memo1->toPlainText().contains(QStringLiteral("PASS")));
    EXPECT_EQ(window.statusText(), QStringLiteral("Disconnected."));
    EXPECT_FALSE(window.Label1->text().isEmpty());

    // Setup with no job running restarts the timer at once.
    window.Setup1->trigger();
    EXPECT_TRUE(window.Timer1->isActive());
}

// A program folder whose settings point at a port where nothing listens (no server yet), a due job for
// one local file with a host program call, and an interval so long that only the test steps the ticks.
struct OutageFolder
{
    // The folder is declared first because both paths are derived from it. The server is declared
    // last, so it is destroyed before the folder it was started with.
    OutageFolder() : program(temp.path() / "prog"), local(temp.path() / "out" / "feed.csv")
    {
        fs::create_directories(program);
        common::IniFile ini(program / "FILEHOP.INI");
        ini.writeString("Transfer", "Host", "127.0.0.1");
        ini.writeInteger("Transfer", "FTPPort", testsupport::unusedPort());
        ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("secret")));
        ini.writeString("Transfer", "DataLib", "COYDATA");
        ini.writeInteger("Transfer", "Interval", 3600);
        ini.writeInteger("Transfer", "SettleSeconds", 0);
        testsupport::writeBytes(local, "orders");
        filehop::writeJobFile(program / "Tlgxfer.dat",
                              std::vector<filehop::XferJob>{{local.string(), "/", "TGLIB", "TGIMP", "", true, false}});
    }
    // Ends the outage by starting a server and writing its port over the dead one. This also works
    // with a window already open, because its next tick uses the new port.
    void startServer()
    {
        server = std::make_unique<FtpTestServer>(temp.path());
        common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "FTPPort", server->port());
    }

    TempFolder temp;
    fs::path program;
    fs::path local;
    std::unique_ptr<FtpTestServer> server;
};

// One step of the cycle timer: a tick as Timer1 would start it, waited for.
void tickNow(TfrmServer& window)
{
    // The spy has to exist before the tick starts. Its wait counts only signals that arrive while
    // it waits, so the tick has to finish through the event loop and not inside the call of
    // Timer1Timer.
    QSignalSpy finished(&window, &TfrmServer::tickFinished);
    window.Timer1Timer();
    // A failure here leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(finished.wait(20'000));
    QApplication::processEvents();
}

// QIcon has no comparison by content, so icons are compared as images of 32 by 32 pixels.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage();
}

// Runs two failing ticks and then a good one. The fixed clock starts at 16:05:09 and moves on 2
// seconds after each failing tick, so the errors carry 16:05:09 and 16:05:11, and the upload is
// logged at 16:05:13.
TEST(TfrmServer, ThroughAnOutageWithoutADialogAndSendsOnceTheServerIsBack)
{
    OutageFolder folder;
    int setups = 0;
    int transferSettings = 0;
    QStringList notices;
    TfrmServer::Hooks hooks = noTray();
    hooks.trayAvailable = [] { return true; };
    hooks.setupDialog = [&](QWidget*) { return ++setups, false; };
    hooks.transferSettingsDialog = [&](QWidget*) { return ++transferSettings, false; };
    hooks.trayMessage = [&](const QString& title, const QString& text) {
        notices << title + QStringLiteral(": ") + text;
    };
    Window w(folder.program, hooks);
    TfrmServer& window = w.window;
    window.BtnMin->click();
    ASSERT_TRUE(window.inTray());
    const QImage normalIcon = iconImage(window.TrayIcon->icon());

    for (int tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(tick);
        tickNow(window);
        ASSERT_TRUE(window.fault());
        EXPECT_EQ(window.statusText().toStdString(), window.fault()->error + " - trying again at the next tick.");
        // The tool tip carries the time of the latest error and so changes with each tick, while
        // the one notification keeps the time of the first.
        EXPECT_EQ(window.TrayIcon->toolTip().toStdString(), "File transfer client - transfers failing\nLast error (" +
                                                                filehop::formatShortDateLongTime(w.clock.moment) +
                                                                "): " + window.fault()->error);
        EXPECT_NE(iconImage(window.TrayIcon->icon()), normalIcon) << "a distinct icon";
        EXPECT_TRUE(window.Timer1->isActive()) << "the next tick comes by itself";
        w.clock.advanceMilliseconds(2000);
    }
    EXPECT_EQ(setups, 0);
    EXPECT_EQ(transferSettings, 0);
    EXPECT_TRUE(w.prompts.texts().empty());
    ASSERT_EQ(notices.size(), 1) << "one notification per outage";
    EXPECT_TRUE(notices[0].contains(QStringLiteral("The transfers stopped at 12/14/2026 4:05:09 PM")))
        << notices[0].toStdString();
    EXPECT_TRUE(fs::exists(folder.local));

    // The server comes back: the next tick sends the file, with no one touching the window.
    folder.startServer();
    tickNow(window);
    EXPECT_EQ(folder.server->commands("STOR").size(), 1U);
    EXPECT_EQ(folder.server->commands("RCMD").size(), 1U);
    EXPECT_FALSE(fs::exists(folder.local));
    EXPECT_FALSE(window.fault());
    EXPECT_EQ(window.TrayIcon->toolTip(),
              QStringLiteral("File transfer client - Double-click to restore the application"));
    EXPECT_EQ(iconImage(window.TrayIcon->icon()), normalIcon);
    EXPECT_EQ(window.statusText(), QStringLiteral("Disconnected."));
    // Still one: the recovery shows in the icon, the tool tip and the log, without a second
    // notification.
    EXPECT_EQ(notices.size(), 1);
    const QString log = window.Memo1->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("2026-12-14 16:05:13 Uploading ") + QString::fromStdString(folder.local)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Transfers go through again"))) << log.toStdString();
    EXPECT_EQ(setups + transferSettings, 0);
}

// Opens the setup dialog once with Cancel and once with OK. Both times the hook leaves CO8DATA in
// the session, yet the host call has to name COYDATA, the DataLib of the settings file.
TEST(TfrmServer, TheSetupDialogLeavesTheTransfersTheirDataLibrary)
{
    OutageFolder folder;
    folder.startServer();
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        testsupport::writeBytes(folder.local, "orders");
        TfrmServer::Hooks hooks = noTray();
        // The shared setup dialog hands the export program's host settings, with a library of their own,
        // back to the session.
        filehop::FilehopSession* session = nullptr;
        // The hook is made before the window exists, so it captures the session pointer by
        // reference; the pointer is set before the dialog opens.
        hooks.setupDialog = [ok, &session](QWidget*) {
            session->setHostSettings({"*DEMO", "CO8DATA"});
            return ok;
        };
        Window w(folder.program, hooks);
        session = &w.window.session();
        w.window.Setup1->trigger();
        EXPECT_EQ(w.window.session().dataLibrary(), "COYDATA");
        tickNow(w.window);
        const auto calls = folder.server->commands("RCMD");
        ASSERT_FALSE(calls.empty());
        // The library name is padded with blanks to ten characters, here 7 letters and 3 blanks.
        // Both rounds share one server, whose list still holds the first round's call, so the last
        // entry is the one to check.
        EXPECT_NE(calls.back().find("'COYDATA   '"), std::string::npos) << calls.back();
    }
}

TEST(TfrmServer, TheTransferSettingsOpenByThemselvesOnlyWithoutAHost)
{
    OutageFolder folder;
    common::IniFile(folder.program / "FILEHOP.INI").writeString("Transfer", "Host", "");
    int setups = 0;
    int transferSettings = 0;
    TfrmServer::Hooks hooks = noTray();
    hooks.setupDialog = [&](QWidget*) { return ++setups, false; };
    // Set only after the window is built, so the hook relies on the dialog opening at a tick and
    // not during construction.
    Window* window = nullptr;
    hooks.transferSettingsDialog = [&](QWidget*) {
        ++transferSettings;
        EXPECT_FALSE(window->window.Timer1->isActive()) << "no tick while the dialog is open";
        return false;
    };
    Window w(folder.program, hooks);
    window = &w;
    tickNow(w.window);
    // The host is still empty after the first dialog was cancelled, so this tick would open it
    // again if nothing remembered that.
    tickNow(w.window);
    EXPECT_EQ(transferSettings, 1) << "once, not at every tick";
    EXPECT_EQ(setups, 0);
    EXPECT_TRUE(fs::exists(folder.local));
    EXPECT_TRUE(w.window.Timer1->isActive());
}

TEST(TfrmServer, TrayMenuShowsSendsNowAndQuits)
{
    OutageFolder folder;
    folder.startServer();
    TfrmServer::Hooks hooks = noTray();
    hooks.trayAvailable = [] { return true; };
    Window w(folder.program, hooks);
    TfrmServer& window = w.window;
    window.BtnMin->click();
    ASSERT_EQ(window.TrayIcon->contextMenu(), window.TrayMenu);
    const auto actions = window.TrayMenu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Show Filehop"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Send Now"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Quit"));

    // A single left click does nothing; "Send Now" sends at once, not after the hour's interval.
    window.TrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());
    // With an interval of 3600 seconds, a tick that finishes within this wait of 20 seconds can
    // only come from the menu.
    QSignalSpy finished(&window, &TfrmServer::tickFinished);
    window.TraySendNow->trigger();
    ASSERT_TRUE(finished.wait(20'000));
    EXPECT_EQ(folder.server->commands("STOR").size(), 1U);
    EXPECT_TRUE(window.inTray());

    window.TrayShow->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.inTray());
    // The window goes back to the tray first, so that Quit is tried while it is hidden.
    window.BtnMin->click();
    QSignalSpy closed(&window, &TfrmServer::closed);
    window.TrayQuit->trigger();
    EXPECT_EQ(closed.count(), 1);
}

// The numbered lines show by their text which ones were dropped. At the third job start there are
// 3000 a-lines and 4000 b-lines; 5000 of these 7000 are kept, so the oldest 2000 go and a2000
// becomes the first one left.
TEST(TfrmServer, TheLogKeepsTheRunningJobWholeAndMarksWhatItDrops)
{
    TempFolder folder;
    Window w(folder.path(), noTray());
    TfrmServer& window = w.window;
    const auto add = [&](const QString& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            window.addLogLine(prefix + QString::number(i));
        }
    };
    const auto line = [&](int number) { return window.Memo1->document()->findBlockByNumber(number).text(); };
    // The count fills %1 and the path %2. The path goes in last, so a percent sign in it cannot be
    // taken for a place to fill.
    const auto mark = [&](int dropped) {
        return QStringLiteral("[%1 earlier lines left out here; %2 has every line]")
            .arg(dropped)
            .arg(QString::fromStdString((folder.path() / "filehop.log").string()));
    };
    window.startJobLog();
    add(QStringLiteral("a"), 3000);
    window.startJobLog();
    add(QStringLiteral("b"), 4000);
    EXPECT_EQ(window.Memo1->document()->blockCount(), 7000) << "nothing goes while a job runs";

    window.startJobLog();
    EXPECT_EQ(window.Memo1->document()->blockCount(), 1 + TfrmServer::kKeptLogLines);
    EXPECT_EQ(line(0), mark(2000));
    EXPECT_EQ(line(1), QStringLiteral("a2000"));
    add(QStringLiteral("c"), 6000);
    EXPECT_EQ(line(1), QStringLiteral("a2000"));
    EXPECT_EQ(line(11000), QStringLiteral("c5999"));

    // The 11000 lines are cut to 5000, so 6000 more go; with the 2000 dropped before, the mark
    // says 8000. The old mark is replaced and does not count as a line.
    window.startJobLog();
    EXPECT_EQ(window.Memo1->document()->blockCount(), 1 + TfrmServer::kKeptLogLines);
    EXPECT_EQ(line(0), mark(8000)) << "one mark, counting every line dropped";
    EXPECT_EQ(line(1), QStringLiteral("c1000"));
    EXPECT_EQ(line(5000), QStringLiteral("c5999"));
}

} // namespace
