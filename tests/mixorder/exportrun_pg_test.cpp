// The export end to end over ODBC: PostgreSQL through psqlODBC holding the demo host's COYDATA.
#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "common/core/textfile.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "host/demo/demoschema.h"
#include "host/hostfactory.h"
#include "host/odbc/odbchostdatabase.h"
#include "host/sqltext.h"
#include "mixorder/core/appenddata.h"
#include "mixorder/core/mixordersession.h"
#include "tests/mixorder/demohostcopy.h"
#include "tests/support/democopy.h"
#include "tests/support/pgserver.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// PostgreSQL holding the demo host's COYDATA, and a demo folder whose settings name it.
class ExportRunPg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TG_REQUIRE_PG();
        m_server = testsupport::PgServer::shared();
        std::string sql = "DROP SCHEMA IF EXISTS \"COYDATA\" CASCADE;\nCREATE SCHEMA \"COYDATA\";\n";
        std::vector<std::string_view> tables;
        for (const host::DemoTable& table : host::demoTables()) {
            sql += host::createTableSql(table, "COYDATA", host::SqlFlavour::Standard) + ";\n";
            sql += "CREATE VIEW \"COYDATA\"." + lowerCase(std::string(table.name)) + " AS SELECT * FROM \"COYDATA\"." +
                   host::delimitedIdentifier(table.name) + ";\n";
            tables.push_back(table.name);
        }
        m_server->runSql(sql);
        host::DemoHostDatabase source(m_demo.folder() / "demohost");
        source.open({{"ROLE", "COYDATA"}});
        host::OdbcHostDatabase target;
        target.open(m_server->connectionParams("COYDATA"));
        testsupport::copyDemoLibrary(source, target, "COYDATA", tables, 500);

        m_hostSettings = {std::string(testsupport::PgServer::kDataSource), "COYDATA"};
        ::unsetenv("WinDir");
        m_demo.writeIni("DftLoc=12\r\nBatchSize=4000\r\nExportFile=" + (m_demo.folder() / "FeedOrd.csv").string() +
                        "\r\n");
    }

    testsupport::PgServer* m_server = nullptr;
    common::HostSettings m_hostSettings;
    testsupport::DemoHostCopy m_demo{"exportpg"};
    const testsupport::RegionalGuard m_regional{common::RegionalSettings{}};
};

TEST_F(ExportRunPg, ExportOverOdbcMarksEveryOrderWithItsLoadInPounds)
{
    testsupport::PgServer& server = *m_server;
    testsupport::DemoHostCopy& demo = m_demo;
    common::ScriptedPrompts prompts;
    mixorder::MixorderSession session(
        [folder = demo.folder()](std::string_view system) { return host::createHostDatabase(system, folder); }, prompts,
        demo.ini(), [] { return testsupport::kDemoToday; });
    session.setHostSettings(m_hostSettings);
    ASSERT_TRUE(session.connect()) << testing::PrintToString(prompts.texts());
    session.shown();
    mixorder::SelectionList& selection = session.selection();

    selection.selectAll();
    std::vector<std::string> invoices;
    for (int row = 1; row <= selection.orderCount(); ++row) {
        invoices.push_back(selection.cell(1, row));
    }
    ASSERT_GT(invoices.size(), 2U);
    const auto result = session.exportOrders();
    ASSERT_EQ(result.outcome, mixorder::ExportOutcome::Completed) << testing::PrintToString(prompts.texts());
    EXPECT_TRUE(prompts.shown().empty()) << testing::PrintToString(prompts.texts());

    host::OdbcHostDatabase check;
    check.open(server.connectionParams("COYDATA"));
    int marked = 0;
    for (const std::string& invoice : invoices) {
        auto cursor = check.query("SELECT HFSIWT, HFLDSZ FROM \"COYDATA\".\"UFHFTRN\" WHERE HFINV=" + invoice);
        ASSERT_TRUE(cursor->next()) << invoice;
        EXPECT_DOUBLE_EQ(cursor->number(0), cursor->number(1) * 2000) << invoice;
        marked += cursor->number(0) != 0 ? 1 : 0;
    }
    // The grouped question the read-back and the count of marked orders ask the host, over ODBC.
    const mixorder::MarkedOrderCount counted = mixorder::markedOrdersOf(
        session.connection(), common::readTextFile(demo.folder() / "FeedOrd.csv"), mixorder::MixerFlags::fromType(0));
    EXPECT_EQ(counted.orders, static_cast<int>(invoices.size()));
    EXPECT_EQ(counted.marked, marked);
    // The same data on the demo host give the same file.
    const auto lines = common::readTextFile(demo.folder() / "FeedOrd.csv");
    const auto expected = common::readTextFile(fs::path(TG_SOURCE_DIR) / "tests/mixorder/expected/repete-FeedOrd.csv");
    EXPECT_EQ(lines, expected);
    // Read again from the host, the view holds only what the marking cannot take off: load size 0.
    auto& headers = session.connection().FeedHdrData;
    for (int row = 0; row < headers.recordCount(); ++row) {
        EXPECT_EQ(headers.displayText(row, headers.fieldByName("HFLDSZ").index()), "0");
    }
}

// DB2 for i refuses commitment control on a file that is not journaled (SQL7008); the marking then
// goes one committed statement per order, and every order is still marked exactly when it is written.
TEST_F(ExportRunPg, HostThatRefusesCommitmentControlIsMarkedOrderByOrder)
{
    // Inside a unit of work a later statement starts after its transaction did; a statement that
    // commits at once starts its own transaction.
    m_server->runSql(R"(CREATE SEQUENCE "COYDATA".refusals;
CREATE FUNCTION "COYDATA".not_journaled() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF statement_timestamp() <> transaction_timestamp() THEN
        PERFORM nextval('"COYDATA".refusals');
        RAISE EXCEPTION USING ERRCODE = '55019', MESSAGE = '[SQL7008] UFHFTRN in COYDATA not valid for operation.';
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER not_journaled BEFORE UPDATE ON "COYDATA"."UFHFTRN" FOR EACH ROW EXECUTE FUNCTION "COYDATA".not_journaled();
)");
    common::ScriptedPrompts prompts;
    mixorder::MixorderSession session(
        [folder = m_demo.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        prompts, m_demo.ini(), [] { return testsupport::kDemoToday; });
    session.setHostSettings(m_hostSettings);
    ASSERT_TRUE(session.connect()) << testing::PrintToString(prompts.texts());
    session.shown();
    session.selection().selectAll();
    std::vector<std::string> invoices;
    for (int row = 1; row <= session.selection().orderCount(); ++row) {
        invoices.push_back(session.selection().cell(1, row));
    }
    ASSERT_GT(invoices.size(), 2U);
    const auto result = session.exportOrders();
    ASSERT_EQ(result.outcome, mixorder::ExportOutcome::Completed) << testing::PrintToString(prompts.texts());
    EXPECT_TRUE(result.unmarked.empty());
    EXPECT_TRUE(prompts.shown().empty()) << testing::PrintToString(prompts.texts());

    host::OdbcHostDatabase check;
    check.open(m_server->connectionParams("COYDATA"));
    for (const std::string& invoice : invoices) {
        auto cursor = check.query("SELECT HFSIWT, HFLDSZ FROM \"COYDATA\".\"UFHFTRN\" WHERE HFINV=" + invoice);
        ASSERT_TRUE(cursor->next()) << invoice;
        EXPECT_DOUBLE_EQ(cursor->number(0), cursor->number(1) * 2000) << invoice;
    }
    // Refused once: the rest of the run did not ask for a unit of work again.
    auto refusals = check.query("SELECT last_value, CASE WHEN is_called THEN 1 ELSE 0 END FROM \"COYDATA\".refusals");
    ASSERT_TRUE(refusals->next());
    EXPECT_EQ(refusals->integer(0), 1);
    EXPECT_EQ(refusals->integer(1), 1);
    const auto expected = common::readTextFile(fs::path(TG_SOURCE_DIR) / "tests/mixorder/expected/repete-FeedOrd.csv");
    EXPECT_EQ(common::readTextFile(m_demo.folder() / "FeedOrd.csv"), expected);
}

} // namespace
