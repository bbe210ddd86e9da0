#include "common/core/connectionstring.h"

#include "common/core/password.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ConnectionStringTest, AttributesWithBracedValues)
{
    const auto attributes =
        common::connectionAttributes("DRIVER={PostgreSQL Unicode}; Server = h ;PWD={a}}b;c=d};;junk;UID=");
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& attribute : attributes) {
        found.emplace_back(attribute.key, attribute.value);
    }
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"DRIVER", "PostgreSQL Unicode"}, {"Server", "h"}, {"PWD", "a}b;c=d"}, {"UID", ""}}));
}

// Every form a password can take in a connection string, each blanked by the shown system name and
// by the net for driver texts alike.
TEST(ConnectionStringTest, EveryPasswordFormIsBlankedBracesIncluded)
{
    const std::string driver = "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;";
    const std::pair<std::string, std::string> cases[] = {
        {"PWD={Hunter2;plain}", "PWD="},        // ";" in the value
        {"PWD={Hu}}nter2plain}", "PWD="},       // "}" in the value, doubled
        {"PWD=Hunter2=plain", "PWD="},          // "=" in the value
        {"PWD=H\xC3\xBCnter2plain", "PWD="},    // not ASCII
        {"Password=Hunter2plain", "Password="}, // the long key
        {"PWD = Hunter2plain", "PWD = "},       // blanks around "="
        {"pwd={Hu}}nter2;x=y}", "pwd="},        // all of them in braces
        {"PWD={Hu}nter2", "PWD="},              // text after the closing brace
        {"PWD=  {Hunter2;plain}  ", "PWD=  "},  // blanks around the braces
    };
    for (const auto& [password, blanked] : cases) {
        const std::string systemName = driver + password + ";UID=JDOE";
        const std::string expected = driver + blanked + ";UID=JDOE";
        EXPECT_EQ(common::shownSystemName(systemName), expected) << password;
        EXPECT_EQ(common::withoutPasswords(systemName), expected) << password;
    }
}

TEST(ConnectionStringTest, ShownSystemName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"*DEMO", "*DEMO"},
        {"MILLHOST", "MILLHOST"},
        {" MILLHOST ", " MILLHOST "},
        {"DSN=MILLHOST;UID=JDOE;PWD={Hu}}nter2;x=y}", "MILLHOST"},
        {" dsn = MILLHOST ;PWD=Hunter2", "MILLHOST"},
        // The driver manager takes whichever of DSN and DRIVER comes first.
        {"DRIVER={X};DSN=MILLHOST;PWD=Hunter2", "DRIVER={X};DSN=MILLHOST;PWD="},
        {"DSN=;DRIVER={X};PWD=Hunter2", "DSN=;DRIVER={X};PWD="},
        // Without its closing brace a value runs to the end.
        {"DRIVER={X};PWD={Hunter2;UID=JDOE", "DRIVER={X};PWD="},
        {"DRIVER={X};OLDPWD=kept;PWDX=kept;MYPASSWORD=kept", "DRIVER={X};OLDPWD=kept;PWDX=kept;MYPASSWORD=kept"},
        // Read by the rules, the password is part of APP's braced value; a driver that does not undouble
        // "}}" reads it as an attribute of its own. Either way it does not show.
        {"DRIVER={X};APP={a}}b;PWD=Hunter2}", "DRIVER={X};APP={a}}b;PWD="},
    };
    for (const auto& [systemName, shown] : cases) {
        EXPECT_EQ(common::shownSystemName(systemName), shown) << systemName;
    }
    EXPECT_FALSE(common::isConnectionString("*DEMO"));
    EXPECT_TRUE(common::isConnectionString("DSN=MILLHOST"));
}

} // namespace
