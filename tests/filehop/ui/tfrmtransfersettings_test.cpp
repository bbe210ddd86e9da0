/*
 * Checks the dialog for the transfer settings against a real settings file in a temporary folder.
 * The dialog loads FILEHOP.INI, the tests change its fields and press OK, and the file is then
 * compared byte by byte. Refused values lead to one message through the scripted prompts and leave
 * the file alone. The last test opens the dialog from the window's menu and follows the new values
 * into the timer and the session.
 */
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "filehop/core/filehopsession.h"
#include "filehop/ui/tfrmserver.h"
#include "filehop/ui/tfrmtransfersettings.h"
#include "tests/support/fixedclock.h"
#include "tests/support/tempfolder.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using filehop::TfrmTransferSettings;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

// The line ends are CR LF, and later tests compare the whole file, so any byte the dialog rewrites
// without need shows up. Entries for user, area, TLS and passive mode are left out on purpose: the
// dialog has to show its defaults for them.
const std::string kSettings = "[Transfer]\r\nHost=ibmi\r\nFTPPort=2121\r\nPWD=wjiym}\r\nInterval=10\r\n"
                              "DataLib=COYDATA\r\nMinimize=1\r\n[Connect]\r\nannPort=27850\r\n";

TEST(TfrmTransferSettings, ShowsTheSettingsButNeverThePassword)
{
    TempFolder folder;
    writeBytes(folder.path() / "FILEHOP.INI", kSettings);
    common::ScriptedPrompts prompts;
    TfrmTransferSettings dialog(folder.path(), nullptr, prompts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Transfer Settings"));
    EXPECT_EQ(dialog.EditHost->text(), QStringLiteral("ibmi"));
    EXPECT_EQ(dialog.EditPort->text(), QStringLiteral("2121"));
    // The settings text has no user and no area, so these values and DEFAULT below are the
    // dialog's own defaults.
    EXPECT_EQ(dialog.EditUser->text(), QStringLiteral("TILLGROV"));
    EXPECT_EQ(dialog.EditInterval->text(), QStringLiteral("10"));
    EXPECT_EQ(dialog.EditArea->text(), QStringLiteral("DEFAULT"));
    EXPECT_EQ(dialog.EditDataLib->text(), QStringLiteral("COYDATA"));
    EXPECT_FALSE(dialog.CheckTLS->isChecked());
    EXPECT_FALSE(dialog.EditCAFile->isEnabled());
    EXPECT_TRUE(dialog.RadioPassive->isChecked());
    // The file does hold a password, yet the field stays empty; only the label tells where it is
    // kept.
    EXPECT_EQ(dialog.EditPassword->text(), QString());
    EXPECT_EQ(dialog.EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.LabelPassword->text().contains(QStringLiteral("kept in \"PWD\" of ")))
        << dialog.LabelPassword->text().toStdString();
    for (QObject* control : std::initializer_list<QObject*>{
             dialog.EditHost, dialog.EditPort, dialog.EditUser, dialog.EditPassword, dialog.EditInterval,
             dialog.EditArea, dialog.EditDataLib, dialog.CheckTLS, dialog.EditCAFile, dialog.BtnCAFile,
             dialog.RadioPassive, dialog.RadioActive, dialog.BtnOK, dialog.BtnCancel}) {
        EXPECT_FALSE(control->objectName().isEmpty());
    }
}

TEST(TfrmTransferSettings, RefusedValuesKeepTheDialogOpenAndTheFileAsItWas)
{
    TempFolder folder;
    const fs::path ini = folder.path() / "FILEHOP.INI";
    writeBytes(ini, kSettings);
    struct Case
    {
        // A pointer to member lets the table name a field before any dialog exists; each case
        // applies it to a dialog of its own.
        QLineEdit* TfrmTransferSettings::*field;
        QString text;
        std::string message;
    };
    // The values sit at the edges of the rules where there is one: port 0 is just below the lowest
    // allowed, and LIBRARYNAME has 11 characters where 10 are the limit.
    const Case cases[] = {
        {&TfrmTransferSettings::EditHost, QStringLiteral("ibm i"), "\"host\" must be a host name"},
        {&TfrmTransferSettings::EditHost, QString(), "\"host\" must not be empty"},
        {&TfrmTransferSettings::EditPort, QStringLiteral("0"), "\"port\" must be a whole number from 1 to 65535"},
        {&TfrmTransferSettings::EditUser, QStringLiteral("TG\rUSER"), "\"user\" holds a carriage return"},
        {&TfrmTransferSettings::EditPassword, QStringLiteral("se\ncret"), "\"password\" holds a line feed"},
        {&TfrmTransferSettings::EditInterval, QStringLiteral("two"), "\"interval\" must be a whole number"},
        {&TfrmTransferSettings::EditDataLib, QStringLiteral("LIBRARYNAME"), "\"data-library\" must be at most 10"},
    };
    for (const Case& c : cases) {
        common::ScriptedPrompts prompts;
        TfrmTransferSettings dialog(folder.path(), nullptr, prompts);
        // Were the fields written one by one as they pass, NORTH would reach the file. The
        // comparison below shows that a single refused value holds back all of them.
        dialog.EditArea->setText(QStringLiteral("NORTH")); // a good change beside the bad one
        (dialog.*c.field)->setText(c.text);
        dialog.BtnOK->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.message;
        ASSERT_EQ(prompts.texts().size(), 1U) << c.message;
        EXPECT_NE(prompts.texts()[0].find(c.message), std::string::npos) << prompts.texts()[0];
        EXPECT_EQ(readBytes(ini), kSettings) << c.message;
    }

    // A CA file that is no regular file, chosen with the button.
    common::ScriptedPrompts prompts;
    TfrmTransferSettings dialog(folder.path(), nullptr, prompts);
    // Takes the place of the file chooser and returns the folder itself, a path that exists but is
    // not a regular file.
    dialog.setChooseFile([&](const std::string&) { return folder.path().string(); });
    dialog.CheckTLS->setChecked(true);
    dialog.BtnCAFile->click();
    EXPECT_EQ(dialog.EditCAFile->text(), QString::fromStdString(folder.path().string()));
    dialog.BtnOK->click();
    ASSERT_EQ(prompts.texts().size(), 1U);
    EXPECT_EQ(prompts.texts()[0], "\"ca-file\": " + folder.path().string() + " is a folder, not a regular file");
    EXPECT_EQ(readBytes(ini), kSettings);
}

TEST(TfrmTransferSettings, WritesOnlyWhatChanged)
{
    TempFolder folder;
    const fs::path ini = folder.path() / "FILEHOP.INI";
    writeBytes(ini, kSettings);
    // The CA file has to exist as a regular file for OK to accept it; its content is no
    // certificate, and the dialog does not mind.
    writeBytes(folder.path() / "ca.pem", "pem");
    common::ScriptedPrompts prompts;
    TfrmTransferSettings dialog(folder.path(), nullptr, prompts);
    dialog.EditHost->setText(QStringLiteral("10.1.2.3"));
    dialog.EditPassword->setText(QStringLiteral("n\u00E9w"));
    dialog.CheckTLS->setChecked(true);
    dialog.EditCAFile->setText(QString::fromStdString((folder.path() / "ca.pem").string()));
    dialog.RadioActive->setChecked(true);
    dialog.BtnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << (prompts.texts().empty() ? "" : prompts.texts()[0]);
    // Changed entries keep their place, and the three new ones follow at the end of their section,
    // before [Connect]. User and area are not written, because they still show the defaults. The
    // password is encoded from its UTF-8 bytes, in which the accented letter takes two, C3 A9.
    EXPECT_EQ(readBytes(ini), "[Transfer]\r\nHost=10.1.2.3\r\nFTPPort=2121\r\nPWD=" +
                                  common::EncodeStoredPassword(std::string_view("n\xC3\xA9w")) +
                                  "\r\nInterval=10\r\nDataLib=COYDATA\r\nMinimize=1\r\nTLS=1\r\nCAFile=" +
                                  (folder.path() / "ca.pem").string() +
                                  "\r\nPassive=0\r\n[Connect]\r\nannPort=27850\r\n");

    // Unchanged and closed with OK: the file stays as it is, the password too.
    const std::string before = readBytes(ini);
    // This dialog starts with an empty password field again, so OK has to read an empty field as
    // no change and not as an empty password.
    TfrmTransferSettings again(folder.path(), nullptr, prompts);
    again.BtnOK->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(readBytes(ini), before);
}

TEST(TfrmTransferSettings, TheWindowsMenuOpensItAndTakesTheNewIntervalAndLibrary)
{
    TempFolder folder;
    writeBytes(folder.path() / "FILEHOP.INI", kSettings);
    common::ScriptedPrompts prompts;
    testsupport::FixedClock clock;
    int opened = 0;
    filehop::TfrmServer* shown = nullptr;
    filehop::TfrmServer::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    // Runs the real dialog without its own event loop: the fields are set and OK is clicked in
    // code. The result goes back to the window, which takes over the new settings after an
    // accepted dialog.
    hooks.transferSettingsDialog = [&](QWidget* owner) {
        ++opened;
        TfrmTransferSettings dialog(folder.path(), nullptr, prompts, owner);
        EXPECT_FALSE(shown->Timer1->isActive()) << "no tick while the dialog is open";
        dialog.EditInterval->setText(QStringLiteral("7"));
        dialog.EditDataLib->setText(QStringLiteral("NEWLIB"));
        dialog.BtnOK->click();
        return dialog.result() == QDialog::Accepted;
    };
    filehop::FilehopSession session(folder.path(), clock);
    filehop::TfrmServer window(session, prompts, hooks);
    // The hook uses this pointer, so it has to be set before the menu item is triggered.
    shown = &window;
    const auto items = window.File1->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1], window.TransferSettings1);
    EXPECT_EQ(items[1]->text(), QStringLiteral("&Transfer Settings..."));
    EXPECT_EQ(window.Timer1->interval(), 10'000);
    EXPECT_EQ(session.dataLibrary(), "COYDATA");

    window.TransferSettings1->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(prompts.texts().empty());
    // The 7 seconds and NEWLIB were written only to the settings file by the dialog, so the window
    // must have read it again. The values checked before the trigger, 10'000 ms and COYDATA, rule
    // out that they were there from the start.
    EXPECT_EQ(window.Timer1->interval(), 7000);
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(session.dataLibrary(), "NEWLIB");
}

} // namespace
