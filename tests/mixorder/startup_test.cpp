/*
 * Runs the start-up sequence against a demo host folder, with callbacks that record what the
 * splash, the settings and the connection receive. The settings file is read first; without a
 * system name the setup step may supply one, and otherwise the start ends with a message. The
 * settings are handed over before the connection is made, and the connect callback depends on that
 * order. An empty m_connectedTo therefore means that no connection was tried.
 */
#include "mixorder/core/startup.h"

#include "common/core/hostsettings.h"
#include "host/hostfactory.h"
#include "tests/mixorder/demohostcopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::StartupResult;

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("WinDir");
        m_steps.settingsFile = m_host.ini();
        m_steps.sysnameFile = m_host.folder() / "Sysname.dat";
        m_steps.splashStatus = [this](const std::string& text) { m_status.push_back(text); };
        m_steps.useSettings = [this](const common::HostSettings& settings) { m_settings = settings; };
        // Builds its text from m_settings, so it shows the right system only if useSettings ran
        // before. The status call stands for the progress text of a real connection.
        m_steps.connect = [this](const mixorder::HostConnection::StatusLine& status) {
            m_connectedTo = m_settings.systemName + "/" + m_settings.dataLibrary;
            status("(connecting)");
        };
    }

    testsupport::DemoHostCopy m_host{"startup"};
    mixorder::StartupSteps m_steps;
    common::HostSettings m_settings; // the owner's, as the start-up leaves them
    common::ScriptedPrompts m_prompts;
    std::vector<std::string> m_status;
    std::string m_connectedTo;
};

TEST_F(StartupTest, ConfiguredSystemConnectsThroughTheSplashStatusLine)
{
    m_host.writeIni("Host=*DEMO\r\nDataLib=COYDATA\r\n");
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Running);
    EXPECT_EQ(m_connectedTo, "*DEMO/COYDATA");
    EXPECT_EQ(m_status, (std::vector<std::string>{"Connecting to *DEMO...", "(connecting)"}));
    EXPECT_TRUE(m_prompts.shown().empty());
}

// In a connection string a value in braces may contain semicolons, and a doubled closing brace
// stands for one brace. The password therefore ends at the single closing brace, and UID behind it
// must still be shown. A string with a DSN is shown by that name alone.
TEST_F(StartupTest, SplashShowsAConnectionStringWithoutItsPassword)
{
    m_host.writeIni("Host=DRIVER={PostgreSQL Unicode};Server=127.0.0.1;PWD={Hu}}nter2;x=y};UID=JDOE\r\n"
                    "DataLib=COYDATA\r\n");
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Running);
    ASSERT_FALSE(m_status.empty());
    EXPECT_EQ(m_status.front(), "Connecting to DRIVER={PostgreSQL Unicode};Server=127.0.0.1;PWD=;UID=JDOE...");

    // Without this, front() would still be the text of the first run.
    m_status.clear();
    m_host.writeIni("Host=DSN=MILLHOST;PWD=Hunter2\r\nDataLib=COYDATA\r\n");
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Running);
    ASSERT_FALSE(m_status.empty());
    EXPECT_EQ(m_status.front(), "Connecting to MILLHOST...");
}

// The second round has no Sysname.dat, so deleting must also work when nothing is there. No setup
// step is set, so the missing name ends the start at once.
TEST_F(StartupTest, MissingSystemDeletesSysnameAndEndsWithTheMessage)
{
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile);
        m_prompts.clear();
        m_host.writeIni("DataLib=COYDATA\r\n");
        if (withFile) {
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the start-up runs.
            std::ofstream(m_steps.sysnameFile) << "S1234567";
        }
        EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Aborted);
        EXPECT_FALSE(fs::exists(m_steps.sysnameFile));
        EXPECT_EQ(m_prompts.texts(),
                  (std::vector<std::string>{"Cannot connect to system when system name is missing."}));
        EXPECT_TRUE(m_connectedTo.empty());
        EXPECT_TRUE(m_status.empty());
    }
}

// No settings file is written at first, so the system name is missing and the setup step is asked.
// Its result must reach the connection; in the second run the counters stay at 1.
TEST_F(StartupTest, SetupDialogCanSupplyTheSystem)
{
    int shown = 0;
    int reread = 0;
    m_steps.configure = [&](const common::HostSettings&) {
        ++shown;
        return common::HostSettings{"*DEMO", "CO8DATA"};
    };
    // The dialog may have written the settings: the state reads them before the connection.
    m_steps.settingsWritten = [&] {
        EXPECT_TRUE(m_connectedTo.empty());
        ++reread;
    };
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Running);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(reread, 1);
    EXPECT_EQ(m_connectedTo, "*DEMO/CO8DATA");

    // A configured system does not show the dialog.
    m_host.writeIni("Host=*DEMO\r\nDataLib=COYDATA\r\n");
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Running);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(reread, 1);
}

// Returning the settings unchanged leaves the system name missing, which ends the start with one
// message.
TEST_F(StartupTest, CancelledSetupEndsTheProgram)
{
    m_steps.configure = [](const common::HostSettings& settings) { return settings; };
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Aborted);
    EXPECT_EQ(m_prompts.texts().size(), 1U);
}

// newconnect reports its failure through the prompts, and the start-up still returns Running. The
// message names the data library as the role.
TEST_F(StartupTest, FailedConnectionStillRunsTheProgram)
{
    m_host.writeIni("Host=*DEMO\r\nDataLib=NOSUCHLIB\r\n");
    const mixorder::MixorderState state(m_host.ini());
    mixorder::HostConnection connection(
        [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        m_prompts, state, m_settings);
    // Replaces the recording callback from SetUp. It refers to the local connection, so it may run
    // only while this test body is active.
    m_steps.connect = [&](const mixorder::HostConnection::StatusLine& status) { connection.newconnect(status); };
    EXPECT_EQ(mixorder::connectAtStartup(m_steps, m_prompts), StartupResult::Running);
    ASSERT_EQ(m_prompts.texts().size(), 1U);
    EXPECT_NE(m_prompts.texts()[0].find("ROLE=NOSUCHLIB"), std::string::npos);
    EXPECT_EQ(m_status.front(), "Connecting to *DEMO...");
}

} // namespace
