// The shared dialogs on the offscreen platform: the setup dialog's controls forwarding to its state
// and mirroring it, the "Error Information" dialog, the about box, and start-up over a parent window.
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/ui/messageboxprompts.h"
#include "setup/ui/shareddialogs.h"
#include "tests/support/demoprogramfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh fixture object serves each test, so tests start with their own program folder and their
// own list of prompt texts. The dialogs are built in the test body instead, since tests differ in
// the variant, the parent window and the INI text they start from.
class SharedDialogsTest : public ::testing::Test
{
protected:
    // Binary mode keeps the "\r\n" in the text as given on platforms that translate line ends.
    // Opening truncates, so a second call replaces the whole INI, and the temporary stream closes
    // at the end of the statement, so the text is on disk before the next line runs.
    void writeIni(std::string_view text) const { std::ofstream(m_program / "Mixorder.INI", std::ios::binary) << text; }
    // Opened anew for each check, so an expectation looks at the file as the dialogs left it and
    // not at values held from an earlier read.
    common::IniFile ini() const { return common::IniFile(m_program / "Mixorder.INI"); }

    // Closes the next modal dialog with the given button once it is up.
    static void clickWhenShown(std::function<QPushButton*()> button)
    {
        // The zero timer fires from an event loop, which here is the one the modal dialog runs, so
        // this must be queued before the blocking call. The button is looked up only when the
        // timer fires. The function is captured by copy because the parameter is gone by then;
        // whatever it refers to must still be alive.
        QTimer::singleShot(0, [button] { QTest::mouseClick(button(), Qt::LeftButton); });
    }

    testsupport::DemoProgramFolder m_program{"tg-dialogs"};
    // Passed to every dialog under test and read back through texts(), so a test can require that
    // certain messages were raised, or none at all.
    common::ScriptedPrompts prompts;
};

} // namespace

TEST_F(SharedDialogsTest, SetupFormForwardsAndMirrors)
{
    // No "ExpType" or "ExportFile" is given, so the mixer type and the output "FeedOrd.csv"
    // checked below are the form's defaults, while 40 and the two combo box texts come from this
    // text.
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=40\r\n");
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    setup::TSetupForm& form = dialogs.setupForm();
    form.show();
    // Focus, key and mouse checks need a window that is really up, so the test stops here if it is
    // not exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Setup"));
    EXPECT_EQ(form.size(), QSize(381, 394));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("*DEMO"));
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("COYDATA"));
    EXPECT_EQ(form.ComboBox2->count(), 2); // COYDATA and CO8DATA; TSTLIB1 is not a data library
    EXPECT_EQ(form.MaskEdit1->text(), QStringLiteral("40"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("FeedOrd.csv"));
    for (QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4}) {
        // QRect::right() is x + width - 1, so adding 1 gives the edge itself: the labels end at
        // 106, which leaves 14 pixels before the combo box at 120.
        EXPECT_EQ(label->geometry().right() + 1, 106) << label->text().toStdString();
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(form.ComboBox1->x(), 120);
    // isVisible() is false for every child of a hidden window, so this tells something about the
    // box itself only because the form is already shown.
    EXPECT_FALSE(form.CheckBox1->isVisible());
    EXPECT_TRUE(form.cbBaseFormula->isVisible());

    // Tab order: AS/400, mixer type, Data Library, OK, Cancel, batch size, output, Browse, boxes.
    std::vector<QWidget*> expected{form.ComboBox1};
    expected.insert(expected.end(), form.mixerTypeButtons.begin(), form.mixerTypeButtons.end());
    expected.insert(expected.end(),
                    {form.ComboBox2, form.BitBtn1, form.BitBtn2, form.MaskEdit1, form.Edit1, form.BitBtn3,
                     form.cbBaseFormula, form.CheckBox1, form.cbExportDrugs, form.CheckBox2});
    // Follows Qt's circular focus chain and skips widgets without the TabFocus bit, such as plain
    // labels. It does not skip hidden widgets, which is why CheckBox1 belongs in the expected list
    // although it is not visible at this point.
    const auto nextTabStop = [](QWidget* widget) {
        do {
            widget = widget->nextInFocusChain();
        } while ((widget->focusPolicy() & Qt::TabFocus) == 0);
        return widget;
    };
    // Compares neighbours, so it starts at 1: stop 0 has no predecessor in the list. One misplaced
    // widget usually fails two pairs, the one leading to it and the one leaving it.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        EXPECT_EQ(nextTabStop(expected[i - 1]), expected[i]) << "after tab stop " << i - 1;
    }

    // Mixer type WEM: label and proposed folder follow, the base-formula box goes.
    form.mixerTypeButtons[1]->click();
    EXPECT_EQ(form.Label4->text(), QStringLiteral("WEM Export Directory"));
    EXPECT_TRUE(form.Edit1->text().endsWith(QStringLiteral("WEM/WEMSpeak/data_io")));
    EXPECT_FALSE(form.cbBaseFormula->isVisible());
    // This type stays chosen to the end of the test and is the "2" expected under "ExpType" after
    // OK.
    form.mixerTypeButtons[2]->click();
    EXPECT_TRUE(form.cbExportDrugs->isVisible());

    // Browse with the save-file dialog answered.
    std::string openedWith;
    // Takes the place of the real file dialog, so the click on Browse returns without a modal
    // loop. The first argument is the path the form proposes, here the one for the mixer type
    // chosen just above; the returned path must end up in Edit1.
    form.setChooseFile([&](const std::string& fileName, const std::string&) {
        openedWith = fileName;
        return std::optional<std::string>("/tmp/out/feedorder.csv");
    });
    QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
    EXPECT_TRUE(QString::fromStdString(openedWith).endsWith(QStringLiteral("FTP files")));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("/tmp/out/feedorder.csv"));

    // A system choice disables OK; typing a batch size enables it again.
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("*DEMO")));
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the test emits it to reach the form's handler. That handler also clears the library, hence
    // the index -1 below.
    emit form.ComboBox1->activated(form.ComboBox1->currentIndex());
    EXPECT_FALSE(form.BitBtn1->isEnabled());
    EXPECT_EQ(form.ComboBox2->currentIndex(), -1);
    // Without the selection the typed digits would be added to the 40 already in the field instead
    // of replacing it. OK comes back on typing alone, while no library is chosen yet.
    form.MaskEdit1->selectAll();
    QTest::keyClicks(form.MaskEdit1, QStringLiteral("125"));
    EXPECT_TRUE(form.BitBtn1->isEnabled());
    EXPECT_EQ(dialogs.setupState().BatchSize, 125);

    // A library choice writes "Host" and "DataLib" at once.
    form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("CO8DATA")));
    emit form.ComboBox2->activated(form.ComboBox2->currentIndex());
    EXPECT_EQ(ini().readString("REPETE", "DataLib", ""), "CO8DATA");
    EXPECT_TRUE(form.BitBtn1->isEnabled());

    // OK stores what was gathered along the way: type 2 from the radio button, 125 from the keys
    // and the path from the Browse answer.
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(ini().readString("REPETE", "ExpType", ""), "2");
    EXPECT_EQ(ini().readString("REPETE", "BatchSize", ""), "125");
    EXPECT_EQ(ini().readString("REPETE", "ExportFile", ""), "/tmp/out/feedorder.csv");
    EXPECT_TRUE(prompts.texts().empty());
}

// Opened on each stored mixer type, every caption reads whole and a click on the chosen type keeps
// the stored output path.
TEST_F(SharedDialogsTest, SetupFormOnEachMixerType)
{
    // Built before any INI text is written, so the values checked in the loop can only appear if
    // the form reads the file again when it is shown.
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    setup::TSetupForm& form = dialogs.setupForm();
    for (int type = 0; type < static_cast<int>(form.mixerTypeButtons.size()); ++type) {
        SCOPED_TRACE(type);
        writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=" + std::to_string(type) +
                 "\r\nExportFile=/srv/mixer/out\r\n");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.Edit1->text(), QStringLiteral("/srv/mixer/out"));
        const QString caption = form.Label4->text();

        // The stored type is already chosen, so this click changes nothing. A real change of type
        // proposes a new folder, as the first test shows, and that must not overwrite the stored
        // path here.
        QTest::mouseClick(form.mixerTypeButtons[static_cast<std::size_t>(type)], Qt::LeftButton);
        EXPECT_EQ(form.Edit1->text(), QStringLiteral("/srv/mixer/out"));
        EXPECT_EQ(form.Label4->text(), caption);

        for (QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4}) {
            // One line where the caption fits left of the field, else broken between words.
            const QFontMetrics metrics = label->fontMetrics();
            const QRect room = label->contentsRect();
            if (!label->wordWrap()) {
                EXPECT_GE(room.width(), metrics.horizontalAdvance(label->text())) << label->text().toStdString();
            }
            // The height of 1000 is just ample room, so only the width forces line breaks. The
            // height that comes back is what the wrapped caption takes up, and it must fit in the
            // label.
            const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
            // Wrapping breaks only between words, so a single word wider than the label would be
            // cut off without adding to the height measured above.
            for (const QString& word : label->text().split(QLatin1Char(' '))) {
                EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();
            }
            // With the right edge fixed at 106, this limits the width to 106: a label 110 wide
            // would start at -4 and lose its first pixels.
            EXPECT_GE(label->x(), 0) << label->text().toStdString();
            EXPECT_EQ(label->geometry().right() + 1, 106) << label->text().toStdString();
        }
        // Hides the form, so that the show() of the next round is a real one and picks up the
        // newly written INI text.
        form.reject();
    }
}

TEST_F(SharedDialogsTest, SetupCommandCancelWritesNothing)
{
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=40\r\n");
    common::HostSettings settings = common::LoadHostSettings(m_program / "Mixorder.INI");
    setup::SharedDialogs dialogs(setup::filehopSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    EXPECT_EQ(dialogs.setupForm().size(), QSize(381, 384));
    EXPECT_EQ(dialogs.setupForm().mixerTypeButtons.size(), 3u);
    // This variant has no base-formula box at all, so code shared by the variants must check the
    // pointer before using it.
    EXPECT_EQ(dialogs.setupForm().cbBaseFormula, nullptr);
    // Queued first because setupCommand() blocks until the dialog closes. The typed 9 gives Cancel
    // a change to drop; the INI must still say 40 afterwards.
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(dialogs.setupForm().MaskEdit1, QStringLiteral("9"));
        QTest::mouseClick(dialogs.setupForm().BitBtn2, Qt::LeftButton);
    });
    const setup::SetupOutcome outcome = dialogs.setupCommand(settings);
    settings = outcome.settings;
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(ini().readString("REPETE", "BatchSize", ""), "40");

    // The second run confirms without touching anything, so the outcome is accepted but asks for
    // no reconnect. "Formulas" was not in the INI text written above, so its "1" was put there by
    // the dialog.
    clickWhenShown([&] { return dialogs.setupForm().BitBtn1; });
    const setup::SetupOutcome ok = dialogs.setupCommand(settings);
    EXPECT_TRUE(ok.accepted);
    EXPECT_FALSE(ok.reconnect);
    EXPECT_EQ(ini().readString("REPETE", "Formulas", ""), "1");
}

TEST_F(SharedDialogsTest, FirstStartOverTheSplashWindow)
{
    // Declared before the dialogs so that it is destroyed after them. It is the parent of the
    // setup form, and a QWidget deletes the children it still has when it goes.
    QWidget splash;
    splash.setWindowTitle(QStringLiteral("Connect Status"));
    splash.show();
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts,
                                 &splash);
    EXPECT_EQ(dialogs.setupForm().parentWidget(), &splash);

    // No "Mixorder.INI": the dialog is shown; Cancel leaves no system.
    bool shown = false;
    // Visibility has to be noted inside the modal loop, because the form is hidden again once
    // setupAtStartup() returns.
    QTimer::singleShot(0, [&] {
        shown = dialogs.setupForm().isVisible();
        QTest::mouseClick(dialogs.setupForm().BitBtn2, Qt::LeftButton);
    });
    EXPECT_TRUE(dialogs.setupAtStartup().systemName.empty());
    EXPECT_TRUE(shown);

    // Cancel after a library was chosen: the system is configured.
    QTimer::singleShot(0, [&] {
        // The system comes first, since choosing one clears the library. The library choice is
        // written at once, so the Cancel that follows does not take it back and the call returns
        // "*DEMO" with "COYDATA".
        setup::TSetupForm& form = dialogs.setupForm();
        const int index = form.ComboBox1->findText(QStringLiteral("*DEMO"));
        form.ComboBox1->setCurrentIndex(index);
        emit form.ComboBox1->activated(index);
        form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("COYDATA")));
        emit form.ComboBox2->activated(form.ComboBox2->currentIndex());
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    });
    const common::HostSettings configured = dialogs.setupAtStartup();
    EXPECT_FALSE(configured.systemName.empty());
    EXPECT_EQ(configured.systemName, "*DEMO");
    EXPECT_EQ(configured.dataLibrary, "COYDATA");
}

TEST_F(SharedDialogsTest, ErrorInformationDialog)
{
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    common::TerrInfo& dialog = dialogs.errorDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Error Information"));
    EXPECT_EQ(dialog.errNumber->size(), QSize(326, 26));
    EXPECT_EQ(dialog.caMessages->size(), QSize(467, 106));

    // Stands for a report that arrives during a long operation. overrideCursor() returns null only
    // when no override is left, so reporting must have removed this one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    clickWhenShown([&] { return dialog.okBtn; });
    dialogs.errInfo().ReportHostError(common::hostcalls::HostProgramError("first", -204),
                                      common::hostcalls::CommandErrorList{-443, {"CPF0006 one"}});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    clickWhenShown([&] { return dialog.okBtn; });
    // The labels hold only the latest report, whereas the list has two rows by now, with the new
    // message at index 1. The prompts receive each error text once, in the order reported.
    dialogs.errInfo().ReportHostError(common::hostcalls::HostProgramError("second", -443),
                                      common::hostcalls::CommandErrorList{-443, {"CPF2110 two"}});
    EXPECT_EQ(dialog.errNumber->text(), QStringLiteral("Error help context:  -443"));
    EXPECT_EQ(dialog.errDesc->text(), QStringLiteral("Error description: second"));
    EXPECT_EQ(dialog.caRC->text(), QStringLiteral("Client Access return code:  -443"));
    ASSERT_EQ(dialog.caMessages->count(), 2);
    EXPECT_EQ(dialog.caMessages->item(1)->text(), QStringLiteral("CPF2110 two"));
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"first", "second"}));
}

// Support staff, scripts and tests find the shared dialogs' controls by their system names.
TEST_F(SharedDialogsTest, ControlsCarryTheirSystemNames)
{
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    const setup::TSetupForm& form = dialogs.setupForm();
    const common::TerrInfo& error = dialogs.errorDialog();
    const common::TAboutBox about(prompts);
    struct Named
    {
        const QWidget* window;
        const QObject* control;
        const char* name;
    };
    const std::vector<Named> controls{
        {&form, form.RadioGroup1, "RadioGroup1"}, {&form, form.cbBaseFormula, "cbBaseFormula"},
        {&form, form.CheckBox1, "CheckBox1"},     {&form, form.cbExportDrugs, "cbExportDrugs"},
        {&form, form.ComboBox1, "ComboBox1"},     {&form, form.ComboBox2, "ComboBox2"},
        {&form, form.MaskEdit1, "MaskEdit1"},     {&form, form.Edit1, "Edit1"},
        {&form, form.Label4, "Label4"},           {&form, form.BitBtn1, "BitBtn1"},
        {&form, form.BitBtn2, "BitBtn2"},         {&form, form.BitBtn3, "BitBtn3"},
        {&form, form.StatusBar1, "StatusBar1"},   {&form, form.Memo1, "Memo1"},
        {&error, error.errNumber, "errNumber"},   {&error, error.caMessages, "caMessages"},
        {&error, error.okBtn, "okBtn"},           {&about, about.ProgramIcon, "ProgramIcon"},
        {&about, about.Version, "Version"},       {&about, about.OKButton, "OKButton"},
    };
    for (const auto& [window, control, name] : controls) {
        // findChild() searches the whole tree below the window and returns the first object with
        // that name. Comparing pointers therefore also catches another object that carries the
        // name and is found earlier.
        EXPECT_EQ(window->findChild<QObject*>(QString::fromLatin1(name)), control) << name;
    }
    EXPECT_EQ(form.objectName(), QStringLiteral("SetupForm"));
    EXPECT_EQ(error.objectName(), QStringLiteral("errInfo"));
    EXPECT_EQ(about.objectName(), QStringLiteral("AboutBox"));
}

TEST_F(SharedDialogsTest, AboutBox)
{
    struct Case
    {
        fs::path file;
        QString product;
        QString version;
    };
    // The cases cover a program with its own product name, a file with only a version to show
    // under the general name, and one where nothing follows "Version ".
    const Case cases[] = {
        {TG_MIXORDER_PROGRAM, QStringLiteral("Mixorder"), QStringLiteral("Version 2.0.6.15")},
        {TG_SAMPLE_VERSION, QStringLiteral("Tillgrove Interface"), QStringLiteral("Version 1.0.0.0")},
        {TG_SAMPLE_PLAIN, QStringLiteral("Tillgrove Interface"), QStringLiteral("Version ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        common::TAboutBox box(prompts, c.file);
        EXPECT_EQ(box.size(), QSize(304, 237));
        QTimer::singleShot(0, [&] { QTest::mouseClick(box.OKButton, Qt::LeftButton); });
        EXPECT_EQ(box.exec(), QDialog::Accepted);
        EXPECT_EQ(box.ProductName->text(), c.product);
        EXPECT_EQ(box.Version->text(), c.version);
        for (QLabel* label : {box.ProductName, box.Version}) {
            // Integer division, so an odd difference rounds down: a label 81 wide in a panel 200
            // wide would sit at 59. This is checked after the texts are set, because the width
            // used is the label's current one.
            EXPECT_EQ(label->x(), (box.Panel1->width() - label->width()) / 2);
        }
    }
    EXPECT_TRUE(prompts.texts().empty());

    // Escape closes with "OK" too; an unreadable file shows the "AppInfo" error.
    common::TAboutBox broken(prompts, m_program / "missing.exe");
    // A QDialog normally answers Escape with Rejected, so the Accepted below shows that this box
    // handles the key itself.
    QTimer::singleShot(0, [&] { QTest::keyClick(&broken, Qt::Key_Escape); });
    EXPECT_EQ(broken.exec(), QDialog::Accepted);
    ASSERT_EQ(prompts.texts().size(), 1u);
    // rfind() with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(prompts.texts()[0].rfind("AppInfo\n", 0), 0u);
}

// A failure's box: the cause is its text, the details wait under its details button.
TEST(MessageBoxPrompts, FailureShowsTheCauseWithTheDetailsClosed)
{
    common::MessageBoxPrompts boxes;
    QString text;
    QString details;
    // Starts as true so that the last expectation fails if the timer never gets to inspect the
    // box.
    bool detailsShown = true;
    QTimer::singleShot(0, [&] {
        // The box is created inside showFailure() and not handed out, so it is found as the active
        // modal widget. Its texts are copied out before accept(), as it may be gone once the call
        // returns.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        details = box->detailedText();
        detailsShown = false;
        for (const QWidget* child : box->findChildren<QPlainTextEdit*>()) {
            detailsShown = detailsShown || child->isVisible();
        }
        box->accept();
    });
    boxes.showFailure("Connecting failed: no such library", "DATABASE=*DEMO\nROLE=NOSUCHLIB\n");
    EXPECT_EQ(text, QStringLiteral("Connecting failed: no such library"));
    EXPECT_TRUE(details.contains(QStringLiteral("ROLE=NOSUCHLIB")));
    EXPECT_FALSE(detailsShown);
}

// The batch size takes digits only, wherever the operator clicks in it, and shows no mask blanks.
TEST_F(SharedDialogsTest, BatchSizeTakesDigitsWhereverTyped)
{
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\n");
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    setup::TSetupForm& form = dialogs.setupForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QLineEdit* field = form.MaskEdit1;
    // With a mask, blanks would take up positions and the place of the click would decide where
    // digits land, so the digits-only rule has to be kept some other way.
    EXPECT_TRUE(field->inputMask().isEmpty());
    // One click lands near the right edge and one near the left, which puts the cursor after or
    // before the five blanks.
    for (const QPoint at : {QPoint(field->width() - 4, field->height() / 2), QPoint(4, field->height() / 2)}) {
        field->setText(QStringLiteral("     ")); // a batch size text padded with blanks
        QTest::mouseClick(field, Qt::LeftButton, {}, at);
        // The letter, the blank and the dash are dropped, leaving 4, 0, 0 and 0. The padding must
        // go as well, since its five blanks already fill the field.
        QTest::keyClicks(field, QStringLiteral("4x0 0-0"));
        EXPECT_EQ(field->displayText(), QStringLiteral("4000"));
        EXPECT_EQ(dialogs.setupState().BatchSize, 4000);
        // The field holds five characters: the 1 still fits after 4000, the 2 does not.
        QTest::keyClicks(field, QStringLiteral("12"));
        EXPECT_EQ(field->text(), QStringLiteral("40001"));
    }
}

// Browse opens in the folder of the output path the field holds, or in that folder itself when the
// path names one (the WEM output is a folder).
TEST_F(SharedDialogsTest, BrowseOpensInTheFolderOfTheCurrentPath)
{
    const fs::path folder = m_program.path() / "out";
    // The folder must exist for the second path to be recognised as a folder. "FeedOrd.csv" is
    // never created, so the first path works from its parent alone.
    fs::create_directories(folder);
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=40\r\n");
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), m_program.path(), m_program.hostPrograms(), prompts);
    setup::TSetupForm& form = dialogs.setupForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const fs::path& path : {folder / "FeedOrd.csv", folder}) {
        SCOPED_TRACE(path.string());
        form.Edit1->selectAll();
        // Typed and not set, so that the form sees an edit by the user, as it would in use.
        QTest::keyClicks(form.Edit1, QString::fromStdString(path.string()));
        QString opened;
        // No chooser function is set here, so Browse opens the real dialog and the click below
        // blocks until it closes. If another window is up, the folder stays empty and the
        // comparison fails. Rejecting must leave the typed path in the field.
        QTimer::singleShot(0, [&] {
            if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = chooser->directory().absolutePath();
                chooser->reject();
            }
        });
        QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
        EXPECT_EQ(opened.toStdString(), folder.string());
        EXPECT_EQ(form.Edit1->text().toStdString(), path.string());
    }
}
