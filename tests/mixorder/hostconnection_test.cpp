/*
 * Runs HostConnection against a demo host in a temporary folder and checks the statements it
 * sends, the data sets it fills and the messages it shows. A test first changes the data, the
 * state or the settings, then calls newconnect, which reads the mix locations, the order headers,
 * the order lines and, for export type 1, the ration headers. Connecting again reads everything
 * anew through a new database object. Prompts and status texts are collected in the fixture. For
 * failing queries a RecordingDatabase stands between the connection and the demo host.
 */
#include "mixorder/core/hostconnection.h"

#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/settingskeys.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using mixorder::HostConnection;

// A demo host generated once for the whole file; tests that change its data work on a copy.
class DemoHostConnectionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The expensive generation happens once here. Seed and day are fixed, so the tests can
        // rely on particular orders, such as 100005 being closed, and on five lines for an order.
        s_pristine = std::make_unique<testsupport::TempFolder>("tg-hostconnection");
        host::DemoHostOptions options;
        options.orders = 60;
        options.linesPerOrder = 5;
        options.seed = 7;
        options.today = common::Date{2026, 12, 14};
        host::createDemoHost(*s_pristine / "demohost", options);
    }
    // Ends the shared folder together with the suite instead of leaving it to the destruction of
    // static objects at program end.
    static void TearDownTestSuite() { s_pristine.reset(); }

    // Gives the test its own copy to change or delete. WinDir is cleared as well, because a
    // connection takes extra parameters from a dbxconnections.ini in that folder and the machine's
    // own setting would alter the results.
    void SetUp() override
    {
        fs::copy(*s_pristine / "demohost", m_folder / "demohost", fs::copy_options::recursive);
        m_ini = m_folder / "Mixorder.INI";
        ::unsetenv("WinDir");
    }

    // The connection calls the function during newconnect and not when it is built, so a test may
    // still change or delete the demo host after makeConnection. The folder is captured by value,
    // which keeps the function independent of the fixture object.
    HostConnection makeConnection()
    {
        return HostConnection(
            [folder = m_folder.path()](std::string_view) {
                return std::make_unique<host::DemoHostDatabase>(folder / "demohost");
            },
            m_prompts, m_state, m_hostSettings);
    }

    // Changes the demo data directly, as an administrator would.
    void changeDemoData(const std::string& sql, const std::string& library = "COYDATA")
    {
        // A separate connection that is closed at the end of this method, before the connection
        // under test reads the data.
        host::DemoHostDatabase db(m_folder / "demohost");
        // ROLE chooses the library in which unqualified table names are looked up, so the same
        // statement can be aimed at another library.
        db.open({{"ROLE", library}});
        db.execute(sql);
    }

    // The status texts of repeated calls add up in m_status; nothing here clears it between two
    // connections.
    bool connect(HostConnection& connection)
    {
        return connection.newconnect([this](const std::string& text) { m_status.push_back(text); });
    }

    static std::unique_ptr<testsupport::TempFolder> s_pristine;
    // Must stay above m_state: members are initialised in the order of their declaration, and
    // m_state takes its path from this folder.
    testsupport::TempFolder m_folder{"tg-hostconnection"};
    mixorder::MixorderState m_state{m_folder.path() / "Mixorder.INI"};
    // These two values come back in the messages as DATABASE and ROLE, and the second also as the
    // quoted library name in the statements.
    common::HostSettings m_hostSettings{"*DEMO", "COYDATA"};
    // The same file that m_state was given, so a test can write a setting that a connection built
    // afterwards reads.
    fs::path m_ini;
    common::ScriptedPrompts m_prompts;
    std::vector<std::string> m_status;
};

std::unique_ptr<testsupport::TempFolder> DemoHostConnectionTest::s_pristine;

// Export type 1 takes the longest way through newconnect, so all four data sets have to be open at
// the end and the text of each query can be compared.
TEST_F(DemoHostConnectionTest, NewconnectOpensTheCopiesAndReportsProgress)
{
    auto connection = makeConnection();
    m_state.setExpType(1); // WEM reads the ration headers too
    // The prompt list is checked first because front() on an empty vector is undefined; a
    // connection can fail without having shown anything.
    ASSERT_TRUE(connect(connection)) << (m_prompts.shown().empty() ? "" : m_prompts.shown().front().text);

    EXPECT_TRUE(m_prompts.shown().empty());
    // One text goes out before each of the three steps, and the empty one at the end clears the
    // status line.
    EXPECT_EQ(m_status, (std::vector<std::string>{"Opening constants file...", "Opening feed header file...",
                                                  "Opening feed detail file...", ""}));
    EXPECT_TRUE(connection.ConstData.isOpen());
    EXPECT_GT(connection.FeedHdrData.recordCount(), 0);
    EXPECT_GT(connection.FeedDtlData.recordCount(), 0);
    EXPECT_GT(connection.RationHdrData.recordCount(), 0);
    EXPECT_EQ(connection.FeedHdrData.fieldCount(), mixorder::kHeaderFieldCount);
    EXPECT_EQ(connection.FeedDtlData.fieldCount(), 17);

    // rfind with position 0 looks at the start of the text alone, so this asks whether the query
    // begins with these fields.
    EXPECT_EQ(connection.headerQueryText().rfind("Select HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,", 0), 0u);
    EXPECT_NE(connection.headerQueryText().find("HFPROJECT FROM UFHFTRN WHERE HFPCOD = ' '"), std::string::npos);
    // The line query picks out the lines of open orders by the whole four-part key and sorts them
    // by that key and the line number. The tables stand without a library here; the form with the
    // library is the fallback.
    EXPECT_EQ(connection.lineQueryText(),
              "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, DFTQTY, DFUPR, DFAMT, "
              "DFCODE, DFURAT, DFTRAN, DFMS05 FROM UFTRAN1 WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, "
              "HFLC, HFDATE FROM UFHFTRN WHERE HFPCOD = ' ') Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ");
    EXPECT_EQ(connection.locationQueryText(), "select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from "
                                              "\"COYDATA\".\"U4CONST\" WHERE C4LC IN (SELECT VCLC FROM UFCONST)");
    EXPECT_EQ(connection.rationQueryText(),
              "SELECT FETYPE, FECNO, FELC, FEID, FEDESC, FEBLEND, FECALC, FECOST FROM UFFRATH");

    // Mix locations in LOC order, location 1 among them; no DftLoc given, so no selection.
    const auto& locations = connection.mixLocations();
    // Stops the test before front() would be called on an empty list.
    ASSERT_FALSE(locations.empty());
    EXPECT_EQ(locations.front(), "1");
    // The locations are held as text but sorted as numbers; as text "10" would come before "2".
    EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end(),
                               [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); }));
    EXPECT_EQ(connection.mixLocationIndex(), -1);
    EXPECT_EQ(connection.locsize(), 3);

    // The index is the position of the column in the header query. Titles 5 and 17 belong to the
    // two sizes and change when loads are shown in pounds.
    EXPECT_EQ(connection.headerTitles()[0], "ORDER#");
    EXPECT_EQ(connection.headerTitles()[5], "LOAD SIZE(TON)");
    EXPECT_EQ(connection.headerTitles()[17], "BATCH SIZE(TON)");
    EXPECT_EQ(connection.headerTitles()[29], "PROJECT ID");
}

TEST_F(DemoHostConnectionTest, OnlyTheLinesOfOpenOrdersAreRead)
{
    // States the expected lines in another way than the connection's own query, with a join over
    // the whole key instead of a subquery, so that the two check each other.
    const std::string linesOfOpenOrders =
        "SELECT COUNT(*) FROM UFTRAN1 JOIN UFHFTRN ON DFCNO = HFCNO AND DFINV = HFINV AND DFLC = HFLC AND "
        "DFDATE = HFDATE WHERE HFPCOD = ' '";
    // Stays open during the whole test, so it can change the host between two connections and
    // count what should then be read.
    host::DemoHostDatabase db(m_folder / "demohost");
    db.open({{"ROLE", "COYDATA"}});
    // Without a row the result is -1, which no record count can equal.
    const auto countOf = [&db](const std::string& sql) {
        auto cursor = db.query(sql);
        return cursor->next() ? cursor->integer(0) : -1;
    };
    // Walks the data set with its own cursor and so counts only the rows the current filter lets
    // through; the callers turn the filter off first.
    const auto linesOf = [](mixorder::ClientDataSet& lines, std::int64_t invoice) {
        int found = 0;
        for (lines.first(); !lines.eof(); lines.next()) {
            found += lines.asInteger(lines.fieldIndex("DFINV")) == invoice ? 1 : 0;
        }
        return found;
    };

    auto connection = makeConnection();
    ASSERT_TRUE(connect(connection));
    // Both recordCount and the walk in linesOf follow the filter, so it is switched off here and
    // again after each new connection.
    connection.FeedDtlData.setFiltered(false);
    // Makes sure the host does hold lines of closed orders; otherwise the next check would pass
    // even if all lines were read.
    EXPECT_LT(countOf(linesOfOpenOrders), countOf("SELECT COUNT(*) FROM UFTRAN1"));
    EXPECT_EQ(connection.FeedDtlData.recordCount(), countOf(linesOfOpenOrders));
    EXPECT_EQ(linesOf(connection.FeedDtlData, 100005), 0) << "order 5 is closed";
    EXPECT_EQ(linesOf(connection.FeedDtlData, 45678), 5);

    // Closed on the host, the sample order's lines are gone at the next connection; opened again, back.
    const std::string whereSample = " WHERE HFCNO=7 AND HFINV=45678 AND HFLC=12 AND HFDATE='05/31/2019'";
    db.execute("UPDATE UFHFTRN SET HFPCOD='C'" + whereSample);
    ASSERT_TRUE(connect(connection));
    connection.FeedDtlData.setFiltered(false);
    EXPECT_EQ(linesOf(connection.FeedDtlData, 45678), 0);
    EXPECT_EQ(connection.FeedDtlData.recordCount(), countOf(linesOfOpenOrders));
    db.execute("UPDATE UFHFTRN SET HFPCOD=' '" + whereSample);
    ASSERT_TRUE(connect(connection));
    connection.FeedDtlData.setFiltered(false);
    EXPECT_EQ(linesOf(connection.FeedDtlData, 45678), 5);

    // A closed order that differs from an open one only by its location: the lines belong to orders
    // by the whole key, so the closed order's lines stay out.
    db.execute("CREATE TEMP TABLE TWINHDR AS SELECT * FROM UFHFTRN WHERE HFINV=45678");
    // The temporary copy carries over all columns without naming them. The twin then shares
    // customer, invoice and date with the sample order and differs by its location and by being
    // closed.
    db.execute("UPDATE TWINHDR SET HFLC=5, HFPCOD='C'");
    db.execute("INSERT INTO UFHFTRN SELECT * FROM TWINHDR");
    db.execute("CREATE TEMP TABLE TWINDTL AS SELECT * FROM UFTRAN1 WHERE DFINV=45678");
    db.execute("UPDATE TWINDTL SET DFLC=5");
    db.execute("INSERT INTO UFTRAN1 SELECT * FROM TWINDTL");
    ASSERT_TRUE(connect(connection));
    connection.FeedDtlData.setFiltered(false);
    // Five and not ten: a match by customer, invoice and date without the location would bring in
    // the twin's lines too.
    EXPECT_EQ(linesOf(connection.FeedDtlData, 45678), 5);
    EXPECT_EQ(connection.FeedDtlData.recordCount(), countOf(linesOfOpenOrders));
}

// The index counts from 0, so location 1 at the head of the list gives 0. An unknown location
// gives -1 and does not leave the index of the connection before.
TEST_F(DemoHostConnectionTest, DftLocSelectsItsPositionInTheLocationList)
{
    auto connection = makeConnection();
    m_state.setDftLoc(1);
    ASSERT_TRUE(connect(connection));
    EXPECT_EQ(connection.mixLocationIndex(), 0);

    m_state.setDftLoc(99999);
    ASSERT_TRUE(connect(connection));
    EXPECT_EQ(connection.mixLocationIndex(), -1);
}

// Values up to 70000 give 3 and values above it give 5: 70000 stays at 3, 70001 moves to 5. A
// negative value counts with its sign, so -80000 gives 3.
TEST_F(DemoHostConnectionTest, LocsizeFollowsLocationOne)
{
    struct Case
    {
        long zs4e;
        int locsize;
    };
    auto connection = makeConnection();
    for (const Case c : {Case{70000, 3}, Case{70001, 5}, Case{-80000, 3}}) {
        changeDemoData("UPDATE U4CONST SET C4ZS4E=" + std::to_string(c.zs4e) + " WHERE C4LC=1");
        ASSERT_TRUE(connect(connection));
        EXPECT_EQ(connection.LocationOneZS4E(), c.zs4e);
        EXPECT_EQ(connection.locsize(), c.locsize) << c.zs4e;
    }
    // Without a location 1 the value of the previous connection stays.
    changeDemoData("UPDATE U4CONST SET C4ZS4E=70001 WHERE C4LC=1");
    // The loop ended at 3, which is also what the untouched data gives. Setting 5 first makes a
    // kept value distinguishable from a default.
    ASSERT_TRUE(connect(connection));
    changeDemoData("DELETE FROM U4CONST WHERE C4LC=1");
    ASSERT_TRUE(connect(connection));
    EXPECT_EQ(connection.locsize(), 5);
}

// Compares the same first order as read by two connections, one in tons and one in pounds; a load
// of 4.5 tons has to come back as 9000.
TEST_F(DemoHostConnectionTest, LoadInPoundsMultipliesTheSizesAndChangesTheCaptions)
{
    auto tons = makeConnection();
    ASSERT_TRUE(connect(tons));
    const int loadField = tons.FeedHdrData.fieldIndex("HFLDSZ");
    const int batchField = tons.FeedHdrData.fieldIndex("HFBHSZ");
    // asFloat reads the current row, so the cursor is placed first, here and in the second
    // connection.
    tons.FeedHdrData.first();
    const double loadTons = tons.FeedHdrData.asFloat(loadField);
    const double batchTons = tons.FeedHdrData.asFloat(batchField);
    EXPECT_EQ(tons.WeightFactor(), 2000);

    // Written before the second connection is built, and the first keeps its values in tons for
    // the comparison.
    common::IniFile(m_ini).write(common::keys::LoadLbs, true);
    auto pounds = makeConnection();
    ASSERT_TRUE(connect(pounds));
    pounds.FeedHdrData.first();
    EXPECT_TRUE(pounds.LoadInLbs());
    // The query already delivers pounds, so the factor from load size to pounds falls from 2000 to
    // 1; multiplying again would count the conversion twice.
    EXPECT_EQ(pounds.WeightFactor(), 1);
    EXPECT_DOUBLE_EQ(pounds.FeedHdrData.asFloat(loadField), loadTons * 2000);
    EXPECT_DOUBLE_EQ(pounds.FeedHdrData.asFloat(batchField), batchTons * 2000);
    EXPECT_EQ(pounds.headerTitles()[5], "LOAD SIZE(LBS)");
    EXPECT_EQ(pounds.headerTitles()[17], "BATCH SIZE(LBS)");
    // The host does the multiplication, and the alias keeps the field name. That is why the field
    // positions found in the first connection also fit the second.
    EXPECT_NE(pounds.headerQueryText().find("HFDLDT,HFLDSZ*2000 as HFLDSZ,HFINS1,"), std::string::npos);
    EXPECT_NE(pounds.headerQueryText().find("HFDRUG,HFBHSZ*2000 as HFBHSZ,HFBLEND,"), std::string::npos);
}

// The counterpart to the first test, where type 1 opens the ration headers. One connection goes
// through all four types, so the data set has to stay closed after repeated connecting too.
TEST_F(DemoHostConnectionTest, RationHeadersAreReadOnlyForWem)
{
    auto connection = makeConnection();
    for (const long type : {0L, 2L, 3L, 7L}) {
        m_state.setExpType(type);
        ASSERT_TRUE(connect(connection));
        EXPECT_FALSE(connection.RationHdrData.isOpen()) << type;
    }
}

// Only COYDATA loses the table, while other demo libraries still have theirs. The connection must
// fail rather than show the orders of another library.
TEST_F(DemoHostConnectionTest, HeaderTableMissingFromTheLibraryIsNotTakenFromAnother)
{
    changeDemoData("DROP TABLE UFHFTRN", "COYDATA");
    auto connection = makeConnection();
    EXPECT_FALSE(connect(connection));
    ASSERT_EQ(m_prompts.shown().size(), 2u);
    EXPECT_FALSE(connection.FeedHdrData.isOpen());
}

// A single value that cannot be read stops the step, and the message gives field, table and the
// key of the row, so that the row can be found on the host.
TEST_F(DemoHostConnectionTest, RowThatCannotBeReadIsNamedByTableAndKey)
{
    changeDemoData("UPDATE UFHFTRN SET HFDLDT = 'not a date' WHERE HFINV = 45678", "COYDATA");
    auto connection = makeConnection();
    EXPECT_FALSE(connect(connection));
    ASSERT_FALSE(m_prompts.shown().empty());
    const std::string& message = m_prompts.shown()[0].text;
    EXPECT_NE(message.find("HFDLDT"), std::string::npos) << message;
    EXPECT_NE(message.find("in UFHFTRN, the row with HFCNO=7, HFINV=45678, HFLC=12, HFDATE="), std::string::npos)
        << message;
}

// The header query is tried in two forms, first without and then with the library. With the table
// gone from all libraries both fail, and each failure has its own message.
TEST_F(DemoHostConnectionTest, HeaderTableMissingInBothFormsGivesTwoMessages)
{
    for (const auto& library : host::demoLibraries()) {
        changeDemoData("DROP TABLE UFHFTRN", std::string(library.name));
    }
    auto connection = makeConnection();
    EXPECT_FALSE(connect(connection));

    const auto& shown = m_prompts.shown();
    ASSERT_EQ(shown.size(), 2u);
    // The first message belongs to the form without a library and is short. The second one ends
    // the step and lists the connection parameters and the query text.
    EXPECT_EQ(shown[0].text.rfind("Problems opening UFHFTRN \n", 0), 0u) << shown[0].text;
    const std::string& message = shown[1].text;
    EXPECT_EQ(message.rfind("Opening feed header file failed: ", 0), 0u) << message;
    EXPECT_NE(message.find("\nDATABASE=*DEMO\n"), std::string::npos);
    EXPECT_NE(message.find("\nPASSWORD=\n"), std::string::npos);
    EXPECT_NE(message.find("\nROLE=COYDATA\n"), std::string::npos);
    EXPECT_NE(message.find("\nAS400 TransIsolation=DirtyRead\n"), std::string::npos);
    EXPECT_NE(message.find("FROM \"COYDATA\".\"UFHFTRN\" WHERE HFPCOD=' '\n"), std::string::npos);
    // The location query ran before the failure and stays open; lines and locations were not loaded.
    EXPECT_FALSE(connection.FeedHdrData.isOpen());
    EXPECT_FALSE(connection.FeedDtlData.isOpen());
    EXPECT_TRUE(connection.mixLocations().empty());
}

// With the folder gone, opening the database fails before any query is sent. So there is one
// message and no query text in it, and no step has reported its status.
TEST_F(DemoHostConnectionTest, ConnectionFailureListsEveryParameterWithoutTheQuery)
{
    fs::remove_all(m_folder / "demohost");
    auto connection = makeConnection();
    EXPECT_FALSE(connect(connection));
    ASSERT_EQ(m_prompts.shown().size(), 1u);
    const std::string& message = m_prompts.shown()[0].text;
    // The cause first, then the details: every parameter.
    EXPECT_EQ(message.rfind("Connecting failed: The demo host folder ", 0), 0u) << message;
    EXPECT_NE(message.find("\n\nDriverName=AS400\n"), std::string::npos) << message;
    EXPECT_EQ(message.find("Select "), std::string::npos);
    EXPECT_TRUE(m_status.empty());
}

// Passes everything to a real demo host opened on COYDATA, and keeps the statement texts.
class RecordingDatabase final : public host::HostDatabase
{
public:
    // The list belongs to the test and is held by reference, because the connection owns this
    // object and the test still needs the statements when it is gone. The list must outlive the
    // connection.
    RecordingDatabase(const fs::path& folder, std::vector<std::string>& statements)
        : m_db(folder), m_statements(statements)
    {}
    // The given parameters are ignored, so a changed library name in the settings shows up in the
    // statement texts but not in the opening of the database.
    void open(const host::ConnectionParams&) override { m_db.open({{"ROLE", "COYDATA"}}); }
    void close() override { m_db.close(); }
    bool isOpen() const override { return m_db.isOpen(); }
    // The next `count` queries fail as a dropped host connection would.
    void failNextQueries(int count) { m_failures = count; }
    // The next `count` queries that hold the text fail the same way.
    void failQueriesWith(std::string text, int count)
    {
        // Counts failures for matching queries only; other queries pass and leave the counter as
        // it is.
        m_failingText = std::move(text);
        m_textFailures = count;
    }

    std::unique_ptr<host::ResultCursor> query(std::string_view sql) override
    {
        // Noted before a failure is thrown, so the list also holds the attempts that failed, which
        // the tests count.
        m_statements.emplace_back(sql);
        // This counter comes first and applies to any query. A query that fails here does not use
        // up one of the failures kept for a text.
        if (m_failures > 0) {
            --m_failures;
            throw host::HostError("Communication link failure", -99999, "08S01");
        }
        if (m_textFailures > 0 && sql.find(m_failingText) != std::string_view::npos) {
            --m_textFailures;
            throw host::HostError("Communication link failure", -99999, "08S01");
        }
        return m_db.query(sql);
    }
    // Statements sent this way are noted but are not affected by the failure counters.
    std::int64_t execute(std::string_view sql) override
    {
        m_statements.emplace_back(sql);
        return m_db.execute(sql);
    }
    // Passed on without being noted and without a failure.
    void callProcedure(std::string_view schema, std::string_view name,
                       std::vector<host::ProcedureParam>& params) override
    {
        m_db.callProcedure(schema, name, params);
    }

private:
    host::DemoHostDatabase m_db;
    std::vector<std::string>& m_statements;
    int m_failures = 0;
    std::string m_failingText;
    int m_textFailures = 0;
};

TEST_F(DemoHostConnectionTest, EachQueryIsRetriedOnceAfterAFailure)
{
    std::vector<std::string> statements;
    // Captured by reference and read when the function runs, so a value set before connect() goes
    // to the database made for that connection.
    int failures = 0;
    HostConnection connection(
        [this, &statements, &failures](std::string_view) {
            auto db = std::make_unique<RecordingDatabase>(m_folder / "demohost", statements);
            db->failNextQueries(failures);
            return db;
        },
        m_prompts, m_state, m_hostSettings);

    failures = 1; // the location query fails once and is sent again
    ASSERT_TRUE(connect(connection));
    ASSERT_GE(statements.size(), 2u);
    // The retry sends the same text again; it does not switch to another form of the query.
    EXPECT_EQ(statements[0], statements[1]);

    failures = 2; // a second failure of the location query ends the connection
    statements.clear();
    EXPECT_FALSE(connect(connection));
    // Two equal attempts and nothing after them: the connection gives up at its first step instead
    // of going on to the headers.
    EXPECT_EQ(statements.size(), 2u);
    // The latest prompt is the one to look at, as the list keeps growing over both connections.
    EXPECT_EQ(m_prompts.shown().back().text.rfind("Opening constants file failed: ", 0), 0u);
    EXPECT_NE(m_prompts.shown().back().text.find("Communication link failure"), std::string::npos);
}

// For the lines the second attempt is not a repetition but another form of the query, with the
// data library named. The text UFTRAN1 picks out this step, so locations and headers load
// undisturbed.
TEST_F(DemoHostConnectionTest, LineQueryFallsBackToTheDataLibraryOnce)
{
    std::vector<std::string> statements;
    int failures = 0;
    HostConnection connection(
        [this, &statements, &failures](std::string_view) {
            auto db = std::make_unique<RecordingDatabase>(m_folder / "demohost", statements);
            db->failQueriesWith("UFTRAN1", failures);
            return db;
        },
        m_prompts, m_state, m_hostSettings);
    // Reads the shared list at the moment of the call, so the same function serves both
    // connections of the test.
    const auto lineStatements = [&statements] {
        std::vector<std::string> lines;
        std::copy_if(statements.begin(), statements.end(), std::back_inserter(lines),
                     [](const std::string& sql) { return sql.find("UFTRAN1") != std::string::npos; });
        return lines;
    };

    failures = 1; // the unqualified form fails; the form in the data library reads the lines
    ASSERT_TRUE(connect(connection));
    auto lines = lineStatements();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" FROM UFTRAN1 WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, HFLC, "
                            "HFDATE FROM UFHFTRN WHERE HFPCOD = ' ')"),
              std::string::npos)
        << lines[0];
    // The library is added in the subquery as well; otherwise the lines could be matched against
    // the order headers of another library.
    EXPECT_NE(lines[1].find(" FROM \"COYDATA\".\"UFTRAN1\" WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, "
                            "HFINV, HFLC, HFDATE FROM \"COYDATA\".\"UFHFTRN\" WHERE HFPCOD = ' ') Order by"),
              std::string::npos)
        << lines[1];
    // The connection keeps the text of the form that worked, not of the one it tried first.
    EXPECT_EQ(connection.lineQueryText(), lines[1]);
    EXPECT_GT(connection.FeedDtlData.recordCount(), 0);
    // A failure that the second form makes good is not shown to the user.
    EXPECT_TRUE(m_prompts.shown().empty());

    failures = 2; // both forms fail: one message for the detail step, without a query text
    statements.clear();
    EXPECT_FALSE(connect(connection));
    // The first form and the fallback, with no further attempt after them.
    EXPECT_EQ(lineStatements().size(), 2u);
    ASSERT_EQ(m_prompts.shown().size(), 1u);
    const std::string& message = m_prompts.shown()[0].text;
    EXPECT_EQ(message.rfind("Opening feed detail file failed: ", 0), 0u) << message;
    EXPECT_NE(message.find("\nROLE=COYDATA\n"), std::string::npos);
    EXPECT_EQ(message.find("SELECT DFCNO"), std::string::npos);
    EXPECT_NE(message.find("Communication link failure"), std::string::npos);
    EXPECT_FALSE(connection.FeedDtlData.isOpen());
    EXPECT_TRUE(connection.FeedHdrData.isOpen()) << "what opened before the failure stays open";
}

// The library name goes into the statement as a quoted name, with quotes inside it doubled.
// Without the doubling the first quote would close the name, UFCONST would be read as the table
// and "--" would turn the rest into a comment.
TEST_F(DemoHostConnectionTest, LibraryNameCannotChangeAStatement)
{
    // Changed before the connection is built. The recording database opens COYDATA in spite of it,
    // so the failure comes from the statement and not from the opening.
    m_hostSettings.dataLibrary = "COYDATA\".\"UFCONST\" --";
    std::vector<std::string> statements;
    HostConnection connection(
        [this, &statements](std::string_view) {
            return std::make_unique<RecordingDatabase>(m_folder / "demohost", statements);
        },
        m_prompts, m_state, m_hostSettings);
    EXPECT_FALSE(connect(connection));
    ASSERT_EQ(statements.size(), 2u); // the location query and its one retry
    for (const auto& statement : statements) {
        EXPECT_EQ(statement, "select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from "
                             "\"COYDATA\"\".\"\"UFCONST\"\" --\".\"U4CONST\" WHERE C4LC IN (SELECT VCLC FROM UFCONST)");
    }
    ASSERT_EQ(m_prompts.shown().size(), 1u);
    EXPECT_EQ(m_prompts.shown()[0].text.rfind("Opening constants file failed: ", 0), 0u);
}

// Of the file, only the section MYAS400CONN counts, and sign-on values in it are dropped or
// emptied, whatever their spelling and even inside ConnectionString.
TEST_F(DemoHostConnectionTest, DbxConnectionsFileAddsParametersButNotTheSignOn)
{
    const fs::path windows = m_folder / "windows";
    fs::create_directories(windows);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the connection reads it.
    std::ofstream(windows / "dbxconnections.ini")
        << "[OTHER]\r\nFoo=1\r\n[MYAS400CONN]\r\nBlobSize=-1\r\nPASSWORD=secret\r\nDATABASE=ELSEWHERE\r\n"
           "Password=secret2\r\npwd=secret3\r\nConnectionString=DSN=AS400;UID=JDOE;Pwd=secret4;SYSTEM=X\r\n";
    ::setenv("WinDir", windows.c_str(), 1);
    // Makes the connection fail on purpose, since a failure to connect shows a message that lists
    // all the parameters.
    fs::remove_all(m_folder / "demohost");
    auto connection = makeConnection();
    EXPECT_FALSE(connect(connection));
    const auto& params = connection.connectionParams();
    // Takes the first entry whose name matches exactly, upper and lower case included. The marker
    // for a missing entry tells it apart from one that is present but empty, as PASSWORD is.
    auto valueOf = [&params](const std::string& name) {
        for (const auto& [key, value] : params) {
            if (key == name) {
                return value;
            }
        }
        return std::string("<missing>");
    };
    EXPECT_EQ(valueOf("BlobSize"), "-1");
    EXPECT_EQ(valueOf("PASSWORD"), "");
    // The file names another database, but the value from the host settings stays in force.
    EXPECT_EQ(valueOf("DATABASE"), "*DEMO");
    EXPECT_EQ(valueOf("Foo"), "<missing>");
    const std::string& message = m_prompts.shown().at(0).text;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    // Just the value after Pwd is emptied; the other parts of the connection string stay readable
    // for whoever has to find the cause.
    EXPECT_NE(message.find("\nConnectionString=DSN=AS400;UID=JDOE;Pwd=;SYSTEM=X\n"), std::string::npos) << message;
    ::unsetenv("WinDir");
}

} // namespace
