/*
 * Checks the filter texts a ClientDataSet takes: which rows they leave visible, which texts are
 * refused and with what message, and how nulls, dates and trailing blanks compare. The FilterTest
 * cases open sample orders through a VectorCursor, then set a filter, turn filtering on and read
 * the visible invoices back in index order. The remaining tests need less: two rows with nulls, a
 * FilterExpression that is parsed first and bound to columns later, and direct calls of
 * compareBlankPadded.
 */
#include "mixorder/core/clientdataset.h"
#include "mixorder/core/filterexpression.h"

#include "common/core/regional.h"
#include "tests/mixorder/vectorcursor.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mixorder {
namespace {

using fixtures::orderColumns;
using fixtures::sampleOrders;
using fixtures::VectorCursor;

// Invoice numbers of the visible orders, in index order.
std::vector<std::int64_t> visibleInvoices(const ClientDataSet& orders)
{
    // Rows count from 0 among the visible ones. std::get throws if the field is null or not an
    // integer, so the sample orders must all have an invoice number.
    std::vector<std::int64_t> invoices;
    const int invoice = orders.fieldIndex("HFINV");
    for (int row = 0; row < orders.visibleCount(); ++row) {
        invoices.push_back(std::get<std::int64_t>(orders.value(row, invoice)));
    }
    return invoices;
}

// Opens the sample orders anew for each test, so a filter set by one test does not reach the next.
class FilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected lists below depend on this order. Customer comes before invoice, so 45600
        // of customer 9 stands after 45680 of customer 7.
        m_orders.setIndexFieldNames("HFCNO;HFINV;HFLC;HFDATE");
        VectorCursor cursor(orderColumns(), sampleOrders());
        // The cursor is gone when SetUp returns, so the data set must have taken over the rows by
        // then.
        m_orders.open(cursor);
    }

    // A member, so that it lives exactly as long as one test; the test of the date separator
    // changes the regional settings and does not put them back itself.
    testsupport::RegionalGuard m_regional;

    // If setFilter refuses the text, the FilterError leaves this method before filtering is turned
    // on. After a success the text replaces the filter of the previous call.
    std::vector<std::int64_t> apply(const std::string& filter)
    {
        m_orders.setFilter(filter);
        m_orders.setFiltered(true);
        return visibleInvoices(m_orders);
    }

    ClientDataSet m_orders;
};

// The invoices are listed in index order, not in the order of their numbers, since the vectors are
// compared element by element.
struct MatchCase
{
    const char* filter;
    std::vector<std::int64_t> invoices;
};

// "and" binds tighter than "or": HFCNO=3 or HFCNO=9 and HFMXLC=14 keeps both orders of customer 3
// and drops 45600 of customer 9, whose HFMXLC is 12. The brackets in the next case change the
// grouping.
TEST_F(FilterTest, SelectsTheMatchingOrdersInIndexOrder)
{
    // Texts compare without regard to trailing blanks but not by prefix: 'BROILER 1' matches the
    // padded form, 'BROILER' matches nothing. A doubled quote stands for one quote. Numbers
    // compare by value, so 4.50 equals 4.5 and 45678.0 finds 45678, while 45678.5 finds nothing. A
    // filter of blanks alone keeps all seven orders.
    const std::vector<MatchCase> cases = {
        {"HFMXLC=12 and HFDLDT='05/31/2019' and HFSIWT=0", {45679, 45602, 45678}},
        {"HFSIWT=0", {45601, 45679, 45602, 45678, 45680, 45603}},
        {"hfcno = 7 AND hfinv=45680", {45680}},
        {"HFCNO=3 or HFCNO=9 and HFMXLC=14", {45601, 45679}},
        {"(HFCNO=3 or HFCNO=9) and HFMXLC=12", {45601, 45679, 45600}},
        {"((HFCNO=3)) OR (HFINV=45603)", {45601, 45679, 45603}},
        {"HFCSNM='O''NEIL & SONS'", {45601, 45679}},
        {"HFFEDN='BROILER 1           '", {45601, 45678, 45680, 45603}},
        {"HFFEDN='BROILER 1'", {45601, 45678, 45680, 45603}},
        {"HFFEDN='BROILER'", {}},
        {"HFCSNM=''", {45603}},
        {"HFDATE='5/30/2019'", {45602, 45678, 45680}},
        {"HFDLDT='06/01/2019'", {45680}},
        {"HFLDSZ=4.5", {45679}},
        {"HFLDSZ=4.50", {45679}},
        {"HFLDSZ='6'", {45678}},
        {"HFINV=45678.0", {45678}},
        {"HFINV=45678.5", {}},
        {"HFINV='45678'", {45678}},
        {"HFLDSZ>=5 and HFLDSZ<8", {45602, 45678}},
        {"HFCNO<>7", {45601, 45679, 45600, 45603}},
        {"HFCNO>9 or HFCNO<=3", {45601, 45679, 45603}},
        {"HFFEDN<'C'", {45601, 45678, 45680, 45603}},
        {"HFTIME='13:45:07'", {45601, 45679, 45602, 45678, 45680, 45600, 45603}},
        {"HFCNO=-7", {}},
        {"   ", {45601, 45679, 45602, 45678, 45680, 45600, 45603}},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(apply(c.filter), c.invoices) << c.filter;
    }
}

// The message is a part of the expected text, not the whole, so a case can leave out the position
// or the wording around it.
struct ErrorCase
{
    const char* filter;
    const char* message;
};

// Positions count from 1. In HFMXLC 12 the name takes six places and the blank the seventh, so the
// number is reported at 8; in HFCNO=12abc the letter that spoils the number stands at 9.
TEST_F(FilterTest, RefusesMalformedFiltersWithPositionAndExpectation)
{
    const std::vector<ErrorCase> cases = {
        {"HFMXLC=", "expected a number or a quoted text, found the end of the filter at the end"},
        {"HFMXLC 12", "expected \"=\" or another comparison after HFMXLC, found the number 12 at position 8"},
        {"NOSUCH=1", "there is no field NOSUCH at position 1"},
        {"HFDLDT='31/05/2019'", "field HFDLDT needs a date 'mm/dd/yyyy', not '31/05/2019' at position 8"},
        {"HFDLDT=5", "field HFDLDT needs a date"},
        {"HFCNO='abc'", "field HFCNO is numeric and 'abc' is not a number"},
        {"HFCSNM=12", "field HFCSNM holds text; put the value 12 in single quotes"},
        {"HFCNO=1 HFINV=2", "expected \"and\", \"or\" or the end of the filter, found \"HFINV\" at position 9"},
        {"HFCSNM='abc", "the quoted text is not closed at position 8"},
        {"(HFCNO=1", "expected \")\""},
        {"HFCNO=1)", "found \")\" at position 8"},
        {"HFCNO=1 and", "expected a field name or \"(\", found the end of the filter"},
        {"HFCNO=12abc", "unexpected character \"a\" in a number at position 9"},
        {"and=1", "expected a field name"},
        {"HFCNO=1 & HFINV=2", "unexpected character \"&\" at position 9"},
        {"HFCNO=1.", "expected a digit after the decimal point"},
        {"HFTIME='25:00:00'", "needs a time 'hh:mm:ss'"},
        {"HFCNO==1", "expected a number or a quoted text, found \"=\""},
        {"", nullptr},
    };
    for (const ErrorCase& c : cases) {
        // A row without a message is passed over; searching for a null pointer further down would
        // be undefined.
        if (c.message == nullptr) {
            continue;
        }
        // ADD_FAILURE notes an accepted text and lets the loop go on, so one failure does not hide
        // the rest. An exception of another type is not caught here and fails the whole test.
        try {
            m_orders.setFilter(c.filter);
            ADD_FAILURE() << "accepted: " << c.filter;
        } catch (const FilterError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.filter << " gave: " << error.what();
        }
    }
}

// A new filter has to be parsed completely before it replaces the old one; otherwise a typing
// error would leave the user with no filter or half of one.
TEST_F(FilterTest, RefusedFilterLeavesThePreviousOneInForce)
{
    // This also turns filtering on, without which the last check would see all the orders.
    apply("HFCNO=3");
    EXPECT_THROW(m_orders.setFilter("HFCNO=3 and"), FilterError);
    EXPECT_EQ(m_orders.filter(), "HFCNO=3");
    EXPECT_EQ(visibleInvoices(m_orders), (std::vector<std::int64_t>{45601, 45679}));
}

// Brackets nest without bound in the text, so the parser has to stop at some depth before its
// stack runs out. The test fixes no exact limit: 20 levels must work and 5000 must be refused.
TEST_F(FilterTest, DeepNestingIsAnErrorNotACrash)
{
    const std::string deep = std::string(5000, '(') + "HFCNO=1" + std::string(5000, ')');
    EXPECT_THROW(m_orders.setFilter(deep), FilterError);
    const std::string fine = std::string(20, '(') + "HFCNO=3" + std::string(20, ')');
    EXPECT_EQ(apply(fine), (std::vector<std::int64_t>{45601, 45679}));
}

// The separator of the regional settings is the one accepted in a filter. With '-' set, 06-01-2019
// finds the order, and the slash form is refused with a message that shows the pattern now in
// force.
TEST_F(FilterTest, DatesUseTheRegionalSeparator)
{
    common::RegionalSettings settings;
    settings.dateSeparator = '-';
    common::setRegional(settings);
    EXPECT_EQ(apply("HFDLDT='06-01-2019'"), (std::vector<std::int64_t>{45680}));
    try {
        m_orders.setFilter("HFDLDT='06/01/2019'");
        ADD_FAILURE() << "slash date accepted";
    } catch (const FilterError& error) {
        EXPECT_NE(std::string(error.what()).find("mm-dd-yyyy"), std::string::npos) << error.what();
    }
}

// The first row has no A and the second no B. A null fails even "<>": A<>5 counts the second row
// alone. A null text is not an empty text either, so B='' finds nothing.
TEST(FilterNulls, NullFieldSatisfiesNoCondition)
{
    using fixtures::integerColumn;
    ClientDataSet data;
    VectorCursor cursor({integerColumn("A"), fixtures::charColumn("B", 4)},
                        {{std::monostate{}, std::string("X")}, {std::int64_t{0}, std::monostate{}}});
    data.open(cursor);
    data.setFiltered(true);
    const std::vector<std::pair<std::string, int>> cases = {
        {"A=0", 1}, {"A<>5", 1}, {"A<5", 1}, {"B='X'", 1}, {"B<>'X'", 0}, {"B=''", 0}, {"A=0 or B='X'", 2},
    };
    for (const auto& [filter, count] : cases) {
        // Filtering is already on, so the new text takes effect at once and recordCount counts the
        // matching rows.
        data.setFilter(filter);
        EXPECT_EQ(data.recordCount(), count) << filter;
    }
}

// parse checks the grammar alone and accepts names it cannot know yet; bind looks them up among
// the columns and refuses a missing one.
TEST(FilterSyntax, IsCheckedWithoutFieldsAndBoundLater)
{
    EXPECT_THROW(FilterExpression::parse("A='x' or"), FilterError);
    FilterExpression expression = FilterExpression::parse("A=1 and (B='x' or C=2) and D='y'");
    EXPECT_FALSE(expression.isBound());
    // B, C and D are missing from this list. The failed attempt must leave the expression usable,
    // because the same object is bound again next.
    EXPECT_THROW(expression.bind({fixtures::integerColumn("A")}), FilterError);
    expression.bind({fixtures::integerColumn("A"), fixtures::charColumn("B", 3), fixtures::integerColumn("C"),
                     fixtures::charColumn("D", 3)});
    // Only conditions every match must meet qualify for an index range; those inside "or" do not.
    std::vector<int> columns;
    for (const FilterCondition* condition : expression.requiredEqualities()) {
        columns.push_back(condition->column);
    }
    // Sorted so that the test does not depend on the order in which the conditions are returned. A
    // is column 0 and D column 3.
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (std::vector<int>{0, 3}));
}

// The shorter text counts as filled up with blanks, so characters are weighed against a blank and
// not against the end of the text. That is why "AB\x01" sorts before "AB", although it is longer,
// and "AB\x7f" after it.
TEST(BlankPadded, ComparesAsIfPaddedWithBlanks)
{
    EXPECT_EQ(compareBlankPadded("AB", "AB   "), 0);
    EXPECT_EQ(compareBlankPadded("", "  "), 0);
    EXPECT_LT(compareBlankPadded("AB", "ABC"), 0);
    EXPECT_GT(compareBlankPadded("AB\x7f", "AB"), 0);
    EXPECT_LT(compareBlankPadded("AB\x01", "AB"), 0);
    EXPECT_GT(compareBlankPadded("AB", "AB\x01"), 0);
}

} // namespace
} // namespace mixorder
