// What the ODBC back end sends to sign on, and the connection parameters read from
// "dbxconnections.ini"; no server needed.
#include "host/odbc/dbxconnections.h"
#include "host/odbc/odbchostdatabase.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using host::ConnectionParams;
using host::HostError;

TEST(OdbcConnectionString, DataSourceWithOptionalSignOn)
{
    struct Case
    {
        std::string system;
        std::string user;
        std::string password;
        std::string expected;
    };
    // Blanks around the system name go, those inside stay, and an empty user or password adds no
    // attribute. A password is put in braces only when it needs them: p=w goes as it is, while a
    // semicolon, a brace or an outer blank calls for them, with each closing brace doubled. An
    // administrator's string is kept, with a semicolon added before UID when it does not end in
    // one.
    const std::vector<Case> cases{
        {"MYAS400", "", "", "DSN=MYAS400;"},
        {"  MYAS400 ", "", "", "DSN=MYAS400;"},
        {"My System 2", "", "", "DSN=My System 2;"},
        {"MYAS400", "JSMITH", "", "DSN=MYAS400;UID=JSMITH;"},
        {"MYAS400", "", "secret", "DSN=MYAS400;PWD=secret;"},
        {"MYAS400", "J#SMITH", "p=w", "DSN=MYAS400;UID=J#SMITH;PWD=p=w;"},
        {"MYAS400", "JSMITH", "p}w;PWD=x", "DSN=MYAS400;UID=JSMITH;PWD={p}}w;PWD=x};"},
        {"MYAS400", "", "{}", "DSN=MYAS400;PWD={{}}};"},
        {"MYAS400", "", " pw ", "DSN=MYAS400;PWD={ pw };"},
        // A text with "=" is the administrator's own connection string.
        {"DRIVER={IBM i Access ODBC Driver};SYSTEM=host1;", "", "", "DRIVER={IBM i Access ODBC Driver};SYSTEM=host1;"},
        {"DSN=MYAS400;CCSID=1208", "u", "", "DSN=MYAS400;CCSID=1208;UID=u;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        EXPECT_EQ(host::odbcConnectionString(c.system, c.user, c.password), c.expected);
    }
}

TEST(OdbcConnectionString, RefusesNamesThatAreNoDataSource)
{
    // The name is written without braces, so characters with a meaning in a connection string are
    // refused instead of quoted. "=" is not in this list because it marks a full connection
    // string. The explicit length of 5 keeps the zero byte, where a plain literal would end.
    for (const std::string& system :
         std::vector<std::string>{"", "   ", "MY;AS400", "MY{AS400}", "AS400[1]", "A,B", "(x)", "who?", "a*", "x!",
                                  "me@host", "back\\slash", std::string("MY\0AS", 5)}) {
        SCOPED_TRACE(system);
        EXPECT_THROW(host::odbcConnectionString(system, "", ""), HostError);
    }
    // A user name is never put in braces: one that would need them is refused, outer blanks
    // included.
    for (const std::string& user :
         std::vector<std::string>{"a;b", "a{", "}", "a=b", " a", "a ", std::string("a\0b", 3)}) {
        SCOPED_TRACE(user);
        EXPECT_THROW(host::odbcConnectionString("MYAS400", user, ""), HostError);
    }
    // A password may hold the other characters, since braces can carry them, but not a zero byte,
    // which would end the text early.
    EXPECT_THROW(host::odbcConnectionString("MYAS400", "", std::string("a\0b", 3)), HostError);
}

TEST(OdbcConnectionString, BracedValue)
{
    EXPECT_EQ(host::odbcBracedValue(""), "{}");
    // Only closing braces are doubled, and one more ends the value: the three in a}b}} become six,
    // plus the last. The opening brace in the next case stays single.
    EXPECT_EQ(host::odbcBracedValue("a}b}}"), "{a}}b}}}}}");
    EXPECT_EQ(host::odbcBracedValue("{;="), "{{;=}");
}

class DbxConnections : public ::testing::Test
{
protected:
    void write(std::string_view bytes) const
    {
        // Binary mode writes line ends and odd bytes exactly as given. Opening replaces the
        // earlier content, and the file is closed on return, so it can be read at once.
        std::ofstream out(m_folder / "dbxconnections.ini", std::ios::binary);
        out << bytes;
    }

    static ConnectionParams defaults()
    {
        return {{"DriverUnit", "DbxDynalink"}, {"DATABASE", ""}, {"AS400 TransIsolation", "DirtyRead"}};
    }

    // Each test gets a fresh fixture and with it a folder of its own, which holds no file until
    // write() is called.
    testsupport::TempFolder m_folder{"tg-dbx"};
};

TEST_F(DbxConnections, MergesTheConnectionsSection)
{
    // Section and key names match without regard to case. A known key gets the new value but keeps
    // its place and spelling, and a new key is added at the end. Blanks around a key go, while the
    // value keeps its leading blank, as " 20" shows. Comments, lines without "=" and lines without
    // a key are passed over, and the next section header ends the reading, so USER_NAME is not
    // taken.
    write("[OTHERCONN]\r\nDATABASE=elsewhere\r\n"
          "[myas400conn]\r\n"
          "; a comment\r\n"
          "as400 transisolation=ReadCommited\r\n"
          " RowsetSize = 20\r\n"
          "BlobSize=-1\r\n"
          "no equals sign here\r\n"
          "=orphan\r\n"
          "[MORE]\r\nUSER_NAME=x\r\n");
    ConnectionParams params = defaults();
    EXPECT_TRUE(host::readDbxConnectionParams(m_folder.path(), params));
    const ConnectionParams expected{{"DriverUnit", "DbxDynalink"},
                                    {"DATABASE", ""},
                                    {"AS400 TransIsolation", "ReadCommited"},
                                    {"RowsetSize", " 20"},
                                    {"BlobSize", "-1"}};
    EXPECT_EQ(params, expected);
}

TEST_F(DbxConnections, LeavesTheParametersWhenThereIsNothingToRead)
{
    ConnectionParams params = defaults();
    // An empty folder path gives nothing to read, and the answer is false rather than an error.
    EXPECT_FALSE(host::readDbxConnectionParams({}, params));
    EXPECT_FALSE(host::readDbxConnectionParams(m_folder.path(), params)); // no file
    write("[OTHERCONN]\nDATABASE=x\n");
    EXPECT_FALSE(host::readDbxConnectionParams(m_folder.path(), params)); // no section
    EXPECT_EQ(params, defaults());

    // The file has to go first, because a folder cannot be created under a name in use.
    std::filesystem::remove(m_folder / "dbxconnections.ini");
    std::filesystem::create_directory(m_folder / "dbxconnections.ini");
    EXPECT_FALSE(host::readDbxConnectionParams(m_folder.path(), params)); // a folder of that name
    EXPECT_EQ(params, defaults());
}

TEST_F(DbxConnections, BrokenFilesDoNotHurt)
{
    // Explicit lengths keep the zero bytes in the texts. Among the cases are a section header
    // without its closing bracket and a last line without "=" or line end. The answer is not
    // checked, only that no exception leaves the call.
    for (const std::string& bytes :
         std::vector<std::string>{std::string("\xff\xfe[\0M\0Y\0", 8), std::string("[MYAS400CONN"),
                                  std::string("[MYAS400CONN]\n\x80\x81=\xfe\n\n\n=\n"), std::string(1, '\0'),
                                  std::string("[MYAS400CONN]\nDATABASE")}) {
        write(bytes);
        ConnectionParams params = defaults();
        EXPECT_NO_THROW(host::readDbxConnectionParams(m_folder.path(), params));
    }
}

} // namespace
