#include "host/demo/demodialect.h"
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "tests/support/democopy.h"
#include "tests/support/demohostquery.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::countOf;
using testsupport::demoHostParams;

// The generator takes this date as today, so literal dates in the tests, such as '06/03/2019' for
// a delivery today, keep matching whenever the tests run.
const common::Date kToday{2019, 6, 3};

// The order matters: the header test reads these 30 columns by position, for example 5 for HFLDSZ,
// 11 for HFDATE, 18 for HFBLEND and 27 for HFTIME. Inserting a column shifts those numbers.
const std::string kHeaderColumns =
    "HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,HFMIXINS1,HFMIXINS2,HFMIXINS3,HFLC,HFDATE,HFADDR,HFFLOC,HFMXLC,"
    "HFDGID,HFDRUG,HFBHSZ,HFBLEND,HFUDT,HFUSID,HFSIWT,HFVER,HFBRILLDT,HFFLUSH,HFFLUSHQTY,HFIDAT,HFTIME,HFSPLT,"
    "HFPROJECT";
// The first five columns are also the sort key of the line query, and the tests read them as
// positions 0 to 4. DFCODE is 13 and DFMS05 is 16.
const std::string kLineColumns = "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, "
                                 "DFTQTY, DFUPR, DFAMT, DFCODE, DFURAT, DFTRAN, DFMS05 FROM ";

// The order-line query as the program sends it: unqualified first, then in the data library.
std::string lineQuery(const std::string& lines, const std::string& headers)
{
    // The four-column row comparison ties a line to its order by the whole key. Comparing the
    // invoice alone would also accept lines of another customer, location or date that share the
    // number.
    return kLineColumns + lines + " WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, HFLC, HFDATE FROM " +
           headers + " WHERE HFPCOD = ' ') Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ";
}
// Must stay below kLineColumns: lineQuery() reads that string while this vector is being
// initialized, and globals of one source file are initialized from top to bottom.
const std::vector<std::string> kLineQueries{lineQuery("UFTRAN1", "UFHFTRN"),
                                            lineQuery("\"COYDATA\".\"UFTRAN1\"", "\"COYDATA\".\"UFHFTRN\"")};

// Several tests count on these numbers: 60 orders with 6 lines each make the 360 rows expected in
// UFTRAN1. Only the seed varies between callers, unless a test changes the returned options
// itself.
host::DemoHostOptions smallOptions(unsigned seed = 7)
{
    host::DemoHostOptions options;
    options.orders = 60;
    options.linesPerOrder = 6;
    options.seed = seed;
    options.today = kToday;
    return options;
}

// Every row as its column texts joined by "|", sorted.
std::vector<std::string> dump(host::HostDatabase& db, const std::string& sql)
{
    // The sort makes two dumps comparable even when the databases return their rows in different
    // orders. A null column reads as empty text, so a dump does not tell the two apart.
    std::vector<std::string> rows;
    auto cursor = db.query(sql);
    while (cursor->next()) {
        std::string row;
        for (int i = 0; i < static_cast<int>(cursor->columns().size()); ++i) {
            // The separator follows the last column too, so the texts "A" and "BC" give "A|BC|"
            // and cannot be confused with "AB" and "C".
            row += std::string(cursor->text(i)) + "|";
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Gives each test its own generated host and connection. Tests that need a second program on the
// same data open another DemoHostDatabase on hostFolder().
class DemoHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The files have to exist before the connection opens, because open() fails on a missing
        // folder or library. The summary is kept for the test that compares it with the stored
        // rows.
        m_summary = host::createDemoHost(hostFolder(), smallOptions());
        m_db = std::make_unique<host::DemoHostDatabase>(hostFolder());
        m_db->open(demoHostParams("COYDATA"));
    }

    // Runs after the test body, whose local cursors are gone by then, and drops the connection
    // before the members are destroyed.
    void TearDown() override { m_db.reset(); }

    fs::path hostFolder() const { return m_folder / "demohost"; }

    // Declared before m_db and therefore destroyed after it; hostFolder() also depends on it.
    testsupport::TempFolder m_folder{"tg-demohost"};
    host::DemoHostSummary m_summary;
    std::unique_ptr<host::DemoHostDatabase> m_db;
};

// The column can be converted with CAST or with INT(), and both spellings have to give the same
// integers. SQLite has no built-in INT(), so the demo back end must make that form work.
TEST_F(DemoHostTest, LocationQueryReturnsMixLocationsWithPaddedNames)
{
    for (const std::string select : {"select CAST(c4lc AS INTEGER) as LOC", "select INT(c4lc) as LOC"}) {
        auto cursor = m_db->query(
            select + ", c4name, C4ZS4E from \"COYDATA\".\"U4CONST\" WHERE C4LC IN (SELECT VCLC FROM UFCONST)");
        // An assertion rather than an expectation, since the lines below index into the columns
        // and must not run with fewer than three.
        ASSERT_EQ(cursor->columns().size(), 3u);
        EXPECT_EQ(cursor->columns()[0].name, "LOC");
        EXPECT_EQ(cursor->columns()[0].type, host::ColumnType::Integer);
        EXPECT_EQ(cursor->columns()[1].name, "C4NAME");
        EXPECT_EQ(cursor->columns()[1].type, host::ColumnType::Char);
        EXPECT_EQ(cursor->columns()[1].size, 30);
        std::set<std::int64_t> locations;
        while (cursor->next()) {
            locations.insert(cursor->integer(0));
            // A CHAR column comes back at its full declared width: "MAIN MILL" has 9 characters
            // and gets 21 blanks. Code that compares such texts has to expect the padding.
            EXPECT_EQ(cursor->text(1).size(), 30u);
            if (cursor->integer(0) == 1) {
                EXPECT_EQ(cursor->text(1), "MAIN MILL                     ");
                EXPECT_LT(cursor->integer(2), 70000) << "location 1 of COYDATA makes locsize 3";
            }
        }
        // U4CONST holds four rows, as the copy test counts, and the subselect keeps the three
        // whose location is listed in UFCONST. The set also shows that the loop really saw rows.
        EXPECT_EQ(locations, (std::set<std::int64_t>{1, 5, 12})) << select;
    }
}

// Sends the same header query with and without the library name and expects the same column
// descriptions and rows, since an unqualified name resolves to the connection's default library.
TEST_F(DemoHostTest, HeaderQueryWorksUnqualifiedAndQualified)
{
    const std::string columns = kHeaderColumns;
    const std::vector<std::string> statements{
        "Select " + columns + " FROM UFHFTRN WHERE HFPCOD = ' '",
        "Select " + columns + " FROM \"COYDATA\".\"UFHFTRN\" WHERE HFPCOD=' '",
    };
    std::vector<std::vector<std::string>> results;
    for (const std::string& sql : statements) {
        auto cursor = m_db->query(sql);
        const auto& info = cursor->columns();
        ASSERT_EQ(info.size(), 30u);
        EXPECT_EQ(info[0].name, "HFINV");
        EXPECT_EQ(info[0].type, host::ColumnType::Integer);
        EXPECT_EQ(info[2].type, host::ColumnType::Char);
        // Date, decimal and time columns must be reported with their own types, not as plain text
        // or numbers. For HFLDSZ, size 7 and scale 3 mean seven digits in total, three of them
        // after the point.
        EXPECT_EQ(info[4].type, host::ColumnType::Date);
        EXPECT_EQ(info[5].type, host::ColumnType::Decimal);
        EXPECT_EQ(info[5].size, 7);
        EXPECT_EQ(info[5].scale, 3);
        EXPECT_EQ(info[27].type, host::ColumnType::Time);
        EXPECT_EQ(info[29].name, "HFPROJECT");
        std::set<std::int64_t> invoices;
        while (cursor->next()) {
            invoices.insert(cursor->integer(0));
            if (cursor->integer(0) == 45678) {
                EXPECT_EQ(cursor->integer(1), 7);
                EXPECT_EQ(cursor->text(2), "SMITH, JOHN AND SONS FARMS    ");
                // The text of a decimal keeps the zeros of its scale, so 3 is read as "3.000",
                // while number() gives the plain value.
                EXPECT_EQ(cursor->text(5), "3.000");
                EXPECT_DOUBLE_EQ(cursor->number(5), 3.0);
                EXPECT_EQ(cursor->date(11), (common::Date{2019, 5, 31}));
                EXPECT_EQ(cursor->date(4), (common::Date{2019, 6, 1}));
                EXPECT_EQ(cursor->time(27), (common::TimeOfDay{13, 45, 7}));
                EXPECT_EQ(cursor->text(18), "          ") << "an empty blend id is all blanks";
            }
        }
        EXPECT_TRUE(invoices.contains(45678));
        EXPECT_FALSE(invoices.contains(100005)) << "order 5 is not open";
        // A loose lower bound, as the share of closed orders among the generated ones is left at
        // its default here. At most 59 of the 60 can be open, because order 5 is closed.
        EXPECT_GT(invoices.size(), 40u);
        // Runs the statement again, because the cursor above has already been read to its end.
        results.push_back(dump(*m_db, sql));
    }
    EXPECT_EQ(results[0], results[1]);
}

// A computed column has no declared type in SQLite, so its type has to be found another way. The
// test rules out the two text types and leaves open which numeric type is reported.
TEST_F(DemoHostTest, LoadInPoundsExpressionColumnIsNumeric)
{
    auto cursor =
        m_db->query("Select HFINV,HFLDSZ*2000 as HFLDSZ,HFBHSZ*2000 as HFBHSZ FROM UFHFTRN WHERE HFPCOD = ' '");
    EXPECT_EQ(cursor->columns()[1].name, "HFLDSZ");
    EXPECT_NE(cursor->columns()[1].type, host::ColumnType::Char);
    EXPECT_NE(cursor->columns()[1].type, host::ColumnType::VarChar);
    // Without this flag the test would pass even if the sample order were missing, since the
    // checks inside the loop would never run.
    bool sampleSeen = false;
    while (cursor->next()) {
        if (cursor->integer(0) == 45678) {
            sampleSeen = true;
            // The sample order's load of 3.000 times 2000 gives 6000, readable both as a
            // floating-point number and as an integer. Its HFBHSZ of 2 gives 4000 in the same way.
            EXPECT_DOUBLE_EQ(cursor->number(1), 6000.0);
            EXPECT_EQ(cursor->integer(1), 6000);
            EXPECT_EQ(cursor->integer(2), 4000);
        }
    }
    EXPECT_TRUE(sampleSeen);
}

TEST_F(DemoHostTest, LineQueryReadsTheLinesOfOpenOrdersInKeyOrder)
{
    const std::int64_t openOrders = countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD = ' '");
    // At least one order must be closed, otherwise the query's filter on open orders would have
    // nothing to leave out.
    ASSERT_LT(openOrders, 60);
    for (const std::string& sql : kLineQueries) {
        SCOPED_TRACE(sql);
        auto cursor = m_db->query(sql);
        ASSERT_EQ(cursor->columns().size(), 17u);
        EXPECT_EQ(cursor->columns()[13].name, "DFCODE");
        EXPECT_EQ(cursor->columns()[13].size, 3);
        std::vector<std::int64_t> previous;
        int lines = 0;
        int drugLines = 0;
        while (cursor->next()) {
            ++lines;
            // The date goes in as a day number, so the whole key can be compared as a list of
            // integers, in the same column order as the query's ORDER BY.
            const std::vector<std::int64_t> key{cursor->integer(0), cursor->integer(1), cursor->integer(2),
                                                cursor->date(3).toDayNumber(), cursor->integer(4)};
            // Vectors compare element by element, and the empty starting value is less than any
            // key. Strictly less also rules out duplicates: two lines of one order must differ in
            // DFSEQ, the last element.
            EXPECT_LT(previous, key);
            previous = key;
            EXPECT_NE(cursor->integer(1), 100005) << "order 5 is closed";
            EXPECT_EQ(cursor->text(13).size(), 3u);
            // DFCODE is three characters wide, so the one-letter code arrives with two blanks.
            // Comparing with "D" in C++ would never match, although the same comparison in SQL
            // would.
            if (cursor->text(13) == "D  ") {
                ++drugLines;
                EXPECT_EQ(cursor->text(16).size(), 10u);
            }
        }
        // Each order has six lines, so the count shows both that no line of an open order is lost
        // and that none appears twice.
        EXPECT_EQ(lines, openOrders * 6);
        EXPECT_GT(drugLines, 0);
    }
}

// The demo host answers the line query from the open orders, fetching their lines by the line
// table's key: it never walks the lines of the closed orders, however many there are.
TEST_F(DemoHostTest, LineQuerySearchesTheLinesByTheirKey)
{
    for (const std::string& sql : kLineQueries) {
        SCOPED_TRACE(sql);
        std::string plan;
        std::vector<std::string> lineSteps;
        auto cursor = m_db->query("EXPLAIN QUERY PLAN " + sql);
        while (cursor->next()) {
            // In the rows SQLite returns for EXPLAIN QUERY PLAN, column 3 holds the readable
            // description of the step.
            const std::string step(cursor->text(3));
            plan += step + "\n";
            if (step.find("UFTRAN1") != std::string::npos) {
                lineSteps.push_back(step);
            }
        }
        // More than one step on the line table would mean that it is visited a second time. The
        // plan is printed on failure, because its wording is all there is to go by.
        ASSERT_EQ(lineSteps.size(), 1u) << plan;
        // Searching backwards from position 0 tests for a prefix. SQLite writes SEARCH when it
        // looks rows up by key and SCAN when it walks the whole table.
        EXPECT_EQ(lineSteps[0].rfind("SEARCH ", 0), 0u) << plan;
        // All four key columns must appear as equality terms. With only the first ones, the lookup
        // would still read lines of other orders of the same customer or invoice.
        EXPECT_NE(lineSteps[0].find("UFTRAN1 USING INDEX UFTRAN1_KEY (DFCNO=? AND DFINV=? AND DFLC=? AND DFDATE=?)"),
                  std::string::npos)
            << plan;
    }
}

TEST_F(DemoHostTest, RationQueryWorksUnqualifiedAndQualified)
{
    for (const std::string from : {"UFFRATH", "\"COYDATA\".\"UFFRATH\""}) {
        auto cursor = m_db->query("SELECT FETYPE, FECNO, FELC, FEID, FEDESC, FEBLEND, FECALC, FECOST FROM " + from);
        std::set<std::string> types;
        while (cursor->next()) {
            types.insert(std::string(cursor->text(0)));
            EXPECT_EQ(cursor->text(0).size(), 30u);
            EXPECT_FALSE(cursor->date(6).isNull());
        }
        // The set removes repeated names, so this counts distinct ration types, not rows.
        EXPECT_EQ(types.size(), 10u);
        EXPECT_TRUE(types.contains("DAIRY 16                      "));
    }
}

// Plays through the update that marks an order as exported: the order is found by its full key,
// with the date written month first, and exactly one row may change.
TEST_F(DemoHostTest, InterfacemarkUpdatesTheOrder)
{
    const std::string mark = "Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=6000.00 Where HFCNO=7 and HFINV=45678 and "
                             "HFLC=12 and HFDATE ='05/31/2019'";
    EXPECT_EQ(m_db->execute(mark), 1);
    auto cursor = m_db->query("SELECT HFSIWT FROM UFHFTRN WHERE HFINV = 45678");
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->text(0), "6000.00");
    // The open order no longer counts as unmarked once its weight differs from 0.
    EXPECT_EQ(countOf(*m_db, "Select COUNT(*) FROM UFHFTRN WHERE HFPCOD = ' ' and HFSIWT = 0 and HFINV = 45678"), 0);

    // The same order with another date must match nothing. The date is part of the key, so a
    // marking with a wrong one may not fall back to customer and invoice.
    EXPECT_EQ(m_db->execute("Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=1.00 Where HFCNO=7 and HFINV=45678 and HFLC=12 "
                            "and HFDATE ='06/01/2019'"),
              0);
    EXPECT_EQ(m_db->execute("CREATE TABLE \"COYDATA\".\"EXTRA\" (X NUMERIC(3,0))"), 0)
        << "a statement that changes no rows does not report the previous statement's count";
}

// Markings differ only in their literals, so they can share one prepared statement. The test makes
// sure that each execution uses its own values and none left from the previous one, also when a
// second connection writes in between.
TEST_F(DemoHostTest, MarkingsThatDifferInTheirValuesEachChangeTheirOwnOrder)
{
    // Each marking as the export sends it, one per order; a second program marks in between.
    host::DemoHostDatabase other(hostFolder());
    other.open(demoHostParams("COYDATA"));
    auto cursor = m_db->query("SELECT HFCNO, HFINV, HFLC, HFDATE FROM UFHFTRN WHERE HFSIWT = 0 ORDER BY HFINV");
    std::vector<std::string> markings;
    std::vector<std::int64_t> invoices;
    while (cursor->next() && markings.size() < 6) {
        const common::Date date = cursor->date(3);
        // Month and day are written without leading zeros, as in 5/31/2019, so this also exercises
        // the short form of the date literals.
        const std::string mdy =
            std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year);
        invoices.push_back(cursor->integer(1));
        // Gives each order a different weight, 1000.25 for the first up to 1005.25 for the sixth,
        // so a value written to the wrong order is noticed below.
        markings.push_back("Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=" + std::to_string(1000 + markings.size()) +
                           ".25 Where HFCNO=" + std::to_string(cursor->integer(0)) +
                           " and HFINV=" + std::to_string(invoices.back()) +
                           " and HFLC=" + std::to_string(cursor->integer(2)) + " and HFDATE ='" + mdy + "'");
    }
    // The loop stops before the result is exhausted. An unfinished SELECT keeps its read on the
    // SQLite database open and can hold up the writes of the other connection.
    cursor.reset();
    ASSERT_EQ(markings.size(), 6U);
    for (std::size_t i = 0; i < markings.size(); ++i) {
        // Of the six markings, the third and the sixth go through the second connection, so the
        // first one has to go on working after the file was changed by someone else.
        host::HostDatabase& db = i % 3 == 2 ? static_cast<host::HostDatabase&>(other) : *m_db;
        EXPECT_EQ(db.execute(markings[i]), 1) << markings[i];
    }
    for (std::size_t i = 0; i < invoices.size(); ++i) {
        // Both connections read every marked order, whichever of them wrote it, so neither may
        // serve outdated rows.
        for (host::HostDatabase* db :
             {static_cast<host::HostDatabase*>(m_db.get()), static_cast<host::HostDatabase*>(&other)}) {
            auto check = db->query("SELECT HFSIWT FROM UFHFTRN WHERE HFINV = " + std::to_string(invoices[i]));
            ASSERT_TRUE(check->next());
            EXPECT_EQ(check->text(0), std::to_string(1000 + i) + ".25");
        }
    }
    // Has the same form as the markings above once the literals are taken out, but its date
    // matches no order. A leftover date from an earlier execution could turn the 0 into a 1.
    EXPECT_EQ(m_db->execute("Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=1.00 Where HFCNO=7 and HFINV=45678 and "
                            "HFLC=12 and HFDATE ='06/01/2019'"),
              0);

    // More statement forms than are kept: each still does its own work.
    for (int conditions = 0; conditions < static_cast<int>(host::DemoHostDatabase::kCachedStatements) + 4;
         ++conditions) {
        // Writes a new HFVER in each round, so the check that follows cannot be satisfied by the
        // result of an earlier round.
        std::string sql = "UPDATE UFHFTRN SET HFVER = " + std::to_string(conditions + 1) + " WHERE HFINV = 45678";
        for (int i = 0; i < conditions; ++i) {
            // Each added condition makes a statement of a new form, while the values from -1000
            // upwards stay below the sample order's location 12. The row therefore matches however
            // many conditions there are.
            sql += " AND HFLC > " + std::to_string(i - 1000);
        }
        EXPECT_EQ(m_db->execute(sql), 1) << sql;
        EXPECT_EQ(countOf(other, "SELECT HFVER FROM UFHFTRN WHERE HFINV = 45678"), conditions + 1);
    }

    // A kept statement whose table went away says so as the host does.
    EXPECT_EQ(m_db->execute("UPDATE UFHFTRN SET HFVER = 2 WHERE HFINV = 45678"), 1);
    m_db->execute("DROP TABLE \"COYDATA\".\"UFHFTRN\"");
    try {
        // CO8DATA still has a table of this name. Preparing the statement anew must not let the
        // unqualified name slip over to that library.
        m_db->execute("UPDATE UFHFTRN SET HFVER = 3 WHERE HFINV = 45678");
        FAIL() << "an unqualified name reached another library";
    } catch (const host::HostError& error) {
        EXPECT_STREQ(error.what(), "UFHFTRN in COYDATA type *FILE not found.");
    }
}

// A condition on the order headers, and whether at least one order is expected to meet it.
struct TextCase
{
    const char* condition;
    bool matches;
};

TEST_F(DemoHostTest, CharComparisonIgnoresTrailingBlanks)
{
    // Blanks at the end do not count, but a leading blank does, and a shorter text is no match for
    // a longer one. An empty literal equals a column that is all blanks.
    const std::vector<TextCase> cases{
        {"HFCSNM = 'MILLER'", true},
        {"HFCSNM = 'MILLER      '", true},
        {"HFCSNM = ' MILLER'", false},
        {"HFCSNM = 'MILL'", false},
        {"HFFEDN = 'DAIRY 16                      '", true},
        {"HFPCOD = ' '", true},
        {"HFPCOD = ''", true},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(countOf(*m_db, std::string("SELECT COUNT(*) FROM UFHFTRN WHERE ") + c.condition) > 0, c.matches)
            << c.condition;
    }
}

// Only a complete string literal that is a real month/day/four-digit-year date is changed to
// year-month-day. Month 13, February 30 and two-digit years stay as written, and so do quoted
// names, comments, longer texts and a literal that is never closed.
TEST(DemoDialect, RewritesOnlyDateLiterals)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HFDATE ='05/31/2019'", "HFDATE ='2019-05-31'"},
        {"HFDATE='5/1/2019' and X='12/31/1999'", "HFDATE='2019-05-01' and X='1999-12-31'"},
        {"HFDATE='13/01/2019'", "HFDATE='13/01/2019'"},
        {"HFDATE='02/30/2019'", "HFDATE='02/30/2019'"},
        {"HFDATE='05/31/19'", "HFDATE='05/31/19'"},
        {"\"05/31/2019\" = 1", "\"05/31/2019\" = 1"},
        {"X = 'it''s 05/31/2019'", "X = 'it''s 05/31/2019'"},
        {"X = '05/31/2019''x'", "X = '05/31/2019''x'"},
        {"-- '05/31/2019'\nX = 1", "-- '05/31/2019'\nX = 1"},
        {"/* '05/31/2019' */ X", "/* '05/31/2019' */ X"},
        {"X = '05/31/2019", "X = '05/31/2019"},
        {"\"A\"\"B\" = '06/01/2019'", "\"A\"\"B\" = '2019-06-01'"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(host::demo::rewriteDateLiterals(input), expected) << input;
    }
}

// Replaces the values of an UPDATE, DELETE or INSERT with question marks and returns them in
// order, so that statements differing only in their values get the same text.
TEST(DemoDialect, TakesTheLiteralsOutOfChangingStatements)
{
    using host::demo::SqlLiteral;
    struct Case
    {
        std::string sql;
        std::string text;
        std::vector<SqlLiteral> literals;
    };
    // A number with a decimal point becomes a double and one without becomes a 64-bit integer.
    // Doubled quotes are undone, so 'O''BRIEN' is returned as O'BRIEN. A minus sign stays in the
    // text, turning -5 into -? with the value 5, and comments are copied unchanged.
    const std::vector<Case> cases{
        {"Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=6000.00 Where HFCNO=7 and HFINV=45678 and HFLC=12 and "
         "HFDATE ='2019-05-31'",
         "Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=? Where HFCNO=? and HFINV=? and HFLC=? and HFDATE =?",
         {6000.0, std::int64_t{7}, std::int64_t{45678}, std::int64_t{12}, std::string("2019-05-31")}},
        {"delete from T1 where HFMIXINS2 = 'O''BRIEN' and X = -5 -- 'note' 3\n",
         "delete from T1 where HFMIXINS2 = ? and X = -? -- 'note' 3\n",
         {std::string("O'BRIEN"), std::int64_t{5}}},
        {"INSERT INTO \"LIB1\".\"MIXREF\" VALUES (1, '', 2.5)",
         "INSERT INTO \"LIB1\".\"MIXREF\" VALUES (?, ?, ?)",
         {std::int64_t{1}, std::string(), 2.5}},
    };
    for (const Case& c : cases) {
        const auto parameterized = host::demo::parameterizeLiterals(c.sql);
        ASSERT_TRUE(parameterized) << c.sql;
        EXPECT_EQ(parameterized->text, c.text);
        EXPECT_EQ(parameterized->literals, c.literals) << c.sql;
    }
    // Prepared as they are: statements that only read or define, literals that are more than a value
    // or not plainly one, parameters of the statement's own, nothing to take out.
    const std::vector<std::string> kept{
        "SELECT HFSIWT FROM UFHFTRN WHERE HFINV = 45678",
        "CREATE TABLE \"COYDATA\".\"X\" (A CHAR(10))",
        "UPDATE T SET A = CAST('5' AS NUMERIC(7,0))",
        "INSERT INTO T SELECT A FROM U ORDER BY 1",
        "INSERT INTO T SELECT A, COUNT(*) FROM U GROUP BY 1",
        "UPDATE T SET B = X'00'",
        "UPDATE T SET B = 0x1F",
        "UPDATE T SET B = 1e5",
        "UPDATE T SET B = .5",
        "UPDATE T SET B = 99999999999999999999",
        "UPDATE T SET B = ? WHERE A = 1",
        "UPDATE T SET B = :b WHERE A = 1",
        "UPDATE T SET B = 'open",
        "UPDATE T SET B = C",
        "  (UPDATE T SET B = 1)",
    };
    // In ORDER BY 1 or GROUP BY 1 the number names a result column; as a bound value it would be a
    // mere constant and change the result. The twenty-digit number does not fit into 64 bits.
    for (const std::string& sql : kept) {
        EXPECT_FALSE(host::demo::parameterizeLiterals(sql)) << sql;
    }
}

TEST(DemoDialect, DeclaredTypes)
{
    struct Case
    {
        const char* declared;
        host::ColumnType type;
        int size;
        int scale;
    };
    // A scale of 0 turns NUMERIC into an integer type, while a scale above 0 makes it a decimal.
    // Upper or lower case and blanks inside the parentheses make no difference. Dates and times
    // report the length of their text, 10 and 8.
    const std::vector<Case> cases{
        {"CHAR(30)", host::ColumnType::Char, 30, 0},       {"char( 3 )", host::ColumnType::Char, 3, 0},
        {"NUMERIC(7,3)", host::ColumnType::Decimal, 7, 3}, {"DECIMAL(9, 2)", host::ColumnType::Decimal, 9, 2},
        {"NUMERIC(7,0)", host::ColumnType::Integer, 7, 0}, {"INTEGER", host::ColumnType::Integer, 10, 0},
        {"DATE", host::ColumnType::Date, 10, 0},           {"TIME", host::ColumnType::Time, 8, 0},
        {"VARCHAR(12)", host::ColumnType::VarChar, 12, 0},
    };
    for (const Case& c : cases) {
        const auto info = host::demo::columnInfoFromDeclaredType(c.declared);
        ASSERT_TRUE(info) << c.declared;
        EXPECT_EQ(info->type, c.type) << c.declared;
        EXPECT_EQ(info->size, c.size) << c.declared;
        EXPECT_EQ(info->scale, c.scale) << c.declared;
    }
    // An unknown type or a length that is not a number gives no description at all, rather than a
    // guessed one.
    EXPECT_FALSE(host::demo::columnInfoFromDeclaredType("BLOB"));
    EXPECT_FALSE(host::demo::columnInfoFromDeclaredType("CHAR(x)"));
}

TEST_F(DemoHostTest, DateLiteralsCompareWithStoredDates)
{
    // The sample order has to be found with a padded, an unpadded and a year-first date, while the
    // next day's date must not find it.
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFINV = 45678 AND HFDATE = '05/31/2019'"), 1);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFINV = 45678 AND HFDATE = '5/31/2019'"), 1);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFINV = 45678 AND HFDATE = '2019-05-31'"), 1);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFINV = 45678 AND HFDATE = '06/01/2019'"), 0);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT = '6/3/2019'"),
              countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT = '2019-06-03'"));
    // A range works because year-first text sorts in date order. Left month first, the literal
    // would be compared by its month before its year.
    EXPECT_GT(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT >= '06/03/2019'"), 0);
}

TEST_F(DemoHostTest, OtherLibrariesAreReachableByQualifiedName)
{
    // Names the library in the statement, although the connection was opened for COYDATA. One
    // connection reaches the other libraries of the folder this way.
    auto cursor = m_db->query("select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from \"CO8DATA\".\"U4CONST\" WHERE "
                              "C4LC = 1");
    ASSERT_TRUE(cursor->next());
    EXPECT_GT(cursor->integer(2), 70000) << "location 1 of CO8DATA makes locsize 5";
    // The two libraries differ in size, 6 orders against 60, so the count alone tells which of
    // them answered.
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM \"CO8DATA\".\"UFHFTRN\""), 6);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN"), 60);

    host::DemoHostDatabase other(hostFolder());
    // The library name is given in lower case on purpose: it must still be found, and libraries()
    // lists it first and in upper case.
    other.open(demoHostParams("co8data"));
    EXPECT_EQ(other.libraries().front(), "CO8DATA");
    EXPECT_EQ(countOf(other, "SELECT COUNT(*) FROM UFHFTRN"), 6) << "unqualified names resolve to ROLE";
}

TEST_F(DemoHostTest, UnqualifiedTableMissingFromTheDefaultLibraryIsMissing)
{
    // As on the host: the name does not fall through to another library that has the table.
    m_db->execute("DROP TABLE \"COYDATA\".\"UFHFTRN\"");
    try {
        countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD = ' '");
        FAIL() << "an unqualified name reached another library";
    } catch (const host::HostError& error) {
        EXPECT_STREQ(error.what(), "UFHFTRN in COYDATA type *FILE not found.");
        EXPECT_EQ(error.nativeCode(), -204);
    }
    // Changing statements take another path than queries, through execute(), and must refuse the
    // name just the same. Otherwise this update would mark the orders of CO8DATA.
    EXPECT_THROW(m_db->execute("UPDATE UFHFTRN SET HFSIWT = 1"), host::HostError);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM \"CO8DATA\".\"UFHFTRN\""), 6);
    // A library name also works without quotes and with a table alias. The failed statements above
    // must not have spoiled the connection for such names.
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM CO8DATA.UFHFTRN h WHERE h.HFINV > 0"), 6);
}

TEST_F(DemoHostTest, ErrorsBecomeHostErrors)
{
    // Covers an unknown table, an unknown library, wrong syntax, two statements in one text, an
    // unfinished condition and a blank text. query() and execute() both have to throw for each of
    // them.
    const std::vector<std::string> bad{
        "SELECT * FROM NOSUCH",
        "SELECT * FROM \"NOLIB\".\"UFHFTRN\"",
        "SELEC 1",
        "SELECT 1; DELETE FROM UFHFTRN",
        "UPDATE UFHFTRN SET HFVER = 1; DELETE FROM UFHFTRN",
        "UPDATE UFHFTRN SET HFVER = 1 WHERE",
        "   ",
    };
    for (const std::string& sql : bad) {
        EXPECT_THROW(m_db->query(sql), host::HostError) << sql;
        EXPECT_THROW(m_db->execute(sql), host::HostError) << sql;
    }
    try {
        m_db->query("SELECT * FROM NOSUCH");
        FAIL();
    } catch (const host::HostError& error) {
        // No library has this table, so SQLite's own message is passed on. The message in the
        // host's wording belongs to a table missing from the default library but present in
        // another.
        EXPECT_NE(std::string(error.what()).find("no such table: NOSUCH"), std::string::npos) << error.what();
        EXPECT_NE(error.nativeCode(), 0);
    }
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN"), 60) << "the second statement never ran";
    // A closed connection must answer with a HostError too, even for a statement that needs no
    // table.
    m_db->close();
    EXPECT_THROW(m_db->query("SELECT 1"), host::HostError);
}

TEST_F(DemoHostTest, OpenFailuresAreClear)
{
    struct Case
    {
        fs::path folder;
        std::string role;
        std::string expected;
    };
    // Each case fails at a different point: the folder, the library file, an empty ROLE, and a
    // ROLE that is a path. The last one would lead to an existing library if it were simply joined
    // to the folder name.
    const std::vector<Case> cases{
        {m_folder / "nothere", "COYDATA", "does not exist"},
        {hostFolder(), "CO9DATA", "Library CO9DATA not found"},
        {hostFolder(), "", "ROLE"},
        {hostFolder(), "../demohost/COYDATA", "not a valid library name"},
    };
    for (const Case& c : cases) {
        host::DemoHostDatabase db(c.folder);
        try {
            db.open(demoHostParams(c.role));
            ADD_FAILURE() << c.role;
        } catch (const host::HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
        // A failed open() must not leave the object half open.
        EXPECT_FALSE(db.isOpen());
    }
    // The name is valid and the file exists, so only its content can make open() fail.
    std::ofstream(hostFolder() / "BADDATA.sqlite") << "this is not a database file, just text of some length......";
    host::DemoHostDatabase db(hostFolder());
    EXPECT_THROW(db.open(demoHostParams("BADDATA")), host::HostError);
}

TEST_F(DemoHostTest, NullsReadAsZeroValues)
{
    // These columns come from no table and have no declared type, so what is reported for 2.5 and
    // 'A' has to come from the values themselves.
    auto cursor = m_db->query("SELECT NULL AS X, 2.5 AS Y, 'A' AS Z");
    ASSERT_TRUE(cursor->next());
    EXPECT_TRUE(cursor->isNull(0));
    // Reading a null is no error: it gives 0, an empty text or a null date. Callers that must tell
    // a null from a real 0 have to ask isNull().
    EXPECT_EQ(cursor->integer(0), 0);
    EXPECT_EQ(cursor->text(0), "");
    EXPECT_TRUE(cursor->date(0).isNull());
    EXPECT_EQ(cursor->columns()[1].type, host::ColumnType::Float);
    EXPECT_EQ(cursor->integer(1), 2);
    EXPECT_EQ(cursor->columns()[2].type, host::ColumnType::VarChar);
    EXPECT_FALSE(cursor->next());
    // Calling next() again after the end must keep returning false and not start the result over.
    EXPECT_FALSE(cursor->next());
}

// A cursor must keep delivering its rows after the connection object is closed, so closing may not
// pull the database away from under it.
TEST_F(DemoHostTest, CursorOutlivesClose)
{
    auto cursor = m_db->query("SELECT HFINV FROM UFHFTRN");
    m_db->close();
    EXPECT_FALSE(m_db->isOpen());
    int rows = 0;
    while (cursor->next()) {
        ++rows;
    }
    EXPECT_EQ(rows, 60);
    // Lets go of the old cursor before the same object is opened again.
    cursor.reset();
    m_db->open(demoHostParams("COYDATA"));
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFHFTRN"), 60);
}

// Builds the ORDCHGED parameters in the order the procedure expects, with the result first. Dates
// are passed as numbers such as 20190531 and times as 134507 for 13:45:07.
std::vector<host::ProcedureParam> ordchged(std::int64_t customer, std::int64_t invoice, std::int64_t location,
                                           std::int64_t date, std::int64_t changeDate, std::int64_t changeTime)
{
    using host::ParamDirection;
    return {{"CHGD", ParamDirection::Out, host::ColumnType::Integer, 0, std::int64_t{0}},
            {"ORCNO", ParamDirection::In, host::ColumnType::Integer, 0, customer},
            {"ORINV", ParamDirection::In, host::ColumnType::Integer, 0, invoice},
            {"ORLC", ParamDirection::In, host::ColumnType::Integer, 0, location},
            {"ORDATE", ParamDirection::In, host::ColumnType::Integer, 0, date},
            {"CHGDATE", ParamDirection::In, host::ColumnType::Integer, 0, changeDate},
            {"CHGTIME", ParamDirection::In, host::ColumnType::Integer, 0, changeTime}};
}

// Builds the parameters shared by MIXREFER and ORDEQRAT; only the name of the result differs. The
// date comes before the location here, the reverse of ordchged(), and since both are plain
// integers the compiler does not notice a swap.
std::vector<host::ProcedureParam> orderKey(const char* out, std::int64_t customer, std::int64_t invoice,
                                           std::int64_t date, std::int64_t location)
{
    using host::ParamDirection;
    return {{out, ParamDirection::Out, host::ColumnType::Integer, 0, std::int64_t{0}},
            {"ORCNO", ParamDirection::In, host::ColumnType::Integer, 0, customer},
            {"ORINV", ParamDirection::In, host::ColumnType::Integer, 0, invoice},
            {"ORDATE", ParamDirection::In, host::ColumnType::Integer, 0, date},
            {"ORLC", ParamDirection::In, host::ColumnType::Integer, 0, location}};
}

// Relies on the result being the first parameter, as both builders above arrange. std::get throws
// if the procedure has stored something other than a 64-bit integer there.
std::int64_t outValue(const std::vector<host::ProcedureParam>& params)
{
    return std::get<std::int64_t>(params[0].value);
}

TEST_F(DemoHostTest, OrdchgedReportsChangedStamps)
{
    struct Case
    {
        std::int64_t invoice;
        std::int64_t changeDate;
        std::int64_t changeTime;
        std::int64_t expected;
    };
    // The first row carries the sample order's own stamp and is unchanged. The others alter one
    // thing each, the time by a second, the date by a day or the invoice number, and are reported
    // as changed. An earlier stamp counts as much as a later one.
    for (const Case& c : std::vector<Case>{{45678, 20190531, 134507, 0},
                                           {45678, 20190531, 134508, 1},
                                           {45678, 20190530, 134507, 1},
                                           {45679, 20190531, 134507, 1}}) {
        auto params = ordchged(7, c.invoice, 12, 20190531, c.changeDate, c.changeTime);
        m_db->callProcedure("COYDATA", "ORDCHGED", params);
        EXPECT_EQ(outValue(params), c.expected) << c.invoice << " " << c.changeDate << " " << c.changeTime;
    }
    m_db->execute("UPDATE UFHFTRN SET HFTIME = '14:00:00' WHERE HFINV = 45678");
    // Repeats the stamp that was unchanged above. Now the stored time is 14:00:00, so the same
    // call has to report a change.
    auto params = ordchged(7, 45678, 12, 20190531, 20190531, 134507);
    m_db->callProcedure("COYDATA", "ORDCHGED", params);
    EXPECT_EQ(outValue(params), 1) << "an edited stamp counts as a change";
}

TEST_F(DemoHostTest, MixreferNumbersOrdersStably)
{
    // Customer, date and location stay fixed, so the invoice number alone decides whether two
    // calls mean the same order.
    auto call = [this](std::int64_t invoice) {
        auto params = orderKey("REFID", 7, invoice, 20190531, 12);
        m_db->callProcedure("COYDATA", "MIXREFER", params);
        return outValue(params);
    };
    EXPECT_EQ(call(45678), 1);
    EXPECT_EQ(call(45679), 2);
    // Asking again for an order returns the number it already has and does not use up a new one.
    EXPECT_EQ(call(45678), 1);
    // Puts in a row with a number far above the others. Numbering by counting rows would go on
    // with a small number instead of 501.
    m_db->execute("INSERT INTO MIXREF (MRCNO, MRINV, MRDATE, MRLC, REFID) VALUES (1, 1, '2019-01-01', 1, 500)");
    EXPECT_EQ(call(45680), 501) << "the next number follows the highest one";
}

TEST_F(DemoHostTest, OrdeqratFollowsRationChangeTable)
{
    auto call = [this](std::int64_t customer, std::int64_t invoice, std::int64_t date, std::int64_t location) {
        auto params = orderKey("CHGD", customer, invoice, date, location);
        // FEEDNAME is the sixth parameter and goes both ways. It has to come back filled to its
        // size of 20, which adds 12 blanks to the 8 characters of "DAIRY 16".
        params.push_back(
            {"FEEDNAME", host::ParamDirection::InOut, host::ColumnType::Char, 20, std::string("DAIRY 16")});
        m_db->callProcedure("COYDATA", "ORDEQRAT", params);
        EXPECT_EQ(std::get<std::string>(params[5].value), "DAIRY 16            ");
        return outValue(params);
    };
    EXPECT_EQ(call(7, 45678, 20190531, 12), 0);
    // Adding the order's key to RATIONCHG is all it takes to turn the answer from 0 to 1. The
    // month-first date must be stored in a form that the numeric date 20190531 still finds.
    m_db->execute("INSERT INTO RATIONCHG VALUES (7, 45678, '05/31/2019', 12)");
    EXPECT_EQ(call(7, 45678, 20190531, 12), 1);

    // Leaves out the row inserted above, so that a row written by the generator is tested as well.
    auto listed = m_db->query("SELECT RCCNO, RCINV, RCDATE, RCLC FROM RATIONCHG WHERE RCINV <> 45678");
    ASSERT_TRUE(listed->next()) << "the generator lists some orders as changed";
    const common::Date date = listed->date(2);
    // Packs the date into one number: 2019 * 10000 + 5 * 100 + 31 gives 20190531.
    EXPECT_EQ(call(listed->integer(0), listed->integer(1), date.year * 10000 + date.month * 100 + date.day,
                   listed->integer(3)),
              1);
}

TEST_F(DemoHostTest, UnknownProceduresAreNotFound)
{
    struct Case
    {
        const char* library;
        const char* name;
        std::size_t parameters;
    };
    // A procedure belongs to a library, so one that exists in COYDATA may be missing from TSTLIB1.
    // A wrong number of parameters also counts as not found: ORDCHGED takes seven, and the last
    // row passes five.
    for (const Case& c : std::vector<Case>{{"COYDATA", "NOSUCHPROC", 5},
                                           {"TSTLIB1", "MIXREFER", 5},
                                           {"TSTLIB1", "ORDEQRAT", 5},
                                           {"NOLIB", "ORDCHGED", 7},
                                           {"COYDATA", "ORDCHGED", 5}}) {
        auto params = orderKey("X", 7, 45678, 20190531, 12);
        // The key builder gives five parameters; the row that asks for seven is filled up with
        // zeros.
        params.resize(c.parameters, host::ProcedureParam{"P", host::ParamDirection::In, host::ColumnType::Integer, 0,
                                                         std::int64_t{0}});
        try {
            m_db->callProcedure(c.library, c.name, params);
            ADD_FAILURE() << c.library << "." << c.name;
        } catch (const host::HostError& error) {
            EXPECT_NE(std::string(error.what()).find("not found"), std::string::npos) << error.what();
        }
    }
    // Month 13 and day 32 are no date, so the call must be refused before the order gets a number.
    auto params = orderKey("REFID", 7, 45678, 20191332, 12);
    EXPECT_THROW(m_db->callProcedure("COYDATA", "MIXREFER", params), host::HostError) << "not a date";
}

// A special case the generated data must contain: its name for the failure message and a query
// that counts its rows.
struct Guarantee
{
    const char* what;
    const char* sql;
};

TEST_F(DemoHostTest, GeneratedDataHoldTheSpecialCases)
{
    ASSERT_EQ(m_summary.libraries.size(), 3u);
    EXPECT_EQ(m_summary.libraries[0].name, "COYDATA");
    EXPECT_EQ(m_summary.libraries[0].orders, 60);
    // 60 orders times 6 lines. The next check compares the same figure with the table, so the
    // summary cannot drift from what was really written.
    EXPECT_EQ(m_summary.libraries[0].lines, 360);
    EXPECT_EQ(countOf(*m_db, "SELECT COUNT(*) FROM UFTRAN1"), 360);
    EXPECT_EQ(m_summary.libraries[1].name, "CO8DATA");
    EXPECT_EQ(m_summary.libraries[2].name, "TSTLIB1");

    // Other tests and demonstrations need these rows to exist, while their exact number may
    // change. A generator change that loses one of them fails here with the name of the case.
    const std::vector<Guarantee> guarantees{
        {"delivery today", "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT = '06/03/2019' AND HFPCOD = ' '"},
        {"delivery yesterday", "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT = '06/02/2019' AND HFPCOD = ' '"},
        {"exported", "SELECT COUNT(*) FROM UFHFTRN WHERE HFSIWT <> 0 AND HFPCOD = ' '"},
        {"not open", "SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD <> ' '"},
        {"long customer name with comma",
         "SELECT COUNT(*) FROM UFHFTRN WHERE HFCSNM LIKE '%,%' AND LENGTH(RTRIM(HFCSNM)) > 20"},
        {"long feed name with comma",
         "SELECT COUNT(*) FROM UFHFTRN WHERE HFFEDN LIKE '%,%' AND LENGTH(RTRIM(HFFEDN)) > 20"},
        {"blend id", "SELECT COUNT(*) FROM UFHFTRN WHERE HFBLEND <> ' '"},
        {"blend id with leading blank", "SELECT COUNT(*) FROM UFHFTRN WHERE HFBLEND = ' B12'"},
        {"no blend id", "SELECT COUNT(*) FROM UFHFTRN WHERE HFBLEND = ' '"},
        {"flush product", "SELECT COUNT(*) FROM UFHFTRN WHERE HFFLUSH <> ' ' AND HFFLUSHQTY > 0"},
        {"load size 0", "SELECT COUNT(*) FROM UFHFTRN WHERE HFLDSZ = 0"},
        {"fractional load", "SELECT COUNT(*) FROM UFHFTRN WHERE HFLDSZ <> CAST(HFLDSZ AS INTEGER)"},
        {"drug line with WEM code", "SELECT COUNT(*) FROM UFTRAN1 WHERE DFCODE = 'D' AND DFMS05 LIKE 'PHA%'"},
        {"drug line without DFMS05", "SELECT COUNT(*) FROM UFTRAN1 WHERE DFCODE = 'D' AND DFMS05 = ' '"},
        {"micro-nutrient line", "SELECT COUNT(*) FROM UFTRAN1 WHERE DFCODE = 'MI'"},
        {"line with DFTRAN not 0", "SELECT COUNT(*) FROM UFTRAN1 WHERE DFTRAN <> 0"},
        {"line of an order that is not open",
         "SELECT COUNT(*) FROM UFTRAN1 JOIN UFHFTRN ON DFCNO = HFCNO AND DFINV = HFINV AND DFLC = HFLC AND DFDATE = "
         "HFDATE WHERE HFPCOD <> ' '"},
        {"ration header of an order's feed", "SELECT COUNT(*) FROM UFFRATH JOIN UFHFTRN ON FETYPE = HFFEDN"},
        {"feed without ration header", "SELECT COUNT(*) FROM UFHFTRN WHERE HFFEDN NOT IN (SELECT FETYPE FROM UFFRATH)"},
        {"non-mix location", "SELECT COUNT(*) FROM U4CONST WHERE C4LC NOT IN (SELECT VCLC FROM UFCONST)"},
        {"order with changed ration", "SELECT COUNT(*) FROM RATIONCHG"},
    };
    for (const Guarantee& g : guarantees) {
        EXPECT_GT(countOf(*m_db, g.sql), 0) << g.what;
    }
    // Looks for each of these line codes separately. The short ones match without padding, because
    // trailing blanks are ignored in the comparison.
    for (const char* code : {"HA", "LI", "LIF", "PL", "BL", "EL", "PHA", "PLI", "PPL", "P1", "PBL", "PEL"}) {
        EXPECT_GT(countOf(*m_db, std::string("SELECT COUNT(*) FROM UFTRAN1 WHERE DFCODE = '") + code + "'"), 0) << code;
    }
}

// Collects the rows of five tables from the three libraries through one connection, using
// qualified names. Rows are sorted within a table and the tables follow a fixed order, so two
// hosts can be compared as a whole. MIXREF and RATIONCHG are not included.
std::vector<std::string> dumpAll(host::HostDatabase& db)
{
    std::vector<std::string> rows;
    for (const char* library : {"COYDATA", "CO8DATA", "TSTLIB1"}) {
        for (const char* table : {"U4CONST", "UFCONST", "UFHFTRN", "UFTRAN1", "UFFRATH"}) {
            const auto part = dump(db, std::string("SELECT * FROM \"") + library + "\".\"" + table + "\"");
            rows.insert(rows.end(), part.begin(), part.end());
        }
    }
    return rows;
}

// Two hosts with seed 3 must be equal and one with seed 4 must differ. The second check keeps the
// first from passing merely because the seed is ignored.
TEST(DemoGenerator, SameSeedGivesSameData)
{
    const testsupport::TempFolder folder("tg-demohost");
    host::createDemoHost(folder / "a", smallOptions(3));
    host::createDemoHost(folder / "b", smallOptions(3));
    host::createDemoHost(folder / "c", smallOptions(4));
    std::vector<std::vector<std::string>> dumps;
    for (const char* name : {"a", "b", "c"}) {
        host::DemoHostDatabase db(folder / name);
        db.open(demoHostParams("COYDATA"));
        dumps.push_back(dumpAll(db));
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_NE(dumps[0], dumps[2]);
}

TEST(DemoGenerator, ReplacesTheHostAndKeepsItOnBadOptions)
{
    const testsupport::TempFolder folder("tg-demohost");
    host::createDemoHost(folder / "demohost", smallOptions());
    // A file the generator does not write itself. It must be gone after the next run, which shows
    // that the whole folder is replaced and not just the library files.
    std::ofstream(folder / "demohost" / "stray.txt") << "left over";
    auto options = smallOptions();
    options.orders = 10;
    host::createDemoHost(folder / "demohost", options);
    EXPECT_FALSE(fs::exists(folder / "demohost" / "stray.txt"));
    {
        // The inner block closes the connection before the generator is asked to replace the
        // folder again.
        host::DemoHostDatabase db(folder / "demohost");
        db.open(demoHostParams("COYDATA"));
        EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFHFTRN"), 10);
    }
    // No orders, no lines, and more orders than are allowed. The refusal must leave the existing
    // host as it was, which the count of 10 below confirms.
    for (const auto& bad : {std::pair{0, 6}, std::pair{10, 0}, std::pair{2'000'000, 1}}) {
        options.orders = bad.first;
        options.linesPerOrder = bad.second;
        EXPECT_THROW(host::createDemoHost(folder / "demohost", options), host::DemoHostError);
    }
    host::DemoHostDatabase db(folder / "demohost");
    db.open(demoHostParams("COYDATA"));
    EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFHFTRN"), 10);
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"demohost"}) << "no staging folder is left behind";
}

TEST(DemoGenerator, ClosedPercentMakesAHistory)
{
    const testsupport::TempFolder folder("tg-demohost");
    struct Case
    {
        int closedPercent;
        std::int64_t open;
    };
    // Orders 0 to 12 are the fixed cases (only order 5 closed); the percentage applies from the 14th on.
    for (const Case c : {Case{0, 59}, Case{100, 12}}) {
        auto options = smallOptions();
        options.closedPercent = c.closedPercent;
        host::createDemoHost(folder / "demohost", options);
        host::DemoHostDatabase db(folder / "demohost");
        db.open(demoHostParams("COYDATA"));
        EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD = ' '"), c.open) << c.closedPercent;
        EXPECT_EQ(countOf(db, "SELECT COUNT(*) FROM UFTRAN1"), 360) << "closed orders keep their lines";
    }
    // Both values lie just outside the permitted range, whose ends 0 and 100 are used above.
    for (const int bad : {-1, 101}) {
        auto options = smallOptions();
        options.closedPercent = bad;
        EXPECT_THROW(host::createDemoHost(folder / "demohost", options), host::DemoHostError) << bad;
    }
}

TEST_F(DemoHostTest, CopyDemoLibraryReproducesTheRows)
{
    const fs::path targetFolder = m_folder / "copy";
    fs::create_directories(targetFolder);
    std::ofstream(targetFolder / "COYDATA.sqlite").close(); // an empty file is an empty SQLite database
    host::DemoHostDatabase target(targetFolder);
    target.open(demoHostParams("COYDATA"));
    const std::vector<std::string_view> tables{"U4CONST", "UFHFTRN", "UFTRAN1"};
    for (const std::string_view name : tables) {
        // The target starts without tables, so they are created from the demo schema before any
        // row is copied. The result of findDemoTable() is dereferenced unchecked, which limits the
        // list to names it knows.
        target.execute(host::createTableSql(*host::findDemoTable(name), "COYDATA", host::SqlFlavour::Sqlite));
    }
    // The copy returns the number of rows over all listed tables: 4 locations, 60 orders and 360
    // lines, 424 in total.
    EXPECT_EQ(testsupport::copyDemoLibrary(*m_db, target, "COYDATA", tables, 50), 4 + 60 + 360);
    // Puts quotes and a comma into a name, since copied text must come through unchanged even if
    // it contains characters that have a meaning in SQL.
    m_db->execute("UPDATE UFHFTRN SET HFCSNM = 'O''BRIEN, ''Q'' FARMS' WHERE HFINV = 45678");
    // Empties the table first, so the second copy replaces the orders instead of meeting those
    // from the first.
    target.execute("DELETE FROM UFHFTRN");
    testsupport::copyDemoLibrary(*m_db, target, "COYDATA", {"UFHFTRN"});
    for (const std::string_view name : tables) {
        const std::string sql = "SELECT * FROM \"COYDATA\".\"" + std::string(name) + "\"";
        // Compares all three tables, including the two that only the first copy has filled.
        EXPECT_EQ(dump(*m_db, sql), dump(target, sql)) << name;
    }
}

} // namespace
