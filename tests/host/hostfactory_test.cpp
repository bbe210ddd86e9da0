// Which back end the configured system name selects.
#include "host/demo/demohostdatabase.h"
#include "host/hostfactory.h"
#include "host/odbc/odbchostdatabase.h"

#include <gtest/gtest.h>

namespace {

TEST(HostFactory, DemoSystemNameSelectsTheDemoHostInTheProgramFolder)
{
    // The same word in three letter cases, so the name has to be matched without regard to case.
    // Creating the object only records the folder, the program folder plus "demohost"; it must not
    // open it yet.
    for (const std::string_view name : {"*DEMO", "*demo", "*Demo"}) {
        SCOPED_TRACE(name);
        const auto db = host::createHostDatabase(name, "/opt/tillgrove");
        const auto* demo = dynamic_cast<const host::DemoHostDatabase*>(db.get());
        ASSERT_NE(demo, nullptr);
        EXPECT_EQ(demo->folder(), std::filesystem::path("/opt/tillgrove/demohost"));
        EXPECT_FALSE(db->isOpen());
    }
}

TEST(HostFactory, AnyOtherNameIsAnOdbcDataSource)
{
    // Near misses: no star, one extra character, a leading blank, nothing at all.
    for (const std::string_view name : {"MYAS400", "DEMO", "*DEMO2", " *DEMO", ""}) {
        SCOPED_TRACE(name);
        const auto db = host::createHostDatabase(name, "/opt/tillgrove");
        EXPECT_NE(dynamic_cast<const host::OdbcHostDatabase*>(db.get()), nullptr);
    }
}

} // namespace
