/*
 * Tests an in-memory record set that is filled from a cursor and then sorted, filtered, searched,
 * walked and edited locally. Most tests open it with the sample orders or lines through openWith,
 * act on it, and compare the visible rows, the current record and the number of change
 * notifications with expected values. The later tests generate random records and compare the set
 * with a second copy that has no index, or with a plain model. Index, filter and notification
 * handler are set independently of opening, so several tests depend on which is set first.
 */
#include "mixorder/core/clientdataset.h"
#include "mixorder/core/filterexpression.h"

#include "common/core/regional.h"
#include "tests/mixorder/vectorcursor.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace mixorder {
namespace {

using fixtures::lineColumns;
using fixtures::orderColumns;
using fixtures::Row;
using fixtures::sampleLines;
using fixtures::sampleOrders;
using fixtures::VectorCursor;
using fixtures::ymd;

// Field names are separated by semicolons and listed in sort priority. A search key may give just
// the leading ones, so {7, 45678} is enough to reach a record in this four-field index.
constexpr const char* kOrderIndex = "HFCNO;HFINV;HFLC;HFDATE";
constexpr const char* kLineIndex = "DFCNO;DFINV;DFLC;DFDATE;DFSEQ";

// The cursor lives only until this function returns, yet the tests read records long afterwards,
// so open must take in every row before it returns.
void openWith(ClientDataSet& data, std::vector<host::ColumnInfo> columns, std::vector<Row> rows)
{
    VectorCursor cursor(std::move(columns), std::move(rows));
    data.open(cursor);
}

// Reads the visible rows by position through a const reference, so the current record stays where
// it is and no notification is caused. The result reflects both the index order and the active
// filter.
std::vector<std::string> column(const ClientDataSet& data, const char* name)
{
    std::vector<std::string> texts;
    const int field = data.fieldIndex(name);
    for (int row = 0; row < data.visibleCount(); ++row) {
        texts.push_back(data.displayText(row, field));
    }
    return texts;
}

std::int64_t currentInvoice(const ClientDataSet& orders)
{
    return orders.fieldByName("HFINV").asInteger();
}

// The framework builds a new fixture for each test, so edits and deletions in one test do not
// reach the next.
class OrdersTest : public ::testing::Test
{
protected:
    // The index is named while the set is still closed and takes effect at opening. The handler is
    // installed after opening, because opening itself notifies once and would otherwise be counted
    // in m_changes.
    void SetUp() override
    {
        m_orders.setIndexFieldNames(kOrderIndex);
        openWith(m_orders, orderColumns(), sampleOrders());
        m_orders.setCurrentChanged([this] { ++m_changes; });
    }

    testsupport::RegionalGuard m_regional;
    ClientDataSet m_orders;
    int m_changes = 0;
};

TEST_F(OrdersTest, PresentsRecordsInIndexOrderAndFindsFieldsWithoutRegardToCase)
{
    EXPECT_TRUE(m_orders.isOpen());
    EXPECT_EQ(m_orders.recordCount(), 7);
    // HFCNO sorts first and HFINV second: 45601 and 45679 share HFCNO 3, the next three share 7,
    // then come 9 and 11. That is why 45600 stands near the end.
    EXPECT_EQ(column(m_orders, "HFINV"),
              (std::vector<std::string>{"45601", "45679", "45602", "45678", "45680", "45600", "45603"}));
    EXPECT_EQ(m_orders.fieldIndex("hfcsnm"), 2);
    EXPECT_EQ(m_orders.fieldIndex("NOSUCH"), -1);
    EXPECT_EQ(m_orders.fieldByName("HfFeDn").name(), "HFFEDN");
    try {
        m_orders.fieldByName("HFNOPE");
        ADD_FAILURE();
    } catch (const DataSetError& error) {
        EXPECT_STREQ(error.what(), "Field HFNOPE is not a field of the data set.");
    }
}

TEST_F(OrdersTest, EqualKeysKeepQueryOrderAndNoIndexMeansQueryOrder)
{
    // With HFCNO alone, 45679 and 45601 have equal keys and stay as the query delivered them, so
    // the sort has to be stable.
    m_orders.setIndexFieldNames("hfcno");
    EXPECT_EQ(column(m_orders, "HFINV"),
              (std::vector<std::string>{"45679", "45601", "45678", "45680", "45602", "45600", "45603"}));
    m_orders.setIndexFieldNames("");
    EXPECT_EQ(column(m_orders, "HFINV"),
              (std::vector<std::string>{"45678", "45679", "45680", "45600", "45601", "45602", "45603"}));
    // The name list is rejected as a whole: HFCNO exists, but HFBAD does not, and the index in
    // force before the call remains.
    EXPECT_THROW(m_orders.setIndexFieldNames("HFCNO;HFBAD"), DataSetError);
    EXPECT_EQ(m_orders.indexFieldNames(), "");
}

TEST_F(OrdersTest, ReadsFieldsOfTheCurrentRecord)
{
    ASSERT_TRUE(m_orders.findKey({std::int64_t{7}, std::int64_t{45678}}));
    // Fixed-length text comes back padded to the column width, here 20 characters, so comparisons
    // must include the blanks.
    EXPECT_EQ(m_orders.fieldByName("HFFEDN").asString(), "BROILER 1           ");
    EXPECT_EQ(m_orders.fieldByName("HFCSNM").asString().size(), 30u);
    EXPECT_EQ(m_orders.fieldByName("HFINV").asString(), "45678");
    EXPECT_EQ(m_orders.fieldByName("HFLDSZ").asString(), "6");
    EXPECT_EQ(m_orders.fieldByName("HFDATE").asString(), "05/30/2019");
    EXPECT_EQ(m_orders.fieldByName("HFTIME").asString(), "13:45:07");
    EXPECT_EQ(m_orders.fieldByName("HFDATE").asDate(), ymd(2019, 5, 30));
    EXPECT_EQ(m_orders.fieldByName("HFTIME").asTime(), (common::TimeOfDay{13, 45, 7}));
    EXPECT_DOUBLE_EQ(m_orders.fieldByName("HFLDSZ").asFloat(), 6.0);
    EXPECT_EQ(m_orders.fieldByName("HFLC").value(), host::Value{std::int64_t{12}});
    EXPECT_EQ(m_orders.fieldByName("HFFEDN").value(), host::Value{std::string("BROILER 1           ")});
    // A date is not converted to a number; asking for it is an error and not a zero. A field
    // position beyond the columns is an error as well.
    EXPECT_THROW(m_orders.asInteger(m_orders.fieldIndex("HFDATE")), DataSetError);
    EXPECT_THROW(m_orders.asString(99), DataSetError);

    ASSERT_TRUE(m_orders.findKey({std::int64_t{3}, std::int64_t{45679}}));
    EXPECT_EQ(m_orders.fieldByName("HFLDSZ").asString(), "4.5");
    // The set stays open while the settings change, and the same field then reads 4,5 where it
    // read 4.5. Text is therefore formed at each read and must not be stored at opening.
    common::RegionalSettings settings;
    settings.decimalSeparator = ',';
    settings.dateSeparator = '.';
    common::setRegional(settings);
    EXPECT_EQ(m_orders.fieldByName("HFLDSZ").asString(), "4,5");
    EXPECT_EQ(m_orders.fieldByName("HFDLDT").asString(), "05.31.2019");
}

TEST_F(OrdersTest, NavigatesWithBofAndEof)
{
    EXPECT_TRUE(m_orders.bof());
    EXPECT_FALSE(m_orders.eof());
    EXPECT_EQ(m_orders.recNo(), 0);
    std::vector<std::int64_t> walked;
    // The seventh next() finds no further record: it sets eof but leaves recNo at 6. The loop ends
    // there with the last record still current and readable.
    while (!m_orders.eof()) {
        walked.push_back(currentInvoice(m_orders));
        m_orders.next();
    }
    EXPECT_EQ(walked.size(), 7u);
    EXPECT_EQ(m_orders.recNo(), 6);
    EXPECT_EQ(currentInvoice(m_orders), 45603);
    EXPECT_FALSE(m_orders.bof());

    m_orders.first();
    // bof is reported once prior() is tried on the first record, and the position does not go
    // below 0.
    m_orders.prior();
    EXPECT_TRUE(m_orders.bof());
    EXPECT_EQ(m_orders.recNo(), 0);
    // last() sets eof at once, without a further next().
    m_orders.last();
    EXPECT_TRUE(m_orders.eof());
    EXPECT_EQ(currentInvoice(m_orders), 45603);
    // Stepping back from eof really moves: from row 6 to row 5, which is 45600, and eof is
    // cleared.
    m_orders.prior();
    EXPECT_FALSE(m_orders.eof());
    EXPECT_EQ(currentInvoice(m_orders), 45600);
    m_orders.moveTo(2);
    EXPECT_EQ(currentInvoice(m_orders), 45602);
    // Valid rows are 0 to 6. A row outside them throws and leaves the position as it was.
    EXPECT_THROW(m_orders.moveTo(7), DataSetError);
    EXPECT_EQ(m_orders.recNo(), 2);
}

TEST(DataSetEdges, EmptyAndSingleRecord)
{
    ClientDataSet data;
    // Moving in a set that was never opened is an error, whereas moving in an open but empty one
    // does nothing.
    EXPECT_THROW(data.first(), DataSetError);
    EXPECT_TRUE(data.isEmpty());
    openWith(data, orderColumns(), {});
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(data.bof());
    EXPECT_TRUE(data.eof());
    // Without a current record the position is -1, and bof and eof are both true.
    EXPECT_EQ(data.recNo(), -1);
    data.next();
    data.prior();
    data.last();
    EXPECT_TRUE(data.bof() && data.eof());
    EXPECT_THROW(data.asString(0), DataSetError);
    EXPECT_THROW(data.deleteRecord(), DataSetError);
    EXPECT_THROW(data.findKey({std::int64_t{1}}), DataSetError) << "no index to search";

    // Opening again without closing first replaces the contents. With a single record bof is true
    // and eof is still false, so a loop that runs until eof visits it once.
    openWith(data, orderColumns(), {sampleOrders().front()});
    EXPECT_TRUE(data.bof());
    EXPECT_FALSE(data.eof());
    // next() has nowhere to go, so only the flag changes: eof becomes true while recNo stays 0.
    data.next();
    EXPECT_TRUE(data.eof());
    EXPECT_EQ(data.recNo(), 0);
    data.prior();
    EXPECT_TRUE(data.bof());
    EXPECT_EQ(data.fieldByName("HFINV").asInteger(), 45678);
}

TEST_F(OrdersTest, FindKeyAmongTheFilteredRecords)
{
    EXPECT_TRUE(m_orders.findKey({std::int64_t{7}, std::int64_t{45680}, std::int64_t{12}, ymd(2019, 5, 30)}));
    EXPECT_EQ(currentInvoice(m_orders), 45680);
    // Keys as the read-back forms them: from text, dates as mm/dd/yyyy.
    EXPECT_TRUE(
        m_orders.findKey({std::string("9"), std::string("45600"), std::string("10"), std::string("05/01/2019")}));
    EXPECT_EQ(currentInvoice(m_orders), 45600);
    // A partial key matches on the leading fields and lands on the first such record in index
    // order. Of 45602, 45678 and 45680 with HFCNO 7, that is 45602.
    EXPECT_TRUE(m_orders.findKey({std::int64_t{7}}));
    EXPECT_EQ(currentInvoice(m_orders), 45602);

    // Only the date differs from an existing record. A complete key needs an exact match, and a
    // miss returns false.
    EXPECT_FALSE(m_orders.findKey({std::int64_t{7}, std::int64_t{45680}, std::int64_t{12}, ymd(2019, 5, 31)}));
    EXPECT_EQ(currentInvoice(m_orders), 45602) << "a failed search leaves the cursor";

    // 45600 was found a moment ago but does not pass this filter, so the search must no longer
    // reach it.
    m_orders.setFilter("HFSIWT=0");
    m_orders.setFiltered(true);
    EXPECT_FALSE(m_orders.findKey({std::int64_t{9}, std::int64_t{45600}}));
    // A key value that cannot be converted to the field's type throws, which keeps it distinct
    // from a key that is merely absent. 31/05/2019 fails because it is read month first.
    EXPECT_THROW(m_orders.findKey({std::string("x9")}), DataSetError);
    EXPECT_THROW(m_orders.findKey({std::int64_t{7}, std::int64_t{45680}, std::int64_t{12}, std::string("31/05/2019")}),
                 DataSetError);
    EXPECT_THROW(m_orders.findKey({}), DataSetError);
}

TEST(DataSetKeys, FindKeyOnTextIgnoresTrailingBlanks)
{
    ClientDataSet rations;
    rations.setIndexFieldNames("FETYPE");
    openWith(rations, {fixtures::charColumn("FETYPE", 20), fixtures::charColumn("FEDESC", 30)},
             {{std::string("LAYER 2"), std::string("Layer")}, {std::string("BROILER 1"), std::string("Broiler")}});
    // The key may be given with or without its padding, and both forms find their record. A
    // shorter word such as LAYER is no match for LAYER 2, since only blanks are ignored.
    EXPECT_TRUE(rations.findKey({std::string("BROILER 1           ")}));
    // Field 1 of the record just found: 7 letters and 23 blanks fill the 30 characters of the
    // column.
    EXPECT_EQ(rations.asString(1), "Broiler" + std::string(23, ' '));
    EXPECT_TRUE(rations.findKey({std::string("LAYER 2")}));
    EXPECT_FALSE(rations.findKey({std::string("LAYER")}));
    rations.setFilter("FETYPE='BROILER 1           '");
    rations.setFiltered(true);
    EXPECT_EQ(rations.recordCount(), 1);
}

TEST_F(OrdersTest, LocalEditTakesTheOrderOutOfAFilteredView)
{
    // Four orders pass, in the order 45601, 45679, 45602, 45678, and the test edits the third.
    m_orders.setFilter("HFMXLC=12 and HFSIWT=0");
    m_orders.setFiltered(true);
    ASSERT_TRUE(m_orders.findKey({std::int64_t{7}, std::int64_t{45602}}));
    m_changes = 0;
    // The edit makes the record fail the filter, so it leaves the view at once. Its successor
    // takes over the position, and that counts as one change of the current record.
    m_orders.setFieldValue(m_orders.fieldIndex("HFSIWT"), std::int64_t{1});
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(currentInvoice(m_orders), 45678) << "the next visible order becomes current";
    EXPECT_EQ(column(m_orders, "HFINV"), (std::vector<std::string>{"45601", "45679", "45678"}));

    // An edit that keeps the order in view does not change the current record.
    m_orders.setFieldValue(m_orders.fieldIndex("HFCSNM"), std::string("NEW NAME"));
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_orders.fieldByName("HFCSNM").asString(), "NEW NAME" + std::string(22, ' '));
    // Values that do not suit the field type are refused: a word for a number, a number for a
    // date. So is a field position of -1, which is what fieldIndex returns for an unknown name.
    EXPECT_THROW(m_orders.setFieldValue(m_orders.fieldIndex("HFSIWT"), std::string("lots")), DataSetError);
    EXPECT_THROW(m_orders.setFieldValue(m_orders.fieldIndex("HFDATE"), std::int64_t{3}), DataSetError);
    EXPECT_THROW(m_orders.setFieldValue(-1, std::int64_t{3}), DataSetError);

    // Changing a key field moves the record to its new index position.
    m_orders.setFieldValue(m_orders.fieldIndex("HFCNO"), std::int64_t{1});
    EXPECT_EQ(m_orders.recNo(), 0);
    EXPECT_EQ(currentInvoice(m_orders), 45678);
    EXPECT_TRUE(m_orders.findKey({std::int64_t{1}, std::int64_t{45678}}));
}

TEST_F(OrdersTest, RemovingTheLastVisibleOrdersEmptiesTheView)
{
    m_orders.setFilter("HFCNO=3 and HFSIWT=0");
    m_orders.setFiltered(true);
    // The view holds 45601 and 45679. Deleting the second leaves no successor, so the position
    // falls back to the record before it.
    m_orders.last();
    m_changes = 0;
    m_orders.deleteRecord();
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(currentInvoice(m_orders), 45601) << "the new last record becomes current";
    // The field also accepts a floating-point value. The edit hides the only visible order, and
    // losing the current record altogether is notified too.
    m_orders.setFieldValue(m_orders.fieldIndex("HFSIWT"), 1.0);
    EXPECT_EQ(m_changes, 2);
    EXPECT_TRUE(m_orders.isEmpty());
    EXPECT_TRUE(m_orders.eof() && m_orders.bof());
    EXPECT_EQ(m_orders.recNo(), -1);

    m_orders.setFiltered(false);
    EXPECT_EQ(m_orders.recordCount(), 6) << "the deleted order is gone, the edited one is still there";
}

TEST_F(OrdersTest, DeleteInTheMiddleMovesToTheNextRecord)
{
    // Row 3 is 45678. After the deletion 45680 moves up into the same row and becomes current.
    m_orders.moveTo(3);
    m_orders.deleteRecord();
    EXPECT_EQ(currentInvoice(m_orders), 45680);
    EXPECT_EQ(m_orders.recordCount(), 6);
}

TEST_F(OrdersTest, InsertPlacesTheRecordAtItsIndexPosition)
{
    Row row = fixtures::orderRow(45650, 7, "NEW", "LAYER 2", ymd(2019, 5, 31), 2.0, 12, ymd(2019, 5, 30), 12);
    m_changes = 0;
    // The inserted record becomes current. Its key 7, 45650 falls between 45602 at row 2 and
    // 45678, so it takes row 3.
    m_orders.insertRecord(row);
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(currentInvoice(m_orders), 45650);
    EXPECT_EQ(m_orders.recNo(), 3);
    EXPECT_EQ(m_orders.recordCount(), 8);

    m_orders.setFilter("HFMXLC=14");
    m_orders.setFiltered(true);
    // The record is stored but hidden, and the current record stays on 45680 because a hidden one
    // cannot be current.
    m_orders.insertRecord(fixtures::orderRow(1, 1, "A", "B", ymd(2019, 1, 1), 1.0, 1, ymd(2019, 1, 1), 12));
    EXPECT_EQ(m_orders.recordCount(), 2) << "a record the filter rejects does not show";
    EXPECT_EQ(currentInvoice(m_orders), 45680);
    EXPECT_THROW(m_orders.insertRecord(Row(20, std::int64_t{1})), DataSetError);

    // A row may be shorter than the column list. The fields left out are null, which reads as
    // empty text or as 0, so isNull is needed to tell null from a real zero.
    m_orders.insertRecord({std::int64_t{2}, std::int64_t{2}});
    m_orders.setFiltered(false);
    ASSERT_TRUE(m_orders.findKey({std::int64_t{2}, std::int64_t{2}}));
    EXPECT_TRUE(m_orders.isNull(m_orders.fieldIndex("HFMXLC")));
    EXPECT_EQ(m_orders.asString(m_orders.fieldIndex("HFMXLC")), "");
    EXPECT_EQ(m_orders.asInteger(m_orders.fieldIndex("HFMXLC")), 0);
}

TEST_F(OrdersTest, ReopenReadsRowsAgainAndKeepsTheFilter)
{
    m_orders.setFilter("HFSIWT=0 and HFMXLC=12");
    m_orders.setFiltered(true);
    // Removes 45601, the first visible order, from the local copy only. It is back in the list
    // after the reopening below.
    m_orders.deleteRecord();
    m_orders.close();
    EXPECT_FALSE(m_orders.isOpen());
    EXPECT_EQ(m_orders.recordCount(), 0);
    EXPECT_THROW(m_orders.fieldByName("HFINV"), DataSetError);

    // Reset because the reopening itself is expected to notify exactly once.
    m_changes = 0;
    openWith(m_orders, orderColumns(), sampleOrders());
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_orders.filter(), "HFSIWT=0 and HFMXLC=12");
    EXPECT_TRUE(m_orders.filtered());
    EXPECT_EQ(column(m_orders, "HFINV"), (std::vector<std::string>{"45601", "45679", "45602", "45678"}));
    EXPECT_TRUE(m_orders.bof());

    // A filter set while closed is checked now for syntax and at the next opening for its fields.
    m_orders.close();
    EXPECT_THROW(m_orders.setFilter("HFSIWT="), FilterError);
    m_orders.setFilter("HFGONE=1");
    // HFGONE=1 has valid syntax, so it was accepted while closed. Its field can be looked up only
    // when the columns are known, and the failure leaves the set closed, not half open.
    EXPECT_THROW(openWith(m_orders, orderColumns(), sampleOrders()), FilterError);
    EXPECT_FALSE(m_orders.isOpen());
    m_orders.setFilter("HFCNO=11");
    openWith(m_orders, orderColumns(), sampleOrders());
    EXPECT_EQ(column(m_orders, "HFINV"), (std::vector<std::string>{"45603"}));

    // While open, a filter that cannot be read or bound leaves the current one at work; filters set
    // one after the other each apply in full.
    EXPECT_THROW(m_orders.setFilter("HFCNO=3 and"), FilterError);
    EXPECT_THROW(m_orders.setFilter("HFGONE=1"), FilterError);
    EXPECT_EQ(m_orders.filter(), "HFCNO=11");
    EXPECT_EQ(column(m_orders, "HFINV"), (std::vector<std::string>{"45603"}));
    // Alternates between a filter with one match and one with four. Each must start again from all
    // records: if it narrowed the previous result, the wider filter would find nothing after
    // HFCNO=11.
    for (int round = 0; round < 3; ++round) {
        m_orders.setFilter("HFSIWT=0 and HFMXLC=12");
        EXPECT_EQ(column(m_orders, "HFINV"), (std::vector<std::string>{"45601", "45679", "45602", "45678"}));
        m_orders.setFilter("HFCNO=11");
        EXPECT_EQ(m_orders.filter(), "HFCNO=11");
        EXPECT_EQ(column(m_orders, "HFINV"), (std::vector<std::string>{"45603"}));
    }
}

TEST_F(OrdersTest, NotifiesExactlyWhenTheCurrentRecordChanges)
{
    struct Step
    {
        const char* what;
        std::function<void(ClientDataSet&)> run;
        int notifications;
    };
    // The steps share one data set and each starts where the one before left it, so their order
    // matters. For example, next goes from row 0 to row 1, which makes moveTo(1) a move to the
    // same record.
    const std::vector<Step> steps = {
        {"first on first", [](ClientDataSet& d) { d.first(); }, 0},
        {"prior on first", [](ClientDataSet& d) { d.prior(); }, 0},
        {"next", [](ClientDataSet& d) { d.next(); }, 1},
        {"moveTo same", [](ClientDataSet& d) { d.moveTo(1); }, 0},
        {"last", [](ClientDataSet& d) { d.last(); }, 1},
        {"next at eof", [](ClientDataSet& d) { d.next(); }, 0},
        {"findKey elsewhere", [](ClientDataSet& d) { d.findKey({std::int64_t{3}}); }, 1},
        {"findKey missing", [](ClientDataSet& d) { d.findKey({std::int64_t{4}}); }, 0},
        {"index change", [](ClientDataSet& d) { d.setIndexFieldNames("HFINV"); }, 0},
        {"filter text while unfiltered", [](ClientDataSet& d) { d.setFilter("HFCNO=7"); }, 0},
        {"filter on", [](ClientDataSet& d) { d.setFiltered(true); }, 1},
        {"filter on again", [](ClientDataSet& d) { d.setFiltered(true); }, 0},
        {"new filter text", [](ClientDataSet& d) { d.setFilter("HFCNO=3"); }, 1},
        {"filter off", [](ClientDataSet& d) { d.setFiltered(false); }, 1},
        {"delete", [](ClientDataSet& d) { d.deleteRecord(); }, 1},
        {"close", [](ClientDataSet& d) { d.close(); }, 0},
    };
    for (const Step& step : steps) {
        // The count is cleared for each step, so a wrong number points to the step named in the
        // message.
        m_changes = 0;
        step.run(m_orders);
        EXPECT_EQ(m_changes, step.notifications) << step.what;
    }
}

// The view's line filter hangs on the header copy's notification and filters another copy.
TEST(DataSetNotification, LineFilterFollowsTheCurrentOrder)
{
    ClientDataSet orders;
    ClientDataSet lines;
    lines.setIndexFieldNames(kLineIndex);
    orders.setIndexFieldNames(kOrderIndex);
    std::vector<std::string> filters;
    orders.setCurrentChanged([&] {
        // With no current order there is no key to filter by. This text matches none of the sample
        // lines, so the line view becomes empty and does not keep showing the previous order's
        // lines.
        std::string filter = "DFTRAN=0 and DFCNO=0";
        if (!orders.isEmpty()) {
            filter = "DFTRAN=0 and DFCNO=" + orders.fieldByName("HFCNO").asString() +
                     " and DFINV=" + orders.fieldByName("HFINV").asString() + " and DFDATE='" +
                     orders.fieldByName("HFDATE").asString() + "'";
        }
        // While the filter is switched off, a new text is only stored. It takes effect with the
        // last of the three calls.
        lines.setFiltered(false);
        lines.setFilter(filter);
        lines.setFiltered(true);
        filters.push_back(filter);
    });
    // The handler runs during this opening, when the lines are still closed. Their filter is kept
    // and applied when they open on the next line, so the first order's filter is already at work.
    openWith(orders, orderColumns(), sampleOrders());
    openWith(lines, lineColumns(), sampleLines());
    EXPECT_EQ(filters.back(), "DFTRAN=0 and DFCNO=3 and DFINV=45601 and DFDATE='05/29/2019'");
    EXPECT_TRUE(lines.isEmpty());

    ASSERT_TRUE(orders.findKey({std::int64_t{7}, std::int64_t{45678}}));
    EXPECT_EQ(column(lines, "DFRITM"),
              (std::vector<std::string>{"CORN           ", "PREMIX         ", "DRUG-A         ", "OTHERLOC       "}));
    // The parentheses keep the two DFCODE choices together as one condition added to the order's
    // key. Of the four lines, those with DFSEQ 2 and 3 remain.
    lines.setFilter(filters.back() + " and (DFCODE='MI' or DFCODE='D')");
    EXPECT_EQ(column(lines, "DFSEQ"), (std::vector<std::string>{"2", "3"}));
    lines.setFilter(filters.back() + " and DFCODE='MI'");
    EXPECT_EQ(column(lines, "DFSEQ"), (std::vector<std::string>{"2"}));

    // No order has HFCNO 99, so the view empties. That also notifies, and the handler takes its
    // branch for an empty set.
    orders.setFilter("HFCNO=99");
    orders.setFiltered(true);
    EXPECT_EQ(filters.back(), "DFTRAN=0 and DFCNO=0");
    EXPECT_TRUE(lines.isEmpty());
}

TEST(DataSetNotification, HandlerThatMovesItsOwnDataSetDoesNotNest)
{
    ClientDataSet data;
    int depth = 0;
    int maxDepth = 0;
    int calls = 0;
    // Opening makes the first call at row 0, and the handler moves to row 1 from inside it. That
    // change is reported by a second call after the first has returned; at row 1 the handler does
    // not move again, giving two calls and a depth of 1.
    data.setCurrentChanged([&] {
        ++depth;
        ++calls;
        maxDepth = std::max(maxDepth, depth);
        if (data.recNo() == 0) {
            data.next(); // skips the first record once
        }
        --depth;
    });
    openWith(data, orderColumns(), sampleOrders());
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(data.recNo(), 1);
}

// Random lines with few distinct keys, so that ranges hold several records.
std::vector<Row> generatedLines(int count, unsigned seed)
{
    // The seed makes runs repeatable with one toolchain, but the distribution and the order in
    // which arguments are evaluated may differ between toolchains. Tests should therefore compare
    // results with each other and not rely on particular generated values.
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Row> rows;
    const char* codes[] = {"", "MI", "D", "X"};
    for (int i = 0; i < count; ++i) {
        Row row = fixtures::lineRow(pick(1, 6), pick(100, 110), pick(1, 3), ymd(2019, 5, pick(28, 31)), pick(1, 5),
                                    "ITEM" + std::to_string(pick(1, 30)), codes[pick(0, 3)], pick(0, 40) * 0.5,
                                    pick(0, 4) == 0 ? 1 : 0);
        // A text unique to each row, since rows with few distinct keys could otherwise not be told
        // apart.
        row[16] = "ID" + std::to_string(i);
        // About one row in 31 gets a null in one of its first five fields, so that missing values
        // take part in the comparison too.
        if (pick(0, 30) == 0) {
            row[static_cast<std::size_t>(pick(0, 4))] = std::monostate{};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(DataSetIndexRange, GivesTheSameRecordsAsAScan)
{
    // Both sets hold the same rows. Only one has an index, so a search by key range can be checked
    // against a set that has no index to use.
    const std::vector<Row> rows = generatedLines(3000, 17);
    ClientDataSet indexed;
    ClientDataSet scanned;
    indexed.setIndexFieldNames(kLineIndex);
    openWith(indexed, lineColumns(), rows);
    openWith(scanned, lineColumns(), rows);
    indexed.setFiltered(true);
    scanned.setFiltered(true);

    // The conditions vary in how well they fit the index: leading key fields alone or in another
    // order, numbers written as decimals or as text, 104.5, which no whole number equals, and
    // forms such as an or, a missing DFCNO or a comparison with >.
    std::vector<std::string> filters = {
        "DFCNO=3",
        "DFCNO=3 and DFINV=104",
        "DFTRAN=0 and DFCNO=3 and DFINV=104 and DFDATE='05/30/2019'",
        "DFCNO=2 and DFINV=101 and DFLC=2 and DFDATE='05/29/2019' and DFSEQ=4",
        "DFINV=104 and DFCNO=3 and (DFCODE='MI' or DFCODE='D')",
        "DFCNO=3 and DFINV=104.5",
        "DFCNO=3.0 and DFINV='104'",
        "DFCNO=9",
        "DFCNO=3 or DFINV=104",
        "DFINV=104 and DFLC=2",
        "(DFCNO=5 and DFINV=100) and DFTRAN=0",
        "DFCNO=4 and DFINV>105",
    };
    for (int cno = 1; cno <= 6; ++cno) {
        // Takes 100, 103, 106 and 109 for each of the six DFCNO values, which adds 24 filters to
        // the 12 above.
        for (int inv = 100; inv <= 110; inv += 3) {
            filters.push_back("DFTRAN=0 and DFCNO=" + std::to_string(cno) + " and DFINV=" + std::to_string(inv) +
                              " and DFDATE='05/31/2019'");
        }
    }
    for (const std::string& filter : filters) {
        indexed.setFilter(filter);
        scanned.setFilter(filter);
        std::vector<std::string> fromIndex = column(indexed, "DFMS05");
        std::vector<std::string> fromScan = column(scanned, "DFMS05");
        // One list is in index order and the other in query order, so both are sorted and only the
        // choice of records is compared.
        std::sort(fromIndex.begin(), fromIndex.end());
        std::sort(fromScan.begin(), fromScan.end());
        EXPECT_EQ(fromIndex, fromScan) << filter;
    }
    // The indexed copy keeps index order within the range.
    indexed.setFilter("DFCNO=3 and DFINV=104");
    // DFCNO and DFINV are fixed by the filter, so DFLC is the next field that decides the order.
    // Its values have one digit, so sorting them as text agrees with sorting them as numbers.
    const std::vector<std::string> locations = column(indexed, "DFLC");
    EXPECT_GT(locations.size(), 3u);
    EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end()));
}

// Deleting and inserting at every place, with and without a filter, against a plain model of the
// records in index order (the key, then the order in which the records came).
TEST(DataSetEdits, DeletesAndInsertsAnywhereKeepIndexOrder)
{
    const std::vector<host::ColumnInfo> columns = {{"K", host::ColumnType::Integer, 9, 0},
                                                   {"ID", host::ColumnType::Integer, 9, 0}};
    std::mt19937 random(42);
    std::vector<Row> rows;
    // 400 records share 50 possible keys, about eight to a key, so the order among equal keys is
    // tested all the time.
    for (int id = 0; id < 400; ++id) {
        rows.push_back({std::int64_t{static_cast<int>(random() % 50)}, std::int64_t{id}});
    }
    ClientDataSet data;
    data.setIndexFieldNames("K");
    openWith(data, columns, rows);
    data.setFilter("K<25");

    // The model: (key, id) pairs; ids grow, so sorting the pairs gives index order.
    std::vector<std::pair<std::int64_t, std::int64_t>> model;
    for (const Row& row : rows) {
        model.emplace_back(std::get<std::int64_t>(row[0]), std::get<std::int64_t>(row[1]));
    }
    std::int64_t nextId = 400;
    for (int step = 0; step < 1500; ++step) {
        // Switches every 150 steps: 0 to 149 run unfiltered, 150 to 299 with K<25, and so on.
        // Edits made in one mode must still be right after the change to the other.
        data.setFiltered(step % 300 >= 150);
        const int visible = data.recordCount();
        const int choice = static_cast<int>(random() % 10);
        // Six of ten draws delete and the rest insert, so the set shrinks over the run. With
        // nothing visible, every draw inserts.
        if (choice < 6 && visible > 0) {
            // Mostly from the front, as Select All and the export take records.
            const int at = choice < 3 ? 0 : static_cast<int>(random() % static_cast<unsigned>(visible));
            data.moveTo(at);
            // Read before the deletion, because afterwards another record is current.
            const std::pair<std::int64_t, std::int64_t> gone{data.asInteger(0), data.asInteger(1)};
            data.deleteRecord();
            model.erase(std::find(model.begin(), model.end(), gone));
        } else {
            const std::int64_t key = static_cast<int>(random() % 50);
            // The key may be 25 or more while the filter is on. Such a record does not show now
            // but is kept in the model, so it must appear once the filter is off.
            data.insertRecord({key, nextId});
            model.emplace_back(key, nextId++);
        }
        std::sort(model.begin(), model.end());
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        for (const auto& record : model) {
            if (!data.filtered() || record.first < 25) {
                expected.push_back(record);
            }
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> actual;
        for (int row = 0; row < data.visibleCount(); ++row) {
            actual.emplace_back(std::get<std::int64_t>(data.value(row, 0)), std::get<std::int64_t>(data.value(row, 1)));
        }
        // Stops at the first difference. The next step depends on this, as it erases from the
        // model the record it reads from the data set.
        ASSERT_EQ(actual, expected) << "after step " << step;
    }
}

TEST(DataSetStorage, TextFieldsKeepTheirFormAndVarCharKeepsTrailingBlanks)
{
    ClientDataSet data;
    // Covers padding, text longer than its column, empty text and null. The blanks in front of y
    // are content and must stay.
    openWith(data,
             {fixtures::charColumn("C", 6), {"V", host::ColumnType::VarChar, 10, 0}, fixtures::charColumn("N", 3)},
             {{std::string("ab"), std::string("x  "), std::string("  y")},
              {std::string("toolongvalue"), std::string(""), std::monostate{}}});
    EXPECT_EQ(data.asString(0), "ab    ");
    EXPECT_EQ(data.asString(1), "x  ");
    EXPECT_EQ(data.asString(2), "  y");
    data.next();
    // Twelve characters in a column of six come back whole; the width pads short text but does not
    // cut long text.
    EXPECT_EQ(data.asString(0), "toolongvalue");
    EXPECT_EQ(data.asString(1), "");
    EXPECT_TRUE(data.isNull(2));
    EXPECT_EQ(data.value(2), host::Value{});
    data.setFiltered(true);
    // The stored value is x with two blanks, and it still matches: the comparison ignores trailing
    // blanks although reading the field returns them.
    data.setFilter("V='x'");
    EXPECT_EQ(data.recordCount(), 1);
}

} // namespace
} // namespace mixorder
