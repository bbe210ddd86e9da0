/*
 * Checks the list of orders chosen for export together with the view they are taken from.
 * Selecting moves an order out of the view and, if it has lines, into the list; removing puts it
 * back, and the buttons follow what each side holds. In the list, row 0 is the heading and column
 * 0 the running number, and an empty list still has one blank row. The tests call start() first to
 * load the demo orders, place the header cursor, act on the list and then compare list, view,
 * buttons and prompts.
 */
#include "mixorder/core/selectionlist.h"

#include "tests/mixorder/exportfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mixorder::ViewButtons;

class SelectionListTest : public testsupport::ExportFixture
{
protected:
    // Goes by orderCount, not rowCount, so an empty list gives an empty result although its blank
    // row exists. Column 1 holds the invoice.
    std::vector<std::string> invoices()
    {
        std::vector<std::string> result;
        for (int row = 1; row <= m_selection.orderCount(); ++row) {
            result.push_back(m_selection.cell(1, row));
        }
        return result;
    }
    // Needs at least one listed order: the blank row of an empty list has no number and would fail
    // the comparison with "1".
    void expectNumbered()
    {
        for (int row = 1; row < m_selection.rowCount(); ++row) {
            EXPECT_EQ(m_selection.cell(0, row), std::to_string(row));
        }
    }
    // Each selection takes its order off the view, so the next move finds another one with lines.
    // A failed ASSERT_TRUE leaves just this helper, not the calling test.
    void selectFirstOrders(int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(moveToOrder(true));
            m_selection.selectCurrent();
        }
    }
};

// The 31 columns are the running number and 30 header fields, from HFINV to HFPROJECT. Two rows do
// not mean that an order is listed; holdsOrder tells the difference.
TEST_F(SelectionListTest, FeedHdrOpenGivesTheHeadingRowAndOneEmptyRow)
{
    start();
    ASSERT_EQ(m_selection.rowCount(), 2);
    EXPECT_EQ(m_selection.cell(0, 0), "");
    EXPECT_EQ(m_selection.cell(1, 0), "HFINV");
    EXPECT_EQ(m_selection.cell(30, 0), "HFPROJECT");
    EXPECT_EQ(m_selection.row(1), mixorder::SelectionList::Cells(31));
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_FALSE(m_view.buttons().exportOrders);
}

// The texts are read before the selection because the order is gone from the view afterwards. List
// column k shows header field k - 1, as column 0 is the number. The first order fills the blank
// row, so rowCount stays 2; the second makes it 3.
TEST_F(SelectionListTest, SelectCurrentAppendsTheOrderAsTheGridShowsItAndTakesItOffTheView)
{
    start();
    const int before = viewCount();
    headers().moveTo(1);
    std::vector<std::string> shown;
    for (int field = 0; field < 30; ++field) {
        shown.push_back(headers().displayText(1, field));
    }
    m_selection.selectCurrent();

    ASSERT_EQ(m_selection.rowCount(), 2);
    EXPECT_EQ(m_selection.cell(0, 1), "1");
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(m_selection.cell(k, 1), shown[static_cast<std::size_t>(k - 1)]) << k;
    }
    EXPECT_EQ(m_selection.cell(5, 1).size(), 10U); // HFDLDT as mm/dd/yyyy
    EXPECT_EQ(viewCount(), before - 1);
    EXPECT_TRUE(m_prompts.shown().empty()); // unchanged order: no question
    // The first three flags follow the view and the last three the list. Both hold orders here, so
    // the six are set.
    EXPECT_EQ(m_view.buttons(), (ViewButtons{true, true, true, true, true, true}));

    headers().moveTo(0);
    m_selection.selectCurrent();
    EXPECT_EQ(m_selection.rowCount(), 3);
    expectNumbered();
}

TEST_F(SelectionListTest, OrderWithoutLinesLeavesTheViewButNotIntoTheList)
{
    start("DftLoc=0\r\nExpType=2\r\nExportDrugs=0\r\nBatchSize=4000\r\n");
    ASSERT_TRUE(moveToOrder(false));
    const int before = viewCount();
    m_selection.selectCurrent();
    EXPECT_EQ(viewCount(), before - 1);
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_EQ(m_selection.orderCount(), 0);
    EXPECT_FALSE(m_view.buttons().exportOrders);
    m_selection.removeCurrent(); // nothing listed: nothing to take back
    EXPECT_EQ(viewCount(), before - 1);

    ASSERT_TRUE(moveToOrder(true));
    const std::string invoice = current("HFINV");
    m_selection.selectCurrent();
    EXPECT_EQ(invoices(), std::vector<std::string>{invoice});
    expectNumbered();
}

// The expected order is collected by walking the view, where lines() follows the header cursor.
// The two ASSERT_GT checks make sure that the demo data has an order to skip and more than one to
// put in sequence.
TEST_F(SelectionListTest, SelectAllListsEveryOrderWithLinesInTheCopysOrder)
{
    start("DftLoc=0\r\nExpType=2\r\nExportDrugs=0\r\nBatchSize=4000\r\n");
    std::vector<std::string> expected;
    int withoutLines = 0;
    for (int row = 0; row < viewCount(); ++row) {
        headers().moveTo(row);
        if (lines().recordCount() > 0) {
            expected.push_back(current("HFINV"));
        } else {
            ++withoutLines;
        }
    }
    ASSERT_GT(withoutLines, 0);
    ASSERT_GT(expected.size(), 1U);
    // An order already in the list is read again and listed again in its place.
    headers().moveTo(viewCount() - 1);
    // The last order is taken first, so merely appending the rest would leave it at the top of the
    // list and fail the comparison.
    m_selection.selectCurrent();

    m_selection.selectAll();
    EXPECT_EQ(invoices(), expected);
    expectNumbered();
    EXPECT_EQ(viewCount(), 0);
    EXPECT_EQ(m_view.buttons(), (ViewButtons{false, false, false, true, true, true}));
}

// The view must hold orders before selectAll, or the empty list afterwards would prove nothing.
TEST_F(SelectionListTest, SelectAllOnAViewOfOrdersWithoutLinesListsNothing)
{
    start("DftLoc=0\r\nExpType=2\r\nMicroCode=ZZ\r\nExportDrugs=0\r\nBatchSize=4000\r\n");
    ASSERT_GT(viewCount(), 0);
    m_selection.selectAll();
    EXPECT_EQ(viewCount(), 0);
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_FALSE(m_view.buttons().exportOrders);
}

TEST_F(SelectionListTest, RemoveCurrentInTheMiddleRenumbersAndPutsTheOrderBack)
{
    start();
    selectFirstOrders(3);
    const auto listed = invoices();
    const int inView = viewCount();
    m_selection.setSelectedRow(2);
    m_selection.removeCurrent();

    EXPECT_EQ(invoices(), (std::vector<std::string>{listed[0], listed[2]}));
    expectNumbered();
    EXPECT_EQ(viewCount(), inView + 1);
    bool back = false;
    for (int row = 0; row < viewCount(); ++row) {
        // Field 0 of the view is the invoice, which the list shows in column 1. The whole view is
        // searched, so the test does not depend on where the order was put back.
        back = back || headers().displayText(row, 0) == listed[1];
    }
    EXPECT_TRUE(back);
    EXPECT_TRUE(m_view.buttons().removeCurrent);
    EXPECT_TRUE(m_view.buttons().exportOrders);
}

// The list keeps the order's values and key beside the texts it shows, so an order goes back exactly as
// it was taken, whatever the regional decimal separator does to the texts.
TEST_F(SelectionListTest, OrderTakenBackIsTheSameOrderAgain)
{
    common::RegionalSettings comma;
    comma.decimalSeparator = ',';
    // Set before start(), so the texts are made with the decimal comma; the guard ends with the
    // test.
    const testsupport::RegionalGuard regional(comma);
    start();
    headers().moveTo(0);
    std::vector<host::Value> before;
    for (int field = 0; field < headers().fieldCount(); ++field) {
        before.push_back(headers().value(0, field));
    }
    // The key and the line count are read while the header cursor is still on the order, because
    // selecting removes it from the view.
    const mixorder::OrderKey key = mixorder::OrderKey::ofCurrentOrder(headers());
    const int lineCount = lines().recordCount();
    m_selection.selectCurrent();
    EXPECT_EQ(m_selection.orderKey(1), key);
    m_selection.removeCurrent();
    headers().first();
    for (int field = 0; field < headers().fieldCount(); ++field) {
        EXPECT_EQ(headers().value(0, field), before[static_cast<std::size_t>(field)]) << field;
    }
    EXPECT_EQ(mixorder::OrderKey::ofCurrentOrder(headers()), key);
    EXPECT_EQ(lines().recordCount(), lineCount);
}

// The last order's row is blanked and not deleted, so heading plus blank row remain and rowCount
// is 2, as after start().
TEST_F(SelectionListTest, RemoveCurrentOnTheOnlyRowReturnsToTheEmptyState)
{
    start();
    selectFirstOrders(1);
    m_selection.removeCurrent();
    EXPECT_EQ(m_selection.rowCount(), 2);
    EXPECT_EQ(m_selection.row(1), mixorder::SelectionList::Cells(31));
    EXPECT_EQ(m_selection.fixedRows(), 1);
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_EQ(m_view.buttons(), (ViewButtons{true, true, true, false, false, false}));
}

// Unlike removeCurrent on the last order, this blanks the heading as well. The view is back at its
// full count, and the callback for the formula list must run exactly once.
TEST_F(SelectionListTest, RemoveAllEmptiesTheHeadingAndTheFormulaListAndReadsTheOrdersAgain)
{
    start();
    const int all = viewCount();
    int formulaListCleared = 0;
    m_selection.setFormulaListClear([&] { ++formulaListCleared; });
    selectFirstOrders(2);
    m_selection.removeAll();
    EXPECT_EQ(m_selection.rowCount(), 2);
    EXPECT_EQ(m_selection.cell(1, 0), ""); // blank until the next FeedHdrOpen
    EXPECT_EQ(viewCount(), all);
    EXPECT_EQ(formulaListCleared, 1);
    EXPECT_EQ(m_view.buttons(), (ViewButtons{true, true, true, false, false, false}));
}

// With orders A B C D, moving row 4 up gives A B D C and selects row 3; moving row 1 down then
// gives B A D C and selects row 2. The selection follows the moved order while column 0 keeps
// counting 1 to 4.
TEST_F(SelectionListTest, MovesExchangeTheOrdersButNotTheNumbersAndDoNothingAtTheEnds)
{
    start();
    selectFirstOrders(4);
    const auto listed = invoices();
    m_selection.setSelectedRow(1);
    m_selection.moveUp();
    EXPECT_EQ(invoices(), listed);
    EXPECT_EQ(m_selection.selectedRow(), 1);
    m_selection.setSelectedRow(4);
    m_selection.moveDown();
    EXPECT_EQ(invoices(), listed);
    EXPECT_EQ(m_selection.selectedRow(), 4);

    m_selection.moveUp();
    EXPECT_EQ(invoices(), (std::vector<std::string>{listed[0], listed[1], listed[3], listed[2]}));
    EXPECT_EQ(m_selection.selectedRow(), 3);
    expectNumbered();
    m_selection.setSelectedRow(1);
    m_selection.moveDown();
    EXPECT_EQ(invoices(), (std::vector<std::string>{listed[1], listed[0], listed[3], listed[2]}));
    EXPECT_EQ(m_selection.selectedRow(), 2);
}

// With two visible rows, a selection below the window sets the top row to selected - 2 + 1: row 3
// gives 2 and row 4 gives 3.
TEST_F(SelectionListTest, MovesScrollTheSelectionIntoView)
{
    start();
    selectFirstOrders(5);
    m_selection.setVisibleRowCount(2);
    m_selection.setTopRow(1);
    m_selection.setSelectedRow(2);
    m_selection.moveDown(); // row 3 lies below rows 1 and 2: it becomes the last visible row
    EXPECT_EQ(m_selection.selectedRow(), 3);
    EXPECT_EQ(m_selection.topRow(), 2);
    m_selection.moveDown();
    EXPECT_EQ(m_selection.topRow(), 3);

    m_selection.setTopRow(4);
    m_selection.setSelectedRow(4);
    m_selection.moveUp(); // row 3 lies above the first visible row: it becomes the first
    EXPECT_EQ(m_selection.selectedRow(), 3);
    EXPECT_EQ(m_selection.topRow(), 3);
}

// The host row is changed after the view was loaded, so the copy and the host differ when the
// order is selected. The answer must be set beforehand because the question is asked inside
// selectCurrent.
TEST_F(SelectionListTest, ChangedOrderAnsweredNoIsAddedAsItIs)
{
    start();
    selectFirstOrders(1);
    headers().moveTo(0);
    const std::string invoice = current("HFINV");
    m_host.execute("UPDATE UFHFTRN SET HFTIME='23:59:59' WHERE HFINV=" + invoice);
    m_prompts.setNextAnswer(false);
    m_selection.selectCurrent();
    ASSERT_EQ(m_prompts.texts(), std::vector<std::string>{"This order has changed do you want to refresh?"});
    EXPECT_EQ(m_selection.orderCount(), 2);
    EXPECT_EQ(m_selection.cell(1, 2), invoice);
}

// Finding the changed name in the view shows that the orders were read from the host again, since
// the update went to the host alone.
TEST_F(SelectionListTest, ChangedOrderAnsweredYesEmptiesTheListAndReadsTheHostAgain)
{
    start();
    selectFirstOrders(2);
    headers().moveTo(0);
    const std::string invoice = current("HFINV");
    m_host.execute("UPDATE UFHFTRN SET HFIDAT='12/01/2026', HFCSNM='CHANGED' WHERE HFINV=" + invoice);
    m_prompts.setNextAnswer(true);
    m_selection.selectCurrent();
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{"This order has changed do you want to refresh?"});
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_FALSE(m_view.buttons().exportOrders);
    bool reread = false;
    for (int row = 0; row < viewCount(); ++row) {
        reread = reread || headers().displayText(row, 2).rfind("CHANGED", 0) == 0;
    }
    EXPECT_TRUE(reread);
}

// The library is switched after start(), so the orders are loaded and just the change check fails.
// The expected beginning of the message is 46 characters long; a size above 48 shows that error
// text follows it.
TEST_F(SelectionListTest, FailingChangeCheckIsShownAndTheOrderStillAdded)
{
    start();
    useLibrary("NOSUCHLIB");
    headers().moveTo(0);
    const std::string invoice = current("HFINV");
    m_selection.selectCurrent();
    ASSERT_EQ(m_prompts.shown().size(), 1U);
    EXPECT_EQ(m_prompts.shown()[0].kind, common::ScriptedPrompts::Kind::Message);
    EXPECT_EQ(m_prompts.shown()[0].text.rfind("Problems executing ORDCHGED Stored Procedure \n", 0), 0U);
    EXPECT_GT(m_prompts.shown()[0].text.size(), 48U);
    EXPECT_EQ(invoices(), std::vector<std::string>{invoice});
}

// first() puts the cursor on a remaining order before each selection. The select buttons must stay
// enabled until the last order is gone, while export stays possible because the list now holds
// orders.
TEST_F(SelectionListTest, EmptyingTheViewDisablesTheSelectButtons)
{
    start();
    m_view.setDeliveryDate(testsupport::kDemoToday);
    m_view.setLocationIndex(-1);
    m_view.viewChange();
    const int shown = viewCount();
    ASSERT_GT(shown, 0);
    for (int i = 0; i < shown; ++i) {
        EXPECT_TRUE(m_view.buttons().selectAll);
        headers().first();
        m_selection.selectCurrent();
    }
    EXPECT_EQ(viewCount(), 0);
    EXPECT_FALSE(m_view.buttons().selectAll);
    EXPECT_FALSE(m_view.buttons().selectCurrent);
    EXPECT_FALSE(m_view.buttons().remove);
    EXPECT_TRUE(m_view.buttons().exportOrders);
}

} // namespace
