// The host contract: what the program relies on from every HostDatabase back end, checked with the
// program's own statement texts against the same generated data. Instantiated for the demo host
// (contract_demo.cpp) and for PostgreSQL through psqlODBC (contract_pg.cpp).
#include "host/demo/demogenerator.h"
#include "host/sqltext.h"
#include "tests/host/contracthost.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <unistd.h>

namespace tgtest {

namespace {

// Runs the program's statement texts against generated data and compares the rows, types and
// errors with fixed expectations. DemoFolder generates that data once per process, and
// contractDemoFolder() shares it with the back ends. The helpers build query texts and procedure
// parameter lists; each test opens its connection with connect() and reads through cursors. Since
// the tests work on shared data, those that update UFHFTRN put the old values back before they
// end. Order 45678 of customer 7, location 12, dated 2019-05-31, is the sample whose values are
// checked one by one.
class DemoFolder final
{
public:
    DemoFolder() : m_root("tg-contract"), m_folder((m_root / "demohost").string())
    {
        // Fixed seed and date, so the expected rows do not depend on the day of the run. The order
        // and line counts must agree with kOrders and kLinesPerOrder below.
        host::DemoHostOptions options;
        options.orders = 60;
        options.linesPerOrder = 6;
        options.seed = 1;
        options.today = common::Date{2024, 3, 15};
        host::createDemoHost(m_folder, options);
    }
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    const std::string& folder() const noexcept { return m_folder; }

private:
    // Declared before m_folder, whose initializer uses it; members are initialized in the order of
    // declaration.
    testsupport::TempFolder m_root;
    std::string m_folder;
};

// The row counts expected in the tests are worked out from these two, so a change here needs the
// same change in DemoFolder.
constexpr int kOrders = 60;
constexpr int kLinesPerOrder = 6;

// The tests read header columns by their position in this list: HFINV is 0, HFCNO 1, HFLDSZ 5,
// HFLC 10, HFBHSZ 17, HFSIWT 21 and HFTIME 27. Inserting a name in the middle shifts every index
// after it.
const std::string kHeaderColumns = "HFINV,HFCNO,HFCSNM,HFFEDN,HFDLDT,HFLDSZ,HFINS1,HFMIXINS1,HFMIXINS2,HFMIXINS3,HFLC,"
                                   "HFDATE,HFADDR,HFFLOC,HFMXLC,HFDGID,HFDRUG,HFBHSZ,HFBLEND,HFUDT,HFUSID,HFSIWT,HFVER,"
                                   "HFBRILLDT,HFFLUSH,HFFLUSHQTY,HFIDAT,HFTIME,HFSPLT,HFPROJECT";
// The same thirty names in the same order as kHeaderColumns, one by one for comparing with the
// cursor's columns. Both lists have to change together.
const std::vector<std::string> kHeaderNames{"HFINV",   "HFCNO",      "HFCSNM",    "HFFEDN",    "HFDLDT", "HFLDSZ",
                                            "HFINS1",  "HFMIXINS1",  "HFMIXINS2", "HFMIXINS3", "HFLC",   "HFDATE",
                                            "HFADDR",  "HFFLOC",     "HFMXLC",    "HFDGID",    "HFDRUG", "HFBHSZ",
                                            "HFBLEND", "HFUDT",      "HFUSID",    "HFSIWT",    "HFVER",  "HFBRILLDT",
                                            "HFFLUSH", "HFFLUSHQTY", "HFIDAT",    "HFTIME",    "HFSPLT", "HFPROJECT"};

std::string library(std::string_view name)
{
    return host::delimitedIdentifier(name);
}

// U4CONST is qualified with the library, but UFCONST in the subselect is not, so the result is
// right only if the connection itself looks in the same library. The cast makes LOC an integer
// column.
std::string locationQuery(std::string_view lib)
{
    return "select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from " + library(lib) + "." +
           host::delimitedIdentifier("U4CONST") + " WHERE C4LC IN (SELECT VCLC FROM UFCONST)";
}

// The library comes from the connection. A blank HFPCOD marks an open order, and 'C' a closed one.
std::string unqualifiedHeaderQuery()
{
    return "Select " + kHeaderColumns + " FROM UFHFTRN WHERE HFPCOD = ' '";
}

std::string qualifiedHeaderQuery(std::string_view lib)
{
    return "Select " + kHeaderColumns + " FROM " + library(lib) + "." + host::delimitedIdentifier("UFHFTRN") +
           " WHERE HFPCOD=' '";
}

// The order-line query: the lines of the open orders, unqualified first, then in the library.
std::string lineQuery(const std::string& lines, const std::string& headers)
{
    // The subselect compares all four key columns as one row value, so a line is kept only if its
    // own order is open, not just one with the same invoice number. The sort ends with DFSEQ,
    // which puts the lines of an order in sequence.
    return "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, DFTQTY, DFUPR, DFAMT, "
           "DFCODE, DFURAT, DFTRAN, DFMS05 FROM " +
           lines + " WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, HFLC, HFDATE FROM " + headers +
           " WHERE HFPCOD = ' ') Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ";
}

std::string unqualifiedLineQuery()
{
    return lineQuery("UFTRAN1", "UFHFTRN");
}

std::string qualifiedLineQuery(std::string_view lib)
{
    return lineQuery(library(lib) + "." + host::delimitedIdentifier("UFTRAN1"),
                     library(lib) + "." + host::delimitedIdentifier("UFHFTRN"));
}

// The weight goes into the statement as an unquoted number, so pounds must be numeric text such as
// "6000.00". The condition names the full key of the sample order, which limits the update to that
// one row.
std::string interfacemark(std::string_view lib, std::string_view pounds)
{
    return "Update " + library(lib) + "." + host::delimitedIdentifier("UFHFTRN") +
           " SET HFSIWT=" + std::string(pounds) + " Where HFCNO=7 and HFINV=45678 and HFLC=12 and HFDATE ='05/31/2019'";
}

// Back ends may report column names in different case. The cast to unsigned char is needed because
// toupper is undefined for negative values other than EOF, and the four-iterator form of equal
// returns false for different lengths.
bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// For queries that give exactly one row: a missing row and a second row each fail the test. It
// returns the first column as an integer, so it also serves to read a single value, as the
// MIXREFER test does with REFID.
std::int64_t count(host::HostDatabase& db, const std::string& sql)
{
    auto cursor = db.query(sql);
    EXPECT_TRUE(cursor->next()) << sql;
    const std::int64_t result = cursor->integer(0);
    EXPECT_FALSE(cursor->next()) << sql;
    return result;
}

// Gives the form in which a CHAR column is read back, filled with blanks to its width. The larger
// of the two sizes is used so that a longer text is not cut, which would hide a mismatch.
std::string padded(std::string text, std::size_t width)
{
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

struct OrderKey
{
    std::int64_t customer;
    std::int64_t invoice;
    std::int64_t location;
    common::Date date;
};

// Looks the invoice up without a library name, so it is found in the library the connection was
// opened for. The key supplies the parameters that the procedures expect.
OrderKey orderKey(host::HostDatabase& db, std::int64_t invoice)
{
    auto cursor = db.query("SELECT HFCNO, HFINV, HFLC, HFDATE FROM UFHFTRN WHERE HFINV = " + std::to_string(invoice));
    EXPECT_TRUE(cursor->next()) << invoice;
    return {cursor->integer(0), cursor->integer(1), cursor->integer(2), cursor->date(3)};
}

// Decimal digits side by side: 2019-05-31 gives 20190000 + 500 + 31 = 20190531, the form in which
// the procedures take dates.
std::int64_t yyyymmdd(const common::Date& date)
{
    return date.year * 10000 + date.month * 100 + date.day;
}

using host::ColumnType;
using host::HostError;
using host::ParamDirection;
using host::ProcedureParam;

// Parameters go by position: the answer comes back in element 0, and the invoice is element 2. The
// direction of the first one can be chosen because callers may declare it as Out or InOut, and
// both must work.
std::vector<ProcedureParam> ordchged(const OrderKey& key, std::int64_t changeDate, std::int64_t changeTime,
                                     ParamDirection first = ParamDirection::Out)
{
    return {{"CHGD", first, ColumnType::Integer, 0, std::int64_t{0}},
            {"ORCNO", ParamDirection::In, ColumnType::Integer, 0, key.customer},
            {"ORINV", ParamDirection::In, ColumnType::Integer, 0, key.invoice},
            {"ORLC", ParamDirection::In, ColumnType::Integer, 0, key.location},
            {"ORDATE", ParamDirection::In, ColumnType::Integer, 0, yyyymmdd(key.date)},
            {"CHGDATE", ParamDirection::In, ColumnType::Integer, 0, changeDate},
            {"CHGTIME", ParamDirection::In, ColumnType::Integer, 0, changeTime}};
}

// The date comes before the location here, the reverse of ordchged(). All of these are integers,
// so a swap would raise no type error and just look for another order.
std::vector<ProcedureParam> mixrefer(const OrderKey& key)
{
    return {{"REFID", ParamDirection::Out, ColumnType::Integer, 0, std::int64_t{0}},
            {"ORCNO", ParamDirection::In, ColumnType::Integer, 0, key.customer},
            {"ORINV", ParamDirection::In, ColumnType::Integer, 0, key.invoice},
            {"ORDATE", ParamDirection::In, ColumnType::Integer, 0, yyyymmdd(key.date)},
            {"ORLC", ParamDirection::In, ColumnType::Integer, 0, key.location}};
}

// The same order as mixrefer(), plus the feed name as element 5, a CHAR of 30 that travels in both
// directions.
std::vector<ProcedureParam> ordeqrat(const OrderKey& key, const std::string& feedName)
{
    return {{"CHGD", ParamDirection::Out, ColumnType::Integer, 0, std::int64_t{0}},
            {"ORCNO", ParamDirection::In, ColumnType::Integer, 0, key.customer},
            {"ORINV", ParamDirection::In, ColumnType::Integer, 0, key.invoice},
            {"ORDATE", ParamDirection::In, ColumnType::Integer, 0, yyyymmdd(key.date)},
            {"ORLC", ParamDirection::In, ColumnType::Integer, 0, key.location},
            {"FEEDNAME", ParamDirection::InOut, ColumnType::Char, 30, feedName}};
}

// A value of another type fails the test and gives -1, so the caller can go on without
// dereferencing a null pointer.
std::int64_t integerResult(const ProcedureParam& param)
{
    const auto* value = std::get_if<std::int64_t>(&param.value);
    EXPECT_NE(value, nullptr) << param.name;
    return value != nullptr ? *value : -1;
}

} // namespace

const std::string& contractDemoFolder()
{
    // Generated on the first call and kept until the process ends, so all tests and connections
    // see the same files and also each other's changes.
    static const DemoFolder folder;
    return folder.folder();
}

TEST_P(HostContract, LocationQueryListsTheMixLocations)
{
    struct Case
    {
        std::string library;
        // The whole map is compared at the end, so a missing or an extra location fails, while the
        // row order, which the query leaves open, does not matter.
        std::map<std::int64_t, std::int64_t> locations; // LOC -> C4ZS4E
        std::string firstName;
    };
    for (const Case& c : {Case{"COYDATA", {{1, 65000}, {5, 65000}, {12, 65000}}, "MAIN MILL"},
                          Case{"CO8DATA", {{1, 85000}, {10001, 85000}}, "CENTRAL MILL"}}) {
        SCOPED_TRACE(c.library);
        auto db = connect(c.library);
        auto cursor = db->query(locationQuery(c.library));
        const auto& columns = cursor->columns();
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_TRUE(sameName(columns[0].name, "LOC")) << columns[0].name;
        EXPECT_TRUE(sameName(columns[1].name, "C4NAME")) << columns[1].name;
        EXPECT_EQ(columns[0].type, ColumnType::Integer);
        EXPECT_EQ(columns[1].type, ColumnType::Char);
        EXPECT_EQ(columns[1].size, 30);
        EXPECT_EQ(columns[2].type, ColumnType::Integer);
        std::map<std::int64_t, std::int64_t> locations;
        while (cursor->next()) {
            locations[cursor->integer(0)] = cursor->integer(2);
            // Only location 1 has its name checked, as CHAR text with its blanks up to 30.
            if (cursor->integer(0) == 1) {
                EXPECT_EQ(cursor->text(1), padded(c.firstName, 30));
            }
        }
        EXPECT_EQ(locations, c.locations);
    }
}

TEST_P(HostContract, HeaderQueryUnqualifiedAndQualifiedReadTheOpenOrders)
{
    auto db = connect();
    // Closed orders are counted first, so the expected number of open ones follows as kOrders -
    // closed. At least one must be closed, or the HFPCOD condition would not be tested at all.
    const std::int64_t closed = count(*db, "SELECT COUNT(*) FROM \"COYDATA\".\"UFHFTRN\" WHERE HFPCOD = 'C'");
    EXPECT_GE(closed, 1);
    for (const std::string& sql : {unqualifiedHeaderQuery(), qualifiedHeaderQuery("COYDATA")}) {
        SCOPED_TRACE(sql);
        auto cursor = db->query(sql);
        const auto& columns = cursor->columns();
        ASSERT_EQ(columns.size(), kHeaderNames.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_TRUE(sameName(columns[i].name, kHeaderNames[i])) << columns[i].name;
        }
        int rows = 0;
        bool sampleSeen = false;
        while (cursor->next()) {
            ++rows;
            EXPECT_NE(cursor->integer(0), 100005) << "order 5 is closed";
            // Every open row is counted, but the values below are checked for the sample order
            // alone.
            if (cursor->integer(0) != 45678) {
                continue;
            }
            sampleSeen = true;
            EXPECT_EQ(cursor->integer(1), 7);
            EXPECT_EQ(cursor->text(2), padded("SMITH, JOHN AND SONS FARMS", 30));
            EXPECT_EQ(cursor->text(3), padded("DAIRY 16", 30));
            EXPECT_EQ(cursor->date(4), (common::Date{2019, 6, 1}));
            EXPECT_DOUBLE_EQ(cursor->number(5), 3.0);
            // The text of a decimal keeps the zeros of its scale: with three places, 3 reads as
            // "3.000".
            EXPECT_EQ(cursor->text(5), "3.000");
            EXPECT_EQ(cursor->text(7), padded("MIX WELL", 30));
            // An empty CHAR field reads as thirty blanks, neither as an empty text nor as null.
            EXPECT_EQ(cursor->text(8), padded("", 30));
            EXPECT_EQ(cursor->integer(10), 12);
            EXPECT_EQ(cursor->date(11), (common::Date{2019, 5, 31}));
            EXPECT_EQ(cursor->integer(14), 12);
            EXPECT_DOUBLE_EQ(cursor->number(17), 2.0);
            EXPECT_EQ(cursor->date(19), (common::Date{2019, 5, 28}));
            EXPECT_EQ(cursor->text(20), padded("JSMITH", 10));
            EXPECT_EQ(cursor->number(21), 0.0);
            EXPECT_EQ(cursor->date(26), (common::Date{2019, 5, 31}));
            EXPECT_EQ(cursor->time(27), (common::TimeOfDay{13, 45, 7}));
            EXPECT_EQ(cursor->text(29), padded("P17", 10));
            for (int i = 0; i < 30; ++i) {
                EXPECT_FALSE(cursor->isNull(i)) << i;
            }
        }
        // Without this the value checks could be passed over unnoticed if the sample order were
        // missing.
        EXPECT_TRUE(sampleSeen);
        EXPECT_EQ(rows, kOrders - closed);
    }
}

TEST_P(HostContract, ColumnTypesFollowTheHostTables)
{
    auto db = connect();
    auto cursor = db->query(unqualifiedHeaderQuery());
    const auto& columns = cursor->columns();
    ASSERT_EQ(columns.size(), 30u);
    // A size of 0 means that the size is not checked, as for dates and times, where only type and
    // scale count.
    struct Expected
    {
        int index;
        ColumnType type;
        int size;
        int scale;
    };
    for (const Expected& e : {Expected{0, ColumnType::Integer, 7, 0}, Expected{2, ColumnType::Char, 30, 0},
                              Expected{4, ColumnType::Date, 0, 0}, Expected{5, ColumnType::Decimal, 7, 3},
                              Expected{6, ColumnType::Char, 40, 0}, Expected{10, ColumnType::Integer, 5, 0},
                              Expected{21, ColumnType::Decimal, 11, 2}, Expected{27, ColumnType::Time, 0, 0}}) {
        SCOPED_TRACE(kHeaderNames[static_cast<std::size_t>(e.index)]);
        const host::ColumnInfo& info = columns[static_cast<std::size_t>(e.index)];
        EXPECT_EQ(info.type, e.type);
        if (e.size > 0) {
            EXPECT_EQ(info.size, e.size);
        }
        EXPECT_EQ(info.scale, e.scale);
    }
}

TEST_P(HostContract, LoadInPoundsMultipliesInTheQuery)
{
    auto db = connect();
    std::string columns = kHeaderColumns;
    // The comma is part of the search text, and 7 is the length of "HFLDSZ," with it. The alias
    // keeps the old column name, and the position stays 5, so readers of the result need no
    // change.
    columns.replace(columns.find("HFLDSZ,"), 7, "HFLDSZ*2000 as HFLDSZ,");
    columns.replace(columns.find("HFBHSZ,"), 7, "HFBHSZ*2000 as HFBHSZ,");
    auto cursor = db->query("Select " + columns + " FROM UFHFTRN WHERE HFPCOD = ' ' AND HFINV = 45678");
    ASSERT_TRUE(cursor->next());
    EXPECT_TRUE(sameName(cursor->columns()[5].name, "HFLDSZ"));
    // The sample order holds 3.0 and 2.0 in the two columns; times 2000 they give 6000 and 4000.
    // The product must also read as a whole number through integer().
    EXPECT_DOUBLE_EQ(cursor->number(5), 6000.0);
    EXPECT_EQ(cursor->integer(5), 6000);
    EXPECT_DOUBLE_EQ(cursor->number(17), 4000.0);
    EXPECT_FALSE(cursor->next());
}

TEST_P(HostContract, LineQueryReadsTheLinesOfOpenOrdersInKeyOrder)
{
    auto db = connect();
    const std::int64_t open = count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD = ' '");
    // At least one order must be closed, or the subselect would have nothing to leave out.
    ASSERT_LT(open, kOrders);
    for (const std::string& sql : {unqualifiedLineQuery(), qualifiedLineQuery("COYDATA")}) {
        SCOPED_TRACE(sql);
        auto cursor = db->query(sql);
        ASSERT_EQ(cursor->columns().size(), 17u);
        EXPECT_TRUE(sameName(cursor->columns()[16].name, "DFMS05"));
        EXPECT_EQ(cursor->columns()[8].type, ColumnType::Decimal);
        EXPECT_EQ(cursor->columns()[8].scale, 4);
        // The sort key of the row before. Tuples compare from left to right, as ORDER BY does, and
        // the strict less-than also rules out two lines with the same key.
        std::tuple<std::int64_t, std::int64_t, std::int64_t, common::Date, std::int64_t> previous{};
        int rows = 0;
        int sampleLines = 0;
        while (cursor->next()) {
            const auto key = std::make_tuple(cursor->integer(0), cursor->integer(1), cursor->integer(2),
                                             cursor->date(3), cursor->integer(4));
            // The first row has no predecessor; the zero tuple is just a start value.
            if (rows > 0) {
                EXPECT_LT(previous, key) << "row " << rows;
            }
            previous = key;
            ++rows;
            EXPECT_NE(cursor->integer(1), 100005) << "order 5 is closed";
            if (cursor->integer(1) == 45678) {
                ++sampleLines;
                // DFSEQ must run 1, 2, 3 and so on within the order, in step with the counter.
                EXPECT_EQ(cursor->integer(4), sampleLines);
                EXPECT_EQ(cursor->text(9), "LB ");
                EXPECT_EQ(cursor->text(15), "0");
            }
        }
        // Each open order has six lines, so the total is open * 6; lines of closed orders would
        // push it above that.
        EXPECT_EQ(rows, open * kLinesPerOrder);
        EXPECT_EQ(sampleLines, kLinesPerOrder);
    }
    // An order closed on the host takes its lines out of the next read; opened again, they are back.
    const std::string sampleLines =
        "SELECT COUNT(*) FROM (" + qualifiedLineQuery("COYDATA") + ") AS open_lines WHERE DFINV = 45678";
    // The statement is put together from a start and a condition, with the new HFPCOD value
    // between them, so closing and reopening hit the same row.
    const std::string setSample = "Update " + library("COYDATA") + ".\"UFHFTRN\" SET HFPCOD=";
    const std::string whereSample = " Where HFCNO=7 and HFINV=45678 and HFLC=12 and HFDATE ='05/31/2019'";
    ASSERT_EQ(db->execute(setSample + "'C'" + whereSample), 1);
    EXPECT_EQ(count(*db, sampleLines), 0);
    // Reopens the order, which the other tests on the shared data expect to be open.
    ASSERT_EQ(db->execute(setSample + "' '" + whereSample), 1);
    EXPECT_EQ(count(*db, sampleLines), kLinesPerOrder);
}

TEST_P(HostContract, RationQueryReadsTheRationHeaders)
{
    auto db = connect();
    auto cursor = db->query("SELECT FETYPE, FECNO, FELC, FEID, FEDESC, FEBLEND, FECALC, FECOST FROM UFFRATH");
    ASSERT_EQ(cursor->columns().size(), 8u);
    EXPECT_EQ(cursor->columns()[7].type, ColumnType::Decimal);
    // Keyed by FETYPE with its blanks, so ten entries mean ten different ration types.
    std::map<std::string, std::string> rations;
    while (cursor->next()) {
        rations[std::string(cursor->text(0))] = std::string(cursor->text(4));
        EXPECT_EQ(cursor->date(6), (common::Date{2024, 2, 14}));
    }
    // Must come before the lookups below, because operator[] adds an empty entry for a key that is
    // missing and would change the size.
    EXPECT_EQ(rations.size(), 10u);
    EXPECT_EQ(rations[padded("DAIRY 16", 30)], padded("DAIRY 16% RATION", 30));
    EXPECT_EQ(rations[padded("O'BRIEN'S TURKEY GROWER", 30)], padded("TURKEY GROWER RATION", 30));
}

TEST_P(HostContract, CharComparisonsIgnoreTrailingBlanks)
{
    auto db = connect();
    // Two spellings of one condition, which differ only in blanks at the end of the literal.
    struct Case
    {
        std::string condition;
        std::string same;
    };
    for (const Case& c : std::vector<Case>{
             {"HFCSNM = 'SMITH, JOHN AND SONS FARMS'", "HFCSNM = 'SMITH, JOHN AND SONS FARMS      '"},
             {"HFPCOD = ' '", "HFPCOD = ''"},
             {"HFCSNM = 'O''BRIEN POULTRY, INC.'", "HFCSNM = 'O''BRIEN POULTRY, INC.  '"},
             {"HFBLEND = 'B12'", "HFBLEND = 'B12 '"},
         }) {
        SCOPED_TRACE(c.condition);
        const std::int64_t found = count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE " + c.condition);
        // A count above zero is needed first; two conditions that both find nothing would be equal
        // too.
        EXPECT_GT(found, 0);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE " + c.same), found);
    }
    // Leading blanks count: order 1 has blend "B12", order 5 " B12".
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFBLEND = 'B12' AND HFINV = 100001"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFBLEND = ' B12' AND HFINV = 100001"), 0);
    auto cursor = db->query("SELECT HFBLEND FROM UFHFTRN WHERE HFINV = 100005");
    ASSERT_TRUE(cursor->next());
    // The leading blank is kept on reading, and the text is filled up to ten characters behind it.
    EXPECT_EQ(cursor->text(0), padded(" B12", 10));
}

TEST_P(HostContract, DateLiteralsInMonthDayYearForm)
{
    auto db = connect();
    // The month may be written with or without its leading zero; both must find the same row.
    for (const std::string_view literal : {"'05/31/2019'", "'5/31/2019'"}) {
        SCOPED_TRACE(literal);
        auto cursor =
            db->query("SELECT HFINV, HFDLDT FROM UFHFTRN WHERE HFDATE = " + std::string(literal) + " and HFCNO=7");
        ASSERT_TRUE(cursor->next());
        EXPECT_EQ(cursor->integer(0), 45678);
        EXPECT_EQ(cursor->date(1), (common::Date{2019, 6, 1}));
        EXPECT_FALSE(cursor->next());
    }
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT='06/01/2019' and HFSIWT=0 and HFMXLC=12"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFTRAN1 WHERE DFTRAN=0 and DFCNO=7 and DFINV=45678 and "
                         "DFDATE='05/31/2019'"),
              kLinesPerOrder);
    // Deliveries today (03/15/2024) and yesterday are always there.
    EXPECT_GE(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT='03/15/2024'"), 1);
    EXPECT_GE(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFDLDT='03/14/2024'"), 1);
}

TEST_P(HostContract, InterfacemarkSetsTheScaleWeight)
{
    auto db = connect();
    const std::string notExported = "SELECT COUNT(*) FROM UFHFTRN WHERE HFINV = 45678 and HFSIWT=0";
    // Starts from a weight of 0, which counts as not exported; the test returns to it at the end.
    ASSERT_EQ(count(*db, notExported), 1);
    EXPECT_EQ(db->execute(interfacemark("COYDATA", "6000.00")), 1);

    // A second connection must see the new weight, which shows that execute() does not leave the
    // change visible to the writing connection alone.
    auto reader = connect();
    {
        // The program reads a query to its end before it writes again; an open cursor of the demo
        // host would hold a lock.
        auto cursor = reader->query(qualifiedHeaderQuery("COYDATA") + " AND HFINV = 45678");
        ASSERT_TRUE(cursor->next());
        EXPECT_DOUBLE_EQ(cursor->number(21), 6000.0);
        // Two places in the scale of HFSIWT, so the text is "6000.00".
        EXPECT_EQ(cursor->text(21), "6000.00");
        EXPECT_FALSE(cursor->next());
    }
    EXPECT_EQ(count(*reader, notExported), 0);

    // Sets the weight back to 0 for the other tests, some of which look for HFSIWT=0.
    EXPECT_EQ(db->execute(interfacemark("COYDATA", "0.00")), 1);
    EXPECT_EQ(count(*reader, notExported), 1);
    // No such order: nothing changes.
    EXPECT_EQ(db->execute("Update " + library("COYDATA") +
                          ".\"UFHFTRN\" SET HFSIWT=1.00 Where HFCNO=7 and HFINV=45678 and HFLC=12 and "
                          "HFDATE ='06/01/2019'"),
              0);
}

TEST_P(HostContract, LibraryNameCannotChangeAStatement)
{
    auto db = connect();
    // Each name contains a double quote that would end the quoted identifier early if it were
    // copied as it is. It has to count as part of the name, and since there is no library of that
    // name, every statement must fail.
    const std::vector<std::string> libraries{
        "COYDATA\".\"UFHFTRN\" SET HFSIWT=1 --",
        "COYDATA\"",
        "COYDATA\"; DELETE FROM \"COYDATA\".\"UFHFTRN",
    };
    for (const std::string& name : libraries) {
        SCOPED_TRACE(name);
        EXPECT_THROW(db->execute(interfacemark(name, "1.00")), HostError);
        EXPECT_THROW(db->query(qualifiedHeaderQuery(name)), HostError);
        EXPECT_THROW(db->query(qualifiedLineQuery(name)), HostError);
    }
    // The errors alone do not show that nothing ran, so the weight of the sample order and the
    // number of all orders are checked as well.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFHFTRN WHERE HFINV = 45678 and HFSIWT=0"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM \"COYDATA\".\"UFHFTRN\""), kOrders);
}

TEST_P(HostContract, MissingTableIsAHostError)
{
    auto db = connect();
    // Four ways to miss: an unknown table without and with a library, an unknown library, and
    // "COYDAT", a real library name short of its last letter, which must not match by its
    // beginning.
    for (const std::string& sql :
         {std::string("SELECT * FROM NOSUCHTABLE"), std::string("SELECT * FROM \"COYDATA\".\"NOSUCHTABLE\""),
          std::string("SELECT * FROM \"NOSUCHLIB\".\"UFHFTRN\""), qualifiedHeaderQuery("COYDAT")}) {
        SCOPED_TRACE(sql);
        // A try block instead of EXPECT_THROW, because the message is checked too: it must not be
        // empty.
        try {
            db->query(sql);
            ADD_FAILURE() << "no error";
        } catch (const HostError& error) {
            EXPECT_STRNE(error.what(), "");
        }
    }
    EXPECT_THROW(db->execute("UPDATE NOSUCHTABLE SET A = 1"), HostError);
    // The connection goes on working.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM UFCONST"), 3);
}

TEST_P(HostContract, NullsReadAsNullWithZeroValues)
{
    auto db = connect();
    auto cursor =
        db->query("SELECT NULLIF(HFCNO, HFCNO), NULLIF(HFCSNM, HFCSNM), HFCNO FROM UFHFTRN WHERE HFINV = 45678");
    ASSERT_TRUE(cursor->next());
    for (int i = 0; i < 2; ++i) {
        // Since a null reads as 0 or as an empty text, isNull() is the way to tell it from a real
        // zero.
        EXPECT_TRUE(cursor->isNull(i));
        EXPECT_EQ(cursor->integer(i), 0);
        EXPECT_EQ(cursor->number(i), 0.0);
        EXPECT_EQ(cursor->text(i), "");
        EXPECT_TRUE(cursor->date(i).isNull());
    }
    EXPECT_FALSE(cursor->isNull(2));
    EXPECT_EQ(cursor->integer(2), 7);
}

TEST_P(HostContract, OrdchgedReportsAChangedOrder)
{
    auto db = connect();
    const OrderKey sample{7, 45678, 12, common::Date{2019, 5, 31}};
    struct Case
    {
        OrderKey key;
        std::int64_t changeDate;
        std::int64_t changeTime;
        std::int64_t changed;
    };
    for (const ParamDirection first : {ParamDirection::Out, ParamDirection::InOut}) {
        // The stored stamp is 2019-05-31 13:45:07. The exact stamp gives 0; one second more, one
        // day less, an invoice that does not exist or the wrong location gives 1. An order that
        // cannot be found therefore counts as changed.
        for (const Case& c : {Case{sample, 20190531, 134507, 0}, Case{sample, 20190531, 134508, 1},
                              Case{sample, 20190530, 134507, 1}, Case{{7, 45679, 12, sample.date}, 20190531, 134507, 1},
                              Case{{7, 45678, 5, sample.date}, 20190531, 134507, 1}}) {
            SCOPED_TRACE(std::to_string(c.key.invoice) + " " + std::to_string(c.changeDate) + " " +
                         std::to_string(c.changeTime));
            auto params = ordchged(c.key, c.changeDate, c.changeTime, first);
            db->callProcedure("COYDATA", "ORDCHGED", params);
            EXPECT_EQ(integerResult(params[0]), c.changed);
            // The input parameters must come back as they were; only the answer is written.
            EXPECT_EQ(std::get<std::int64_t>(params[2].value), c.key.invoice);
        }
    }
    // After a change on the host the order counts as changed.
    auto key = orderKey(*db, 100001);
    auto cursor = db->query("SELECT HFIDAT, HFTIME FROM UFHFTRN WHERE HFINV = 100001");
    ASSERT_TRUE(cursor->next());
    const common::Date changeDate = cursor->date(0);
    const common::TimeOfDay changeTime = cursor->time(1);
    // Ends the read before the update further down, which an open cursor could block.
    cursor.reset();
    // The time is packed like the date: 13:45:07 gives 130000 + 4500 + 7 = 134507.
    const std::int64_t time = changeTime.hour * 10000 + changeTime.minute * 100 + changeTime.second;
    auto unchanged = ordchged(key, yyyymmdd(changeDate), time);
    db->callProcedure("COYDATA", "ORDCHGED", unchanged);
    EXPECT_EQ(integerResult(unchanged[0]), 0);
    EXPECT_EQ(db->execute("UPDATE \"COYDATA\".\"UFHFTRN\" SET HFTIME = '23:59:59' WHERE HFINV = 100001"), 1);
    // The parameters are the same as before the update, so the change of the answer from 0 to 1
    // comes from the new HFTIME alone.
    auto changed = ordchged(key, yyyymmdd(changeDate), time);
    db->callProcedure("COYDATA", "ORDCHGED", changed);
    EXPECT_EQ(integerResult(changed[0]), 1);
    // Restores the time that was read above, so the shared order has its old stamp again.
    db->execute("UPDATE \"COYDATA\".\"UFHFTRN\" SET HFTIME = '" + changeTime.toIso() + "' WHERE HFINV = 100001");
}

TEST_P(HostContract, MixreferNumbersEachOrderOnce)
{
    auto db = connect("CO8DATA");
    const OrderKey first = orderKey(*db, 200001);
    const OrderKey second = orderKey(*db, 200002);
    auto call = mixrefer(first);
    db->callProcedure("CO8DATA", "MIXREFER", call);
    // The first number is not fixed at 1, because the rows stay in the shared library after the
    // test; the later checks are relative to it.
    const std::int64_t reference = integerResult(call[0]);
    EXPECT_GE(reference, 1);
    auto again = mixrefer(first);
    db->callProcedure("CO8DATA", "MIXREFER", again);
    // A second call for the same order must return its number and not use up a new one, or the
    // next order would get reference + 2.
    EXPECT_EQ(integerResult(again[0]), reference);
    auto next = mixrefer(second);
    db->callProcedure("CO8DATA", "MIXREFER", next);
    EXPECT_EQ(integerResult(next[0]), reference + 1);
    // The statement selects REFID itself, so count() returns the stored number here, and it also
    // fails if the order has two rows.
    EXPECT_EQ(count(*db, "SELECT REFID FROM \"CO8DATA\".\"MIXREF\" WHERE MRINV = 200002"), reference + 1);
}

TEST_P(HostContract, OrdeqratReportsAChangedRation)
{
    auto db = connect();
    // Filled to the full 30 characters, so the text that comes back can be compared as it is.
    const std::string feed = padded("DAIRY 16", 30);
    struct Case
    {
        std::int64_t invoice;
        std::int64_t changed;
    };
    // The generator lists orders 4, 13, 22, ... as having a changed ration.
    for (const Case& c : {Case{45678, 0}, Case{100004, 1}, Case{100013, 1}, Case{100006, 0}}) {
        SCOPED_TRACE(c.invoice);
        // orderKey() reads the date and location from the table, so only the invoice number has to
        // be listed in the cases.
        auto params = ordeqrat(orderKey(*db, c.invoice), feed);
        db->callProcedure("COYDATA", "ORDEQRAT", params);
        EXPECT_EQ(integerResult(params[0]), c.changed);
        const auto* name = std::get_if<std::string>(&params[5].value);
        ASSERT_NE(name, nullptr);
        // The name is passed in both directions and must come back unchanged, whatever the answer
        // is.
        EXPECT_EQ(*name, feed);
    }
}

TEST_P(HostContract, ProcedureThatIsNotThereIsAHostError)
{
    // A library without MIXREFER and ORDEQRAT, so calls with correct parameters must still fail
    // there.
    auto db = connect("TSTLIB1");
    const OrderKey key = orderKey(*db, 300001);
    auto reference = mixrefer(key);
    EXPECT_THROW(db->callProcedure("TSTLIB1", "MIXREFER", reference), HostError);
    auto ration = ordeqrat(key, padded("X", 30));
    EXPECT_THROW(db->callProcedure("TSTLIB1", "ORDEQRAT", ration), HostError);
    auto unknown = mixrefer(key);
    EXPECT_THROW(db->callProcedure("COYDATA", "NOSUCHPROC", unknown), HostError);
    // A quote in the library name must not turn the call into one for a procedure of another
    // library.
    EXPECT_THROW(db->callProcedure("COYDATA\".\"MIXREFER", "X", unknown), HostError);
    // ORDCHGED is there in every library.
    auto check = ordchged(key, 0, 0);
    db->callProcedure("TSTLIB1", "ORDCHGED", check);
    // A date and time of 0 match no stored stamp, so the answer is 1. The parameter starts at 0,
    // which shows that the procedure really ran.
    EXPECT_EQ(integerResult(check[0]), 1);
}

} // namespace tgtest
