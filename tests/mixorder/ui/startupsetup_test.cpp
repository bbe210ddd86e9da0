// Mixorder's first start with the shared setup dialog over the splash window: the start-up
// decisions (connectAtStartup) with the dialog as their configure step.
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/settingskeys.h"
#include "mixorder/core/startup.h"
#include "mixorder/ui/mixorderprogram.h"
#include "mixorder/ui/tform2.h"
#include "setup/ui/shareddialogs.h"
#include "tests/support/demoprogramfolder.h"
#include "tests/support/demotoday.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Answers the setup dialog once it is shown: the start processes events while the splash window is
// painted, so the dialog is waited for.
class SetupDialogAnswer final
{
public:
    explicit SetupDialogAnswer(std::function<void(setup::TSetupForm&)> answer)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer = std::move(answer)] {
            if (auto* form = qobject_cast<setup::TSetupForm*>(QApplication::activeModalWidget())) {
                m_poll.stop();
                answer(*form);
            }
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

// Picks an item of a list box as the operator does.
void choose(QComboBox* box, const char* text)
{
    box->setCurrentIndex(box->findText(QString::fromLatin1(text)));
    emit box->activated(box->currentIndex());
}

} // namespace

TEST(StartupSetup, FirstStartWithoutSettings)
{
    testsupport::DemoProgramFolder folder("tg-startupsetup");
    mixorder::TForm2 splash;
    splash.show();
    common::ScriptedPrompts prompts;
    setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), folder.path(), folder.hostPrograms(), prompts, &splash);
    int connects = 0;
    mixorder::StartupSteps steps;
    steps.settingsFile = folder / "Mixorder.INI";
    steps.sysnameFile = folder / "Sysname.dat";
    common::HostSettings settings; // the owner's
    steps.configure = [&](const common::HostSettings& loaded) { return dialogs.configureAtStartup(loaded); };
    steps.useSettings = [&](const common::HostSettings& taken) { settings = taken; };
    steps.connect = [&](const mixorder::HostConnection::StatusLine&) { ++connects; };

    // Cancel before any library was chosen: the message, no connection, the file deleted.
    std::ofstream(steps.sysnameFile) << "x";
    bool overSplash = false;
    QTimer::singleShot(0, [&] {
        overSplash = dialogs.setupForm().isVisible() && dialogs.setupForm().parentWidget() == &splash;
        QTest::mouseClick(dialogs.setupForm().BitBtn2, Qt::LeftButton);
    });
    EXPECT_EQ(mixorder::connectAtStartup(steps, prompts), mixorder::StartupResult::Aborted);
    EXPECT_TRUE(overSplash);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{mixorder::kMissingSystemMessage});
    EXPECT_FALSE(fs::exists(steps.sysnameFile));
    EXPECT_EQ(connects, 0);

    // Cancel after a library was chosen: the dialog configured the system, so the program connects.
    QTimer::singleShot(0, [&] {
        setup::TSetupForm& form = dialogs.setupForm();
        choose(form.ComboBox1, "*DEMO");
        choose(form.ComboBox2, "CO8DATA");
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    });
    EXPECT_EQ(mixorder::connectAtStartup(steps, prompts), mixorder::StartupResult::Running);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(settings.systemName, "*DEMO");
    EXPECT_EQ(settings.dataLibrary, "CO8DATA");
}

// The batch size that OK wrote at the first start is the one the main window shows, Export uses and
// Close writes back.
TEST(StartupSetup, FirstStartKeepsTheBatchSizeOfTheDialog)
{
    testsupport::DemoProgramFolder folder("tg-startupbatch");
    const fs::path exportFile = folder / "FeedOrd.csv";
    common::ScriptedPrompts prompts;
    auto owned =
        std::make_unique<mixorder::MixorderProgram>(folder.path(), prompts, [] { return testsupport::kDemoToday; });
    mixorder::MixorderProgram& program = *owned;
    program.setSysnameFile(folder / "Sysname.dat");

    const SetupDialogAnswer answer([&](setup::TSetupForm& form) {
        choose(form.ComboBox1, "*DEMO");
        choose(form.ComboBox2, "COYDATA");
        form.MaskEdit1->setFocus();
        form.MaskEdit1->selectAll();
        QTest::keyClick(form.MaskEdit1, Qt::Key_Delete);
        QTest::keyClick(form.MaskEdit1, Qt::Key_Home);
        QTest::keyClicks(form.MaskEdit1, QStringLiteral("4000"));
        form.Edit1->setText(QString::fromStdString(exportFile.string()));
        emit form.Edit1->textEdited(form.Edit1->text());
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    ASSERT_TRUE(program.start());
    EXPECT_EQ(common::IniFile(folder / "Mixorder.INI").read(common::keys::BatchSize), 4000);

    mixorder::TRepeteF1* window = program.mainWindow();
    auto* batchSize = window->findChild<QLineEdit*>(QStringLiteral("MaskEdit1"));
    ASSERT_NE(batchSize, nullptr);
    EXPECT_EQ(batchSize->text().trimmed(), QStringLiteral("4000"));
    EXPECT_EQ(program.state().DefaultBatchSize(), 4000);

    QTest::mouseClick(window->findChild<QAbstractButton*>(QStringLiteral("btSelAll")), Qt::LeftButton);
    ASSERT_GT(window->findChild<QTableView*>(QStringLiteral("StringGrid1"))->model()->rowCount(), 0);
    prompts.clear();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btExport")), Qt::LeftButton);
    for (const std::string& text : prompts.texts()) {
        EXPECT_EQ(text.find("Batch Size"), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::exists(exportFile));

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    owned.reset();
    EXPECT_EQ(common::IniFile(folder / "Mixorder.INI").read(common::keys::BatchSize), 4000);
}

namespace {

// A TCP port on loopback that takes connections into its backlog and never answers them.
class SilentHost final
{
public:
    SilentHost()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening socket";
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentHost() { close(); }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    // Refuses what waits, so that a connection attempt left behind ends.
    void close()
    {
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    std::string settings(int timeout) const
    {
        return "[REPETE]\r\nHost=DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(m_port) +
               ";Database=feed;Uid=postgres;Pwd=;\r\nDataLib=COYDATA\r\nConnectTimeout=" + std::to_string(timeout) +
               "\r\n";
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

// A host that takes the connection and never answers: the start ends the wait after "ConnectTimeout"
// with the message, and the main window opens; meanwhile the splash window counts the seconds.
TEST(StartupSetup, SilentHostTimesOutWithAMessage)
{
    SilentHost silent;
    testsupport::DemoProgramFolder folder("tg-silenthost");
    std::ofstream(folder / "Mixorder.INI", std::ios::binary) << silent.settings(2);
    common::ScriptedPrompts prompts;
    mixorder::MixorderProgram program(folder.path(), prompts, [] { return testsupport::kDemoToday; });
    program.setSysnameFile(folder / "Sysname.dat");

    QString waited;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* label = widget->findChild<QLabel*>(QStringLiteral("lbWaited")); label && widget->isVisible()) {
                if (!label->text().isEmpty()) {
                    waited = label->text();
                }
            }
        }
    });
    poll.start();
    ASSERT_TRUE(program.start());
    poll.stop();
    EXPECT_TRUE(waited.startsWith(QStringLiteral("Waited "))) << waited.toStdString();
    ASSERT_EQ(prompts.texts().size(), 1U);
    EXPECT_NE(prompts.texts()[0].find("Connecting"), std::string::npos) << prompts.texts()[0];
    EXPECT_NE(prompts.texts()[0].find("Connection Timeout=2"), std::string::npos) << prompts.texts()[0];
    EXPECT_FALSE(program.connection().isConnected());
    EXPECT_TRUE(program.mainWindow()->isVisible());
}

// Cancel on the splash window ends the program without its main window and without a message.
TEST(StartupSetup, CancelOnTheSplashEndsTheProgram)
{
    SilentHost silent;
    testsupport::DemoProgramFolder folder("tg-silentcancel");
    std::ofstream(folder / "Mixorder.INI", std::ios::binary) << silent.settings(30);
    common::ScriptedPrompts prompts;
    mixorder::MixorderProgram program(folder.path(), prompts, [] { return testsupport::kDemoToday; });
    program.setSysnameFile(folder / "Sysname.dat");

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* cancel = widget->findChild<QPushButton*>(QStringLiteral("btCancel"));
            if (cancel != nullptr && widget->isVisible() && cancel->isEnabled()) {
                poll.stop();
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        }
    });
    poll.start();
    EXPECT_FALSE(program.start());
    EXPECT_TRUE(prompts.texts().empty());
    EXPECT_EQ(program.mainWindow(), nullptr);
    silent.close();
}

// A data library that does not exist: the cause comes first, the window says what is wrong and that
// File > Setup can mend it, and OK in the dialog connects.
TEST(StartupSetup, WrongLibraryThenSetupReconnects)
{
    testsupport::DemoProgramFolder folder("tg-wronglib");
    std::ofstream(folder / "Mixorder.INI", std::ios::binary)
        << "[REPETE]\r\nHost=*DEMO\r\nDataLib=NOSUCHLIB\r\nBatchSize=4000\r\n";
    common::ScriptedPrompts prompts;
    mixorder::MixorderProgram program(folder.path(), prompts, [] { return testsupport::kDemoToday; });
    program.setSysnameFile(folder / "Sysname.dat");
    ASSERT_TRUE(program.start());
    mixorder::TRepeteF1* window = program.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(prompts.texts().size(), 1U);
    const std::string shown = prompts.texts()[0];
    EXPECT_EQ(shown.rfind("Connecting failed: ", 0), 0U) << shown;
    EXPECT_NE(shown.find("ROLE=NOSUCHLIB"), std::string::npos) << shown; // among the details
    EXPECT_NE(window->statusText().indexOf(QStringLiteral("File > Setup")), -1) << window->statusText().toStdString();

    prompts.clear();
    const SetupDialogAnswer answer([](setup::TSetupForm& form) {
        choose(form.ComboBox2, "COYDATA");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    window->findChild<QAction*>(QStringLiteral("Setup1"))->trigger();
    EXPECT_TRUE(prompts.texts().empty()) << prompts.texts().front();
    EXPECT_TRUE(program.connection().isConnected());
    EXPECT_EQ(program.session().hostSettings().dataLibrary, "COYDATA");
    EXPECT_GT(window->findChild<QTableView*>(QStringLiteral("DBGrid1"))->model()->rowCount(), 0);
    EXPECT_EQ(window->statusText().indexOf(QStringLiteral("File > Setup")), -1);
}
