#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "filehop/core/jobfile.h"
#include "filehop/ui/tfrmserver.h"
#include "tests/filehop/ftptestserver.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using filehop::TfrmServer;
using filehop::test::FtpTestServer;
using filehop::test::TempFolder;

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

struct Window
{
    Window(const fs::path& folder, TfrmServer::Hooks hooks)
        : window(filehop::startFilehop(folder, "ann"), prompts, clock, std::move(hooks))
    {
        window.show();
    }
    common::ScriptedPrompts prompts;
    filehop::SystemClock clock;
    TfrmServer window;
};

TfrmServer::Hooks noTray()
{
    TfrmServer::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    hooks.setupDialog = [](QWidget*) { return false; };
    return hooks;
}

TEST(TfrmServer, StartsWithoutASettingsFile)
{
    TempFolder folder;
    Window w(folder.path(), noTray());
    TfrmServer& window = w.window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("File Transfer Client"));
    EXPECT_EQ(window.width(), 414);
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
    EXPECT_EQ(ini.readInteger("Connect", "annPort", 0), 27850);
    EXPECT_EQ(ini.readInteger("Connect", "LastPort", 0), 27850);
    EXPECT_EQ(common::DataLibrary, "");
    EXPECT_FALSE(window.isMinimized());
}

TEST(TfrmServer, StartsFromItsSettingsAndMinimizes)
{
    TempFolder folder;
    common::IniFile ini(folder.path() / "FILEHOP.INI");
    ini.writeInteger("Transfer", "Interval", 5);
    ini.writeString("Transfer", "DataLib", "FEEDLIB");
    ini.writeBool("Transfer", "Minimize", true);
    Window w(folder.path(), noTray());
    TfrmServer& window = w.window;
    EXPECT_EQ(window.Timer1->interval(), 5000);
    EXPECT_EQ(common::DataLibrary, "FEEDLIB");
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
    const fs::path local = folder.path() / "out" / "big.dat";
    filehop::test::writeFile(local, std::string(1'500'000, 'q'));
    filehop::writeJobFile(program / "Tlgxfer.dat",
                          std::vector<filehop::XferJob>{{local.string(), "", "L", "P", "", true, false}});

    int dialogs = 0;
    TfrmServer::Hooks hooks = noTray();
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

} // namespace
