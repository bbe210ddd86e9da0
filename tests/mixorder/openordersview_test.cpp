/*
 * Checks the list of open orders from its filter texts up to its behaviour on a copy of the demo
 * host. The first tests compare the strings built for headers, lines, rations and the marking
 * statement, without a connection. The fixture then joins settings, connection and view; start()
 * runs them in the order they depend on, and the tests compare the filtered local copies with
 * counts taken directly from the host tables. Changes to location, date or check box reach the
 * lists through viewChange(), while refresh() loads the host data again.
 */
#include "mixorder/core/hostprocedures.h"
#include "mixorder/core/openordersview.h"

#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/regional.h"
#include "common/core/settingskeys.h"
#include "host/hostfactory.h"
#include "tests/mixorder/demohostcopy.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using mixorder::MixerFlags;
using mixorder::OpenOrdersView;
using testsupport::kDemoToday;

// The date limit of the header filter: a picked day has to be later than this to be filtered on.
// With today at 12/14/2026 it is 12/13/2026.
const common::Date kYesterday = kDemoToday.addDays(-1);

// --- the filter texts ------------------------------------------------------------------------------

struct HeaderFilterCase
{
    // Empty stands for no chosen location and drops the HFMXLC condition.
    const char* location;
    common::Date picked;
    // When true, the condition HFSIWT=0 is left out, so orders already marked are shown too.
    bool showExported;
    const char* expected;
};

class HeaderFilterText : public ::testing::TestWithParam<HeaderFilterCase>
{};

// The limit is passed in as a parameter, so the function needs no clock and the cases stay valid
// on whatever day they run.
TEST_P(HeaderFilterText, FollowsLocationDateAndCheckBox)
{
    const auto& c = GetParam();
    EXPECT_EQ(mixorder::headerFilterText(c.location, c.picked, kYesterday, c.showExported), c.expected);
}

// Conditions are joined by " and " in the fixed order location, date, mark. Yesterday and earlier
// days add no date condition: 06/01/2019 gives the same text as yesterday, whereas 12/17/2026 is
// written out. When no condition is left, the result is an empty string without a stray "and".
INSTANTIATE_TEST_SUITE_P(
    Combinations, HeaderFilterText,
    ::testing::Values(HeaderFilterCase{"12", kYesterday, false, "HFMXLC=12 and HFSIWT=0"},
                      HeaderFilterCase{"12", kYesterday, true, "HFMXLC=12"},
                      HeaderFilterCase{"12", kDemoToday, false, "HFMXLC=12 and HFDLDT='12/14/2026' and HFSIWT=0"},
                      HeaderFilterCase{"12", kDemoToday, true, "HFMXLC=12 and HFDLDT='12/14/2026'"},
                      HeaderFilterCase{"12", kDemoToday.addDays(3), true, "HFMXLC=12 and HFDLDT='12/17/2026'"},
                      HeaderFilterCase{"12", common::Date{2019, 6, 1}, false, "HFMXLC=12 and HFSIWT=0"},
                      HeaderFilterCase{"", kYesterday, false, "HFSIWT=0"}, HeaderFilterCase{"", kYesterday, true, ""},
                      HeaderFilterCase{"", kDemoToday, false, "HFDLDT='12/14/2026' and HFSIWT=0"},
                      HeaderFilterCase{"", kDemoToday, true, "HFDLDT='12/14/2026'"},
                      HeaderFilterCase{"", common::Date{2026, 1, 5}, true, ""}));

TEST(HeaderFilterTextRegional, DateTakesTheSystemsDateSeparator)
{
    // Only the separator differs from the cases above: 12/14/2026 becomes 12-14-2026, still month
    // first with two digits.
    const testsupport::RegionalGuard regional({'.', '-', "M-d-yyyy", "h:mm:ss AP"});
    EXPECT_EQ(mixorder::headerFilterText("5", kDemoToday, kYesterday, false),
              "HFMXLC=5 and HFDLDT='12-14-2026' and HFSIWT=0");
}

struct LineFilterCase
{
    // False passes an empty optional, as for a view without a current order.
    bool order;
    int mixerType;
    const char* microCode;
    bool exportDrugs;
    const char* expected;
};

class LineFilterText : public ::testing::TestWithParam<LineFilterCase>
{};

// The same key is used wherever an order is present, so differences between the expected texts
// come from the mixer type, the code and the drugs setting alone.
TEST_P(LineFilterText, FollowsTheOrderAndTheMicroNutrientCodes)
{
    const auto& c = GetParam();
    std::optional<mixorder::OrderLineKey> order;
    if (c.order) {
        order = mixorder::OrderLineKey{7, 45678, common::Date{2019, 5, 31}};
    }
    EXPECT_EQ(mixorder::lineFilterText(order, MixerFlags::fromType(c.mixerType), c.microCode, c.exportDrugs),
              c.expected);
}

// Without an order the text asks for DFCNO=0 rather than becoming empty, because an empty filter
// would let the lines of other orders through. Only type 2 adds a DFCODE condition; types 1 and 7
// ignore exportDrugs. The two codes are put in parentheses since "and" binds tighter than "or":
// without them, lines with code D of other orders would match.
INSTANTIATE_TEST_SUITE_P(
    Combinations, LineFilterText,
    ::testing::Values(
        LineFilterCase{true, 0, "MI", false, "DFTRAN=0 and DFCNO=7 and DFINV=45678 and DFDATE='05/31/2019'"},
        LineFilterCase{false, 0, "MI", false, "DFTRAN=0 and DFCNO=0"},
        LineFilterCase{true, 1, "MI", true, "DFTRAN=0 and DFCNO=7 and DFINV=45678 and DFDATE='05/31/2019'"},
        LineFilterCase{true, 2, "MI", true,
                       "DFTRAN=0 and DFCNO=7 and DFINV=45678 and DFDATE='05/31/2019' and (DFCODE='MI' or DFCODE='D')"},
        LineFilterCase{true, 2, "MI", false,
                       "DFTRAN=0 and DFCNO=7 and DFINV=45678 and DFDATE='05/31/2019' and DFCODE='MI'"},
        LineFilterCase{false, 2, "MI", true, "DFTRAN=0 and DFCNO=0 and (DFCODE='MI' or DFCODE='D')"},
        LineFilterCase{false, 2, "O'K", false, "DFTRAN=0 and DFCNO=0 and DFCODE='O''K'"},
        LineFilterCase{true, 7, "MI", true, "DFTRAN=0 and DFCNO=7 and DFINV=45678 and DFDATE='05/31/2019'"}));

// Trailing blanks are part of the value and must not be trimmed. A quote inside it is doubled, as
// SQL requires, so that it does not end the literal early.
TEST(RationFilterText, KeepsTrailingBlanksAndDoublesQuotes)
{
    EXPECT_EQ(mixorder::rationFilterText("DAIRY 16   "), "FETYPE='DAIRY 16   '");
    EXPECT_EQ(mixorder::rationFilterText("HOG'S"), "FETYPE='HOG''S'");
    EXPECT_EQ(mixorder::rationFilterText(""), "FETYPE=''");
}

TEST(InterfacemarkSql, IsTheMarkingStatementWithTheLoadInPounds)
{
    // Three tons times 2000 give 6000, written with two decimals. The library and table names are
    // quoted identifiers.
    EXPECT_EQ(mixorder::interfacemarkSql("COYDATA", 3.0 * 2000, {7, 45678, 12, common::Date{2019, 5, 31}}),
              "Update \"COYDATA\".\"UFHFTRN\" SET HFSIWT=6000.00 Where HFCNO=7 and HFINV=45678 and HFLC=12 and "
              "HFDATE ='05/31/2019'");
    // A double quote within the library name is doubled, and 2.0005 is cut down to 2.00 by the
    // rounding to two decimals.
    EXPECT_EQ(mixorder::interfacemarkSql("MY\"LIB", 2.0005, {1, 2, 3, common::Date{2026, 1, 2}}),
              "Update \"MY\"\"LIB\".\"UFHFTRN\" SET HFSIWT=2.00 Where HFCNO=1 and HFINV=2 and HFLC=3 and "
              "HFDATE ='01/02/2026'");
    // 1.125 is exact in binary and lies halfway between 1.12 and 1.13, so this pins the rounding
    // of ties: up to 1.13, where rounding to the even digit would give 1.12.
    EXPECT_NE(
        mixorder::interfacemarkSql("L", 1.125, {1, 2, 3, common::Date{2026, 1, 2}}).find(" SET HFSIWT=1.13 Where"),
        std::string::npos);
}

// The filters are read by the local copy and follow the regional date separator, but this
// statement goes to the host. A decimal comma or a date with dots must not get into it.
TEST(InterfacemarkSql, HostFormsDoNotFollowTheRegionalSeparators)
{
    std::string sql;
    {
        // The statement is built while the guard exists; the block ends it before the checks run.
        const testsupport::RegionalGuard regional({',', '.', "d.M.yyyy", "HH:mm:ss"});
        sql = mixorder::interfacemarkSql("COYDATA", 1500.5, {7, 45678, 12, common::Date{2019, 5, 31}});
    }
    EXPECT_NE(sql.find("SET HFSIWT=1500.50 Where"), std::string::npos) << sql;
    EXPECT_NE(sql.find("HFDATE ='05/31/2019'"), std::string::npos) << sql;
}

// --- the view on the demo host ---------------------------------------------------------------------

class OpenOrdersViewTest : public ::testing::Test
{
protected:
    // Removes WinDir from the process environment, so a value set on the machine cannot influence
    // a test. The callback counts the view's notifications from here on, including those during
    // start().
    void SetUp() override
    {
        ::unsetenv("WinDir");
        m_view.setChanged([this] { ++m_changes; });
    }

    // The main window's creation, the connection and the shown steps, as the program runs them.
    void start(const std::string& iniLines = "DftLoc=12\r\n")
    {
        // The file must be written before readOnCreate(), which takes the default location and
        // mixer type from it.
        m_host.writeIni(iniLines);
        m_state.readOnCreate();
        m_view.mainWindowCreated();
        // A failure prints the texts of the recorded prompts, which tell why the connection was
        // refused. ASSERT_TRUE returns from the function, so start() has to be void.
        ASSERT_TRUE(m_connection.newconnect([](const std::string&) {})) << testing::PrintToString(m_prompts.texts());
        // The locations come from the connected data, so this can only follow newconnect().
        m_view.takeLocationsFromConnection();
        m_view.mainWindowShown();
    }

    // Counts the records that pass the current filter, not the whole local copy.
    int headerCount() const { return m_connection.FeedHdrData.recordCount(); }
    int lineCount() const { return m_connection.FeedDtlData.recordCount(); }
    // The independent count on the host side. The condition HFPCOD=' ' is added here because the
    // local headers hold only such rows; without it the two counts could differ.
    int hostCount(const std::string& where) const
    {
        return static_cast<int>(m_host.scalar("SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD=' ' AND " + where));
    }
    // Turns a location text into its position in the list. This sets the index only; the tests
    // call viewChange() afterwards to filter by it. The check on end() stops a missing location
    // from becoming an index one past the list.
    void selectLocation(const std::string& location)
    {
        const auto& list = m_view.locations();
        const auto at = std::find(list.begin(), list.end(), location);
        ASSERT_NE(at, list.end());
        m_view.setLocationIndex(static_cast<int>(at - list.begin()));
    }
    // Opens the file anew, so it shows what has been written to disk and not what m_state holds in
    // memory.
    int dftLocKey() const { return common::IniFile(m_host.ini()).read(common::keys::DftLoc); }
    // Reads from the current header record, so the result depends on the last moveTo() or removal.
    double field(std::string_view name) const
    {
        const auto& headers = m_connection.FeedHdrData;
        return headers.asFloat(headers.fieldByName(name).index());
    }

    // Members are constructed in this order and destroyed in reverse. The regional defaults come
    // first, the INI path needs m_host, the connection is built on prompts, state and host
    // settings, and the view on the connection and the state. Moving one up would hand an
    // unconstructed object to another.
    testsupport::RegionalGuard m_regional{common::RegionalSettings{}};
    testsupport::DemoHostCopy m_host{"view"};
    common::ScriptedPrompts m_prompts;
    mixorder::MixorderState m_state{m_host.ini()};
    common::HostSettings m_hostSettings{"*DEMO", "COYDATA"};
    // The folder is captured by value, so the factory does not depend on m_host when it is called
    // for a connection.
    mixorder::HostConnection m_connection{
        [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        m_prompts, m_state, m_hostSettings};
    // Today is fixed to the day of the demo data; with the real clock the expected dates would
    // change daily.
    OpenOrdersView m_view{m_connection, m_state, [] { return kDemoToday; }};
    int m_changes = 0;
};

TEST_F(OpenOrdersViewTest, StartShowsEveryOpenOrderOfTheDefaultLocation)
{
    start();
    EXPECT_EQ(m_view.deliveryDate(), kYesterday);
    // The order is numeric: sorted as text, "12" would come before "5". Location 12 is therefore
    // at index 2.
    EXPECT_EQ(m_view.locations(), (std::vector<std::string>{"1", "5", "12"}));
    EXPECT_EQ(m_view.locationIndex(), 2);
    EXPECT_EQ(m_connection.FeedHdrData.filter(), "HFMXLC=12 and HFSIWT=0");
    EXPECT_TRUE(m_connection.FeedHdrData.filtered());
    EXPECT_EQ(headerCount(), hostCount("HFMXLC=12 AND HFSIWT=0"));
    // Keeps the comparison above from passing with two empty results.
    EXPECT_GT(headerCount(), 3);
    EXPECT_EQ(m_view.buttons(), (mixorder::ViewButtons{true, true, true, false, false, false}));
    EXPECT_EQ(dftLocKey(), 12);
    EXPECT_GT(m_changes, 0);
}

TEST_F(OpenOrdersViewTest, LocationDateAndCheckBoxChangeTheOrdersShown)
{
    start();
    selectLocation("5");
    // The new location takes effect here: the filter is rebuilt and DftLoc is saved at once,
    // without waiting for the program to end.
    m_view.viewChange();
    EXPECT_EQ(headerCount(), hostCount("HFMXLC=5 AND HFSIWT=0"));
    EXPECT_EQ(dftLocKey(), 5);

    m_view.setDeliveryDate(kDemoToday);
    m_view.viewChange();
    EXPECT_EQ(m_connection.FeedHdrData.filter(), "HFMXLC=5 and HFDLDT='12/14/2026' and HFSIWT=0");
    EXPECT_EQ(headerCount(), hostCount("HFMXLC=5 AND HFDLDT='12/14/2026' AND HFSIWT=0"));

    // Five days back is before yesterday, so the date condition disappears and the count covers
    // the open orders of location 5 for any date.
    m_view.setDeliveryDate(kDemoToday.addDays(-5));
    m_view.viewChange();
    EXPECT_EQ(headerCount(), hostCount("HFMXLC=5 AND HFSIWT=0"));

    m_view.setShowExported(true);
    m_view.viewChange();
    EXPECT_EQ(m_connection.FeedHdrData.filter(), "HFMXLC=5");
    EXPECT_EQ(headerCount(), hostCount("HFMXLC=5"));
    // Proves that location 5 has marked orders; otherwise the check box would make no visible
    // difference.
    EXPECT_GT(hostCount("HFMXLC=5"), hostCount("HFMXLC=5 AND HFSIWT=0"));
    // With marked orders in the list, Remove is switched off, while selecting remains possible.
    EXPECT_FALSE(m_view.buttons().remove);
    EXPECT_TRUE(m_view.buttons().selectAll);
}

// Location 30 is not among 1, 5 and 12. The index becomes -1, the location condition is dropped
// and the saved default is replaced by 0.
TEST_F(OpenOrdersViewTest, DefaultLocationOutsideTheListShowsEveryMixLocation)
{
    start("DftLoc=30\r\n");
    EXPECT_EQ(m_view.locationIndex(), -1);
    EXPECT_EQ(m_connection.FeedHdrData.filter(), "HFSIWT=0");
    EXPECT_EQ(headerCount(), hostCount("HFSIWT=0"));
    EXPECT_EQ(dftLocKey(), 0);
}

TEST_F(OpenOrdersViewTest, EmptyViewDisablesRemoveAndSelectionAndEmptiesTheLines)
{
    start();
    // Thirty days ahead has no orders in the demo data, which gives an empty header list without
    // touching the host.
    m_view.setDeliveryDate(kDemoToday.addDays(30));
    m_view.viewChange();
    EXPECT_EQ(headerCount(), 0);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(m_connection.FeedDtlData.filter(), "DFTRAN=0 and DFCNO=0");
    EXPECT_FALSE(m_view.buttons().remove);
    EXPECT_FALSE(m_view.buttons().selectAll);
    EXPECT_FALSE(m_view.buttons().selectCurrent);
}

// Moving the header record is enough to refilter the lines; viewChange() is not called. The first
// and the last row are tried, so both ends of the list are covered.
TEST_F(OpenOrdersViewTest, LinesFollowTheCurrentOrder)
{
    start();
    auto& headers = m_connection.FeedHdrData;
    for (int row : {0, headerCount() - 1}) {
        headers.moveTo(row);
        const auto cno = static_cast<long long>(field("HFCNO"));
        const auto inv = static_cast<long long>(field("HFINV"));
        // Counts without DFDATE, although the line filter has it: in the demo data DFCNO and DFINV
        // already single out the same lines.
        const auto expected =
            m_host.scalar("SELECT COUNT(*) FROM UFTRAN1 WHERE DFTRAN=0 AND DFCNO=" + std::to_string(cno) +
                          " AND DFINV=" + std::to_string(inv));
        EXPECT_EQ(lineCount(), static_cast<int>(expected));
        EXPECT_NE(m_connection.FeedDtlData.filter().find("DFINV=" + std::to_string(inv)), std::string::npos);
    }
    // rfind with position 0 can match only at the start, so this asks whether the filter begins
    // with FETYPE.
    EXPECT_EQ(m_connection.RationHdrData.filter().rfind("FETYPE='", 0), 0U);
}

TEST_F(OpenOrdersViewTest, MicroNutrientShowsOnlyItsCodeAndTheDrugs)
{
    // Both passes use the same fixture: start() overwrites the INI file and connects again, and
    // the prompts are cleared so that a failure message shows only those of its own pass.
    for (const bool drugs : {true, false}) {
        SCOPED_TRACE(drugs);
        m_prompts.clear();
        // DftLoc=0 is not in the location list either, so orders from the different mix locations
        // are walked through.
        start("DftLoc=0\r\nExpType=2\r\nExportDrugs=" + std::string(drugs ? "1" : "0") + "\r\n");
        std::set<std::string> codes;
        int ordersWithoutLines = 0;
        auto& headers = m_connection.FeedHdrData;
        for (int row = 0; row < headerCount(); ++row) {
            headers.moveTo(row);
            ordersWithoutLines += lineCount() == 0 ? 1 : 0;
            if (row > 0) { // the view change itself enables Select Current for the first order
                EXPECT_EQ(m_view.buttons().selectCurrent, lineCount() > 0);
            }
            const auto& lines = m_connection.FeedDtlData;
            for (int line = 0; line < lineCount(); ++line) {
                codes.insert(lines.displayText(line, lines.fieldByName("DFCODE").index()));
            }
        }
        // Makes sure that some orders lose their lines to the code filter, so the check of Select
        // Current above meets such orders as well.
        EXPECT_GT(ordersWithoutLines, 0);
        if (drugs) {
            // The displayed codes keep their padding to three characters, yet the filter value
            // 'MI' matches "MI ": trailing blanks do not count in the comparison.
            EXPECT_EQ(codes, (std::set<std::string>{"D  ", "MI "}));
        } else {
            EXPECT_EQ(codes, (std::set<std::string>{"MI "}));
        }
    }
}

TEST_F(OpenOrdersViewTest, RemoveMarksTheOrderOnTheHostAndTakesItOffTheView)
{
    start();
    auto& headers = m_connection.FeedHdrData;
    const int before = headerCount();
    headers.moveTo(1);
    // The key and the load are read before the removal, because afterwards the current record is
    // another order.
    const auto cno = static_cast<long long>(field("HFCNO"));
    const auto inv = static_cast<long long>(field("HFINV"));
    const double tons = field("HFLDSZ");
    const auto removed = m_view.removeOrder();
    ASSERT_TRUE(removed);
    EXPECT_EQ(mixorder::removedOrderStatus(*removed), "Order " + std::to_string(inv) + " marked as exported");
    EXPECT_EQ(headerCount(), before - 1);
    // The copy holds tons here, so the host receives the load times 2000 in HFSIWT. A value other
    // than 0 there is what takes the order out of the open ones.
    EXPECT_DOUBLE_EQ(m_host.scalar("SELECT HFSIWT FROM UFHFTRN WHERE HFCNO=" + std::to_string(cno) +
                                   " AND HFINV=" + std::to_string(inv)),
                     tons * 2000);
    EXPECT_TRUE(m_prompts.shown().empty());
}

TEST_F(OpenOrdersViewTest, RemoveOnTheLastOrderEmptiesTheViewUntilRefreshBringsBackLoadZero)
{
    start();
    m_view.setDeliveryDate(kDemoToday);
    // Index -1 selects no location, so orders of the day from different locations are in the list.
    m_view.setLocationIndex(-1);
    m_view.viewChange();
    // The demo host has one open order with load size 0 (the twelfth it generates).
    m_host.execute(
        "UPDATE UFHFTRN SET HFLDSZ=0 WHERE HFDLDT='12/14/2026' AND HFSIWT=0 AND HFPCOD=' ' AND HFINV=(SELECT "
        "MIN(HFINV) FROM UFHFTRN WHERE HFDLDT='12/14/2026' AND HFSIWT=0 AND HFPCOD=' ')");
    // The load was changed on the host only; the local copy shows 0 after this reload.
    m_view.refresh([](const std::string&) {});
    const int shown = headerCount();
    // At least two orders are needed: the one with load 0 and another whose mark is not zero.
    ASSERT_GE(shown, 2);
    int removed = 0;
    // The loop ends because removeOrder() takes one record off the local list per call, even when
    // the mark it writes is 0.
    while (headerCount() > 0) {
        EXPECT_TRUE(m_view.buttons().remove);
        m_view.removeOrder();
        ++removed;
    }
    EXPECT_EQ(removed, shown);
    EXPECT_FALSE(m_view.buttons().remove);
    EXPECT_FALSE(m_view.removeOrder()); // nothing left: nothing happens
    // For load 0 the mark is 0 * 2000 = 0, the same value as an open order has. The host therefore
    // still counts it as open, and the refresh below lists it again.
    EXPECT_EQ(hostCount("HFDLDT='12/14/2026' AND HFSIWT=0"), 1);

    m_view.refresh([](const std::string&) {});
    EXPECT_EQ(headerCount(), 1);
    EXPECT_DOUBLE_EQ(field("HFLDSZ"), 0.0);
    EXPECT_TRUE(m_view.buttons().remove);
}

TEST_F(OpenOrdersViewTest, InterfacemarkWritesPoundsWhenTheCopyHoldsPounds)
{
    // With LoadLbs=1 the factor is 1 instead of 2000, so the load goes to the host unchanged.
    // Multiplying here would make it 2000 times too large.
    start("DftLoc=12\r\nLoadLbs=1\r\n");
    ASSERT_EQ(m_connection.WeightFactor(), 1);
    auto& headers = m_connection.FeedHdrData;
    const auto cno = static_cast<long long>(field("HFCNO"));
    const auto inv = static_cast<long long>(field("HFINV"));
    const double pounds = field("HFLDSZ");
    // Marks the current header record, the first one after start().
    mixorder::Interfacemark(m_connection);
    EXPECT_DOUBLE_EQ(m_host.scalar("SELECT HFSIWT FROM UFHFTRN WHERE HFCNO=" + std::to_string(cno) +
                                   " AND HFINV=" + std::to_string(inv)),
                     pounds);
    EXPECT_EQ(headers.recordCount(), headerCount()); // the copy itself is not changed
}

TEST_F(OpenOrdersViewTest, InterfacemarkIgnoresHostErrors)
{
    start();
    // Dropped after the connection is made, so the lists are already filled and only the marking
    // statement fails.
    m_host.execute("DROP TABLE UFHFTRN");
    EXPECT_NO_THROW(mixorder::Interfacemark(m_connection));
    const int before = headerCount();
    const auto inv = static_cast<long long>(field("HFINV"));
    // The order leaves the local list even though the host refused the mark. No prompt appears;
    // the failure is reported only through the returned marked flag and the status text made from
    // it.
    const auto removed = m_view.removeOrder();
    EXPECT_EQ(headerCount(), before - 1);
    EXPECT_TRUE(m_prompts.shown().empty());
    // The status bar says that the order is not marked.
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->marked);
    EXPECT_EQ(mixorder::removedOrderStatus(*removed),
              "Order " + std::to_string(inv) +
                  " could not be marked on the host; it is offered again after the "
                  "next Refresh");
}

TEST_F(OpenOrdersViewTest, RemoveLineIsLocalUntilTheNextConnection)
{
    start();
    const int lines = lineCount();
    // Row 1 must exist for the move below, and a line must remain after the removal.
    ASSERT_GT(lines, 1);
    m_connection.FeedDtlData.moveTo(1);
    m_view.removeLine();
    EXPECT_EQ(lineCount(), lines - 1);
    // Going to the next order and back filters the lines again. The removed line stays away, so it
    // is gone from the local copy and not merely hidden.
    m_connection.FeedHdrData.next();
    m_connection.FeedHdrData.first();
    EXPECT_EQ(lineCount(), lines - 1);
    m_view.refresh([](const std::string&) {});
    EXPECT_EQ(lineCount(), lines);
}

// One text of the entry field with the number it gives and the text that remains when the field is
// left.
struct BatchSizeCase
{
    const char* text;
    int batchSize;
    const char* left;
};

class BatchSizeField : public OpenOrdersViewTest, public ::testing::WithParamInterface<BatchSizeCase>
{};

TEST_P(BatchSizeField, ChangeSetsTheBatchSizeAndLeavingTrims)
{
    const auto& c = GetParam();
    // 77 is a start value that no case expects, so a result of 0 shows that the change was really
    // stored.
    m_state.setDefaultBatchSize(77);
    m_view.batchSizeChanged(c.text);
    EXPECT_EQ(m_state.DefaultBatchSize(), c.batchSize);
    // While typing, the text keeps its blanks; trimming waits until the field is left.
    EXPECT_EQ(m_view.batchSizeText(), c.text);
    EXPECT_EQ(m_view.batchSizeLeft(c.text), c.left);
    // Leaving the field changes the text only, not the number stored before.
    EXPECT_EQ(m_state.DefaultBatchSize(), c.batchSize);
}

// Outer blanks are ignored, so "  400 " gives 400. An inner blank makes the number invalid: "40
// 00" gives 0 rather than 40 or 4000, and its text is kept. "0x10" also gives 0, since hexadecimal
// is not accepted.
INSTANTIATE_TEST_SUITE_P(Texts, BatchSizeField,
                         ::testing::Values(BatchSizeCase{"4000", 4000, "4000"}, BatchSizeCase{"  400 ", 400, "400"},
                                           BatchSizeCase{"99999", 99999, "99999"}, BatchSizeCase{"", 0, ""},
                                           BatchSizeCase{"     ", 0, ""}, BatchSizeCase{"40 00", 0, "40 00"},
                                           BatchSizeCase{"0x10", 0, "0x10"}));

TEST_F(OpenOrdersViewTest, BatchSizeStartsFromTheSettingAndIsWrittenBack)
{
    start("BatchSize=4000\r\n");
    EXPECT_EQ(m_view.batchSizeText(), "4000");
    EXPECT_EQ(m_state.DefaultBatchSize(), 4000);
    m_view.batchSizeChanged("");
    m_state.writeOnDestroy();
    // An emptied field is saved as "0"; the default "x" would show that the key is missing.
    EXPECT_EQ(common::IniFile(m_host.ini()).readString("REPETE", "BatchSize", "x"), "0");
}

TEST_F(OpenOrdersViewTest, ExportFollowsTheSelectionList)
{
    bool holdsOrder = false;
    OpenOrdersView::Hooks hooks;
    // Captured by reference, so the later assignment to holdsOrder is seen by the hook. The button
    // follows only when viewChange() asks again.
    hooks.selectionHoldsOrder = [&] { return holdsOrder; };
    m_view.setHooks(hooks);
    start();
    EXPECT_FALSE(m_view.buttons().exportOrders);
    holdsOrder = true;
    m_view.viewChange();
    EXPECT_TRUE(m_view.buttons().exportOrders);
}

TEST_F(OpenOrdersViewTest, RefreshRunsItsStepsInOrderAndKeepsDateAndLocationPosition)
{
    std::vector<std::string> steps;
    OpenOrdersView::Hooks hooks;
    hooks.selectionHoldsOrder = [] { return false; };
    hooks.restorePreviousExport = [&] { steps.push_back("restore"); };
    // Records the index at the moment of the call, which shows when the position is restored
    // relative to the other steps.
    hooks.removeAll = [&] { steps.push_back("removeAll " + std::to_string(m_view.locationIndex())); };
    hooks.resetFormulaList = [&] { steps.push_back("formulas"); };
    // Records the filter text, proving that location and date are in force again before the data
    // is read back.
    hooks.readBackAppendData = [&] { steps.push_back("readBack " + m_connection.FeedHdrData.filter()); };
    m_view.setHooks(hooks);
    start();
    // Drops what start() may have recorded, leaving only the steps of the refresh.
    steps.clear();

    selectLocation("1");
    m_view.setDeliveryDate(kDemoToday);
    m_view.viewChange();
    // Marks the orders of location 1 for that day behind the view's back. The refresh has to pick
    // this up, which is why the list is empty at the end.
    m_host.execute("UPDATE UFHFTRN SET HFSIWT=5 WHERE HFMXLC=1 AND HFDLDT='12/14/2026'");
    std::vector<std::string> status;
    m_view.refresh([&](const std::string& text) { status.push_back(text); });

    // newconnect selects the default location of the start (12); Refresh goes back to the position.
    EXPECT_EQ(steps, (std::vector<std::string>{"restore", "removeAll 2", "formulas",
                                               "readBack HFMXLC=1 and HFDLDT='12/14/2026' and HFSIWT=0"}));
    EXPECT_EQ(m_view.locationIndex(), 0);
    EXPECT_EQ(m_view.deliveryDate(), kDemoToday);
    EXPECT_EQ(status.front(), "Opening constants file...");
    EXPECT_EQ(headerCount(), 0);
    EXPECT_FALSE(m_view.buttons().remove);
    // The temporary return to location 12 during the refresh must not remain in the file.
    EXPECT_EQ(dftLocKey(), 1);
}

TEST_F(OpenOrdersViewTest, RefreshAfterAFailedConnectionLeavesEmptyLists)
{
    start();
    // Changed after m_connection was constructed, so the refresh has to use the current settings
    // instead of those from the first connection.
    m_hostSettings.dataLibrary = "NOSUCHLIB";
    m_view.refresh([](const std::string&) {});
    EXPECT_FALSE(m_prompts.shown().empty());
    // The lists filled by the first connection must not stay visible after the failure, and the
    // buttons that act on them go off with them.
    EXPECT_EQ(headerCount(), 0);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_FALSE(m_view.buttons().remove);
    EXPECT_FALSE(m_view.buttons().selectAll);
}

} // namespace
