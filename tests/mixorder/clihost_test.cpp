// mixorder-cli systems and libraries in a temporary program folder with its own demo host and a
// data source of its own that cannot connect.
#include "tests/support/clirun.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class CliHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_root / "odbc");
        // The driver manager's configuration of this test only: one data source whose driver is missing.
        std::ofstream(m_root / "odbc" / "odbcinst.ini") << "";
        std::ofstream(m_root / "odbc" / "odbc.ini") << "[BROKEN]\nDriver=/nonexistent/libdriver.so\n";
        const testsupport::CliRun made = cli("demo-host --orders 3 --seed 3");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::ofstream(m_root / "Mixorder.INI", std::ios::binary) << "[REPETE]\r\nHost=*DEMO\r\nDataLib=CO8DATA\r\n";
    }
    testsupport::CliRun cli(const std::string& arguments)
    {
        const fs::path out = m_root / "out.txt";
        const fs::path err = m_root / "err.txt";
        const std::string odbc = (m_root / "odbc").string();
        const std::string command = "ODBCSYSINI='" + odbc + "' ODBCINI='" + odbc + "/odbc.ini' " +
                                    std::string(TG_BINARY_DIR) + "/bin/mixorder-cli --dir '" + m_root.string() + "' " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        testsupport::CliRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = testsupport::readBytes(out);
        run.err = testsupport::readBytes(err);
        return run;
    }

    testsupport::TempFolder m_home{"tg-clihost"};
    const fs::path m_root = m_home.path();
};

} // namespace

TEST_F(CliHostTest, SystemsAndLibraries)
{
    const testsupport::CliRun systems = cli("systems");
    EXPECT_EQ(systems.exitCode, 0) << systems.err;
    EXPECT_EQ(systems.out, "BROKEN (default)\n*DEMO\n");

    // The configured system and library from Mixorder.INI.
    const testsupport::CliRun libraries = cli("libraries");
    EXPECT_EQ(libraries.exitCode, 0) << libraries.err;
    EXPECT_EQ(libraries.out, "CO8DATA (configured)\nCOYDATA\n");
    EXPECT_EQ(libraries.err, "");

    const testsupport::CliRun unknown = cli("libraries --system NOSUCH");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "The host system \"NOSUCH\" is not configured.\n");
}

TEST_F(CliHostTest, HostFailuresWithTheDialogsTexts)
{
    const testsupport::CliRun broken = cli("libraries --system BROKEN");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "");
    // Create, list, retrieve and delete each fail and are reported as the dialog reports them.
    std::size_t reports = 0;
    for (std::size_t at = broken.err.find("Error Information\nError help context:  "); at != std::string::npos;
         at = broken.err.find("Error Information\nError help context:  ", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 4u) << broken.err;
    EXPECT_NE(broken.err.find("\nClient Access return code:"), std::string::npos);
    EXPECT_NE(broken.err.find("\nClient Access Messages:\n"), std::string::npos);
}

// A connection string as the host system: every command that fails to connect names the host
// without its password, whatever the password's form.
TEST_F(CliHostTest, ConnectionStringHostNeverShowsItsPassword)
{
    const std::string driver = "DRIVER=/nonexistent/libdriver.so;Server=127.0.0.1;";
    const std::string passwords[] = {
        "PWD={Hunter2;plain}",   "PWD={Hu}}nter2plain}", "PWD=Hunter2=plain",       "PWD=H\xC3\xBCnter2plain",
        "Password=Hunter2plain", "PWD = Hunter2plain",   "pwd={Hu}}nter2;plain=y}",
    };
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        std::ofstream(m_root / "Mixorder.INI", std::ios::binary)
            << "[REPETE]\r\nHost=" << driver << password << ";UID=JDOE\r\nDataLib=CO8DATA\r\n";
        for (const char* command : {"orders", "export --all", "libraries"}) {
            SCOPED_TRACE(command);
            const testsupport::CliRun run = cli(command);
            EXPECT_NE(run.exitCode, 0);
            const std::string shown = run.out + run.err;
            EXPECT_EQ(shown.find("nter2"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("plain"), std::string::npos) << shown;
            // The host is still named, so the operator knows which one failed.
            EXPECT_NE(shown.find("DRIVER=/nonexistent/libdriver.so;Server=127.0.0.1;"), std::string::npos) << shown;
        }
    }

    // With a data source in the string, its name alone stands for the host.
    std::ofstream(m_root / "Mixorder.INI", std::ios::binary)
        << "[REPETE]\r\nHost=DSN=BROKEN;UID=JDOE;PWD=Hunter2plain\r\nDataLib=CO8DATA\r\n";
    const testsupport::CliRun orders = cli("orders");
    EXPECT_NE(orders.err.find("Could not connect to the host BROKEN.\n"), std::string::npos) << orders.err;
    EXPECT_EQ(orders.err.find("nter2"), std::string::npos) << orders.err;
    const testsupport::CliRun libraries = cli("libraries");
    EXPECT_EQ(libraries.err, "The host system \"BROKEN\" is not configured.\n");
}
