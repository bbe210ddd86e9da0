// Mixorder's first start with the shared setup dialog over the splash window: the start-up
// decisions (connectAtStartup) with the dialog as their configure step.
#include "common/core/hostsettings.h"
#include "mixorder/core/startup.h"
#include "mixorder/ui/tform2.h"
#include "setup/ui/shareddialogs.h"
#include "tests/support/demoprogramfolder.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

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
        form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("*DEMO")));
        emit form.ComboBox1->activated(form.ComboBox1->currentIndex());
        form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("CO8DATA")));
        emit form.ComboBox2->activated(form.ComboBox2->currentIndex());
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    });
    EXPECT_EQ(mixorder::connectAtStartup(steps, prompts), mixorder::StartupResult::Running);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(settings.systemName, "*DEMO");
    EXPECT_EQ(settings.dataLibrary, "CO8DATA");
}
