/*
 * Checks the comma-separated records built for an order: a header record with code 100 and 37
 * fields, then a record with code 200 for each order line. The tests start from one sample order,
 * change a value where needed and compare single fields or whole records as text. Two
 * parameterised suites take their cases from tables, one for header fields and one for line
 * quantities. The other tests cover regional separators, line breaks in host text, multi-byte
 * characters and a failing stream. Regional settings outlive a test, so the test that changes them
 * must set them back.
 */
#include "mixorder/core/sabrewriter.h"

#include "common/core/regional.h"
#include "tests/mixorder/sampleorder.h"
#include "tests/support/failingstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mixorder::OrderExportContext;
using mixorder::SabreLine;
using mixorder::SabreOrderRow;
using mixorder::SabreSettings;

// Knows no quoting: "a,,b" gives three fields with an empty middle one, and an empty record gives
// one empty field. For the last field comma is npos, so the length passed to substr exceeds the
// rest and the copy stops at the end of the record.
std::vector<std::string> splitFields(const std::string& record)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = record.find(',', start);
        fields.push_back(record.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// The sample order: invoice 45678 of 31 May 2019, location 12, delivered 1 June 2019, 3 tons.
OrderExportContext sampleContext()
{
    // The shared context already holds the order reference, 190531 followed by 0045678. The key
    // text set next is location 12 as 012, followed by the same seven-digit invoice text.
    OrderExportContext context = testsupport::sampleOrderContext();
    context.orderKeyText = "0120045678";
    context.orderDate = "20190531";
    context.deliveryDate = "20190601";
    return context;
}

// The commas and trailing blanks in these texts must not reach a record; the expected values below
// rely on them being there.
SabreOrderRow sampleRow()
{
    auto row = testsupport::sampleOrderFeed<SabreOrderRow>();
    row.customer = 7;
    row.customerName = "SMITH, JOHN AND SONS FARMS    ";
    row.instructions = "CALL, BEFORE DELIVERY                   ";
    row.location = 12;
    row.address = "RR 2, BOX 14                            ";
    row.farmLocation = "NORTH BARN, WEST                 ";
    row.user = "JDOE      ";
    return row;
}

// The third value is the formula quantity, which is scaled to the batch; the fourth is the order
// quantity, which is written unscaled.
const std::vector<SabreLine> kLines{{"CORN           ", "CORN, GROUND                  ", 1500, 4500},
                                    {"SBM            ", "SOYBEAN MEAL                  ", 12.5, 37.5}};

struct HeaderCase
{
    const char* name;
    // A plain function pointer, so it takes the named functions below and lambdas without
    // captures. Null leaves the sample order as it is.
    void (*change)(OrderExportContext&, SabreOrderRow&, std::vector<SabreLine>&, SabreSettings&);
    int field; // 1-based, as the file's field numbers
    const char* expected;
};

class SabreHeaderField : public ::testing::TestWithParam<HeaderCase>
{};

// Each case changes its own copies, so nothing carries over to the next. The comma count is
// checked whatever field the case is about, because one stray or lost comma would shift the fields
// behind it.
TEST_P(SabreHeaderField, IsWrittenByItsRule)
{
    const HeaderCase& c = GetParam();
    OrderExportContext context = sampleContext();
    SabreOrderRow row = sampleRow();
    std::vector<SabreLine> lines = kLines;
    SabreSettings settings{false, 2000, 4000, true};
    if (c.change != nullptr) {
        c.change(context, row, lines, settings);
    }
    const std::string record = mixorder::sabreHeaderRecord(context, row, lines, settings);
    EXPECT_EQ(std::count(record.begin(), record.end(), ','), 36) << record;
    const auto fields = splitFields(record);
    ASSERT_EQ(fields.size(), 37U);
    EXPECT_EQ(fields[static_cast<std::size_t>(c.field - 1)], c.expected) << record;
}

using Ctx = OrderExportContext;
using Row = SabreOrderRow;
using Lines = std::vector<SabreLine>;
using Set = SabreSettings;

// The changes of more than one value.
void loadOfPoundsCountedAsPounds(Ctx&, Row& r, Lines&, Set& s)
{
    r.loadSize = 6000;
    s.weightFactor = 1;
}
void microNutrientWithoutLines(Ctx&, Row&, Lines& l, Set& s)
{
    s.microNutrient = true;
    l.clear();
}
void withFlush(Ctx& c, Row&, Lines&, Set&)
{
    c.FlushItem = "FLUSHMIX       ";
    c.FlushQty = 200;
}
// Resets context and row but keeps the lines. The case looks at field 2, while the comma count in
// the test body shows that empty values keep their separators.
void emptyOrder(Ctx& c, Row& r, Lines&, Set&)
{
    c = OrderExportContext{};
    r = SabreOrderRow{};
}

// Field 9 has two sources: load size times weight factor, as 4.125 * 2000 = 8250.00, or with
// microNutrient the sum of the order quantities, 4500 + 37.5 = 4537.50. Field 7 takes the blend,
// or the feed name when the blend is blank, and holds less text than field 8. The batch size is
// right-aligned in five places, so 5 gets four blanks before it. Field 17 is inverted: 0 when the
// base formula is updated, 1 when it is not.
INSTANTIATE_TEST_SUITE_P(
    Fields, SabreHeaderField,
    ::testing::Values(
        HeaderCase{"RecordCode", nullptr, 1, "100"}, HeaderCase{"OrderReference", nullptr, 2, "1905310045678"},
        HeaderCase{"OrderReferenceTrimmed", [](Ctx& c, Row&, Lines&, Set&) { c.orderReference = " 17 "; }, 2, "17"},
        HeaderCase{"OrderKeyText", nullptr, 3, "0120045678"}, HeaderCase{"Constant", nullptr, 4, "1"},
        HeaderCase{"Customer", nullptr, 5, "7"},
        HeaderCase{"CustomerNameCommaStrippedCutTrimmed", nullptr, 6, "SMITH JOHN AND SONS"},
        HeaderCase{"CustomerNameShort", [](Ctx&, Row& r, Lines&, Set&) { r.customerName = "O'NEIL  "; }, 6, "O'NEIL"},
        HeaderCase{"FormulaFromFeedName", nullptr, 7, "DAIRY 16"},
        HeaderCase{"FormulaFromBlendTrimmed", [](Ctx&, Row& r, Lines&, Set&) { r.blend = " B12      "; }, 7, "B12"},
        HeaderCase{"FormulaFromLongFeedName",
                   [](Ctx&, Row& r, Lines&, Set&) { r.feedName = "16% DAIRY, PELLETED FEED      "; }, 7,
                   "16% DAIRY PELLETED"},
        HeaderCase{"FormulaBlendCommas", [](Ctx&, Row& r, Lines&, Set&) { r.blend = "B,1,2"; }, 7, "B12"},
        HeaderCase{"FeedNameFullLength",
                   [](Ctx&, Row& r, Lines&, Set&) { r.feedName = "16% DAIRY, PELLETED FEED      "; }, 8,
                   "16% DAIRY PELLETED FEED"},
        HeaderCase{"QuantityLoadPounds", nullptr, 9, "6000.00"},
        HeaderCase{"QuantityLoadLbs", loadOfPoundsCountedAsPounds, 9, "6000.00"},
        HeaderCase{"QuantityFraction", [](Ctx&, Row& r, Lines&, Set&) { r.loadSize = 4.125; }, 9, "8250.00"},
        HeaderCase{"QuantityMicroSumsOrderQty", [](Ctx&, Row&, Lines&, Set& s) { s.microNutrient = true; }, 9,
                   "4537.50"},
        HeaderCase{"QuantityMicroWithoutLines", microNutrientWithoutLines, 9, "0.00"},
        HeaderCase{"BatchSize4000", nullptr, 10, " 4000"},
        HeaderCase{"BatchSize12000", [](Ctx&, Row&, Lines&, Set& s) { s.batchSize = 12000; }, 10, "12000"},
        HeaderCase{"BatchSize5", [](Ctx&, Row&, Lines&, Set& s) { s.batchSize = 5; }, 10, "    5"},
        HeaderCase{"OrderDate", nullptr, 11, "20190531"}, HeaderCase{"DeliveryDate", nullptr, 12, "20190601"},
        HeaderCase{"DeliveryDateAgain", nullptr, 13, "20190601"}, HeaderCase{"Empty14", nullptr, 14, ""},
        HeaderCase{"Empty16", nullptr, 16, ""}, HeaderCase{"BaseFormulaUpdated", nullptr, 17, "0"},
        HeaderCase{"BaseFormulaNotUpdated", [](Ctx&, Row&, Lines&, Set& s) { s.updateBaseFormula = false; }, 17, "1"},
        HeaderCase{"Empty22", nullptr, 22, ""}, HeaderCase{"Location", nullptr, 23, "12"},
        HeaderCase{"User", nullptr, 24, "JDOE"}, HeaderCase{"Address", nullptr, 25, "RR 2 BOX 14"},
        HeaderCase{"FarmLocation", nullptr, 26, "NORTH BARN WEST"}, HeaderCase{"Empty29", nullptr, 29, ""},
        HeaderCase{"Instructions", nullptr, 30, "CALL BEFORE DELIVERY"}, HeaderCase{"NoFlushProduct", nullptr, 31, ""},
        HeaderCase{"NoFlushQuantity", nullptr, 32, "0"}, HeaderCase{"FlushProduct", withFlush, 31, "FLUSHMIX"},
        HeaderCase{"FlushQuantity", withFlush, 32, "200"}, HeaderCase{"Empty37", nullptr, 37, ""},
        HeaderCase{"EmptyFieldsStillCount", emptyOrder, 2, ""}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.name); });

struct LineCase
{
    SabreLine line;
    int weightFactor;
    int batchSize;
    const char* expected;
};

class SabreLineRecord : public ::testing::TestWithParam<LineCase>
{};

// The formula quantity is written as quantity * batchSize / weightFactor: 12.5 * 4000 / 2000 =
// 25.0000, and 50000.0000 with a factor of 1.
TEST_P(SabreLineRecord, ScalesTheFormulaQuantityToTheBatch)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(mixorder::sabreLineRecord(c.line, SabreSettings{false, c.weightFactor, c.batchSize, true}), c.expected);
}

// 0.03125 lies exactly between 0.0312 and 0.0313, and a double holds it exactly, so the expected
// 0.0313 needs halves rounded up; rounding to even would give 0.0312.
INSTANTIATE_TEST_SUITE_P(
    Cases, SabreLineRecord,
    ::testing::Values(
        LineCase{{"SBM  ", "SOYBEAN MEAL  ", 12.5, 37.5}, 2000, 4000, "200,SBM,SOYBEAN MEAL,25.0000,37.5000"},
        LineCase{{"SBM", "SOYBEAN MEAL", 12.5, 37.5}, 1, 4000, "200,SBM,SOYBEAN MEAL,50000.0000,37.5000"},
        LineCase{
            {" CORN ", "CORN, GROUND, FINE", 1500, 4500}, 2000, 12000, "200,CORN,CORN GROUND FINE,9000.0000,4500.0000"},
        LineCase{{"X", "", 0.03125, 0.00005}, 2000, 2000, "200,X,,0.0313,0.0001"},
        LineCase{{"", "", 0, 0}, 2000, 4000, "200,,,0.0000,0.0000"}));

TEST(SabreRecords, DecimalCommaWouldAddFieldsSoNumbersKeepTheirPoint)
{
    // With a decimal comma 25.0000 would become 25,0000, and the line record would have seven
    // fields instead of five.
    common::setRegional({',', '.', "d.M.yyyy", "HH:mm:ss"});
    const std::string line = mixorder::sabreLineRecord({"A", "B", 12.5, 1.5}, SabreSettings{false, 2000, 4000, true});
    const std::string header =
        mixorder::sabreHeaderRecord(sampleContext(), sampleRow(), kLines, SabreSettings{false, 2000, 4000, true});
    // Back to the defaults once both records are built, or later tests would run with the decimal
    // comma.
    common::setRegional({});
    EXPECT_EQ(line, "200,A,B,25.0000,1.5000");
    EXPECT_EQ(splitFields(header).size(), 37U);
    EXPECT_EQ(splitFields(header)[8], "6000.00");
}

// Each CR and each LF becomes a blank and each comma is deleted, so the name keeps two blanks
// before 100FORGED. A line break left in place would start a new line that reads as another header
// record.
TEST(SabreRecords, HostTextCanNeitherSplitNorForgeARecord)
{
    SabreOrderRow row = sampleRow();
    row.customerName = "SMITH\r\n100,FORGED";
    row.user = "J,DOE";
    row.instructions = "CALL\nFIRST";
    OrderExportContext context = sampleContext();
    context.FlushItem = "FLUSH,MIX\r";
    context.FlushQty = 5;
    const std::vector<SabreLine> lines{{"IT,EM\r\n100,INJECTED", "DESC\r\n200,X", 1, 2}};
    const auto records = mixorder::sabreOrderRecords(context, row, lines, SabreSettings{false, 2000, 4000, true});
    ASSERT_EQ(records.size(), 2U);
    for (const std::string& record : records) {
        EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos) << record;
    }
    const auto fields = splitFields(records[0]);
    ASSERT_EQ(fields.size(), 37U) << records[0];
    EXPECT_EQ(fields[5], "SMITH  100FORGED");
    EXPECT_EQ(fields[23], "JDOE");
    EXPECT_EQ(fields[29], "CALL FIRST");
    EXPECT_EQ(fields[30], "FLUSHMIX");
    EXPECT_EQ(records[1], "200,ITEM  100INJECTED,DESC  200X,2.0000,2.0000");
}

TEST(SabreRecords, OrderWithoutLinesIsOneHeaderRecord)
{
    const auto records =
        mixorder::sabreOrderRecords(sampleContext(), sampleRow(), {}, SabreSettings{false, 2000, 4000, true});
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].rfind("100,", 0), 0U);
}

TEST(SabreRecords, WholeOrderAsTheFileHoldsIt)
{
    const auto records =
        mixorder::sabreOrderRecords(sampleContext(), sampleRow(), kLines, SabreSettings{false, 2000, 4000, false});
    // The first two literals join into one header record. The blank before 4000 belongs to the
    // five-place batch size, and field 17 is 1 because updateBaseFormula is false here.
    const std::vector<std::string> expected{
        "100,1905310045678,0120045678,1,7,SMITH JOHN AND SONS,DAIRY 16,DAIRY 16,6000.00, "
        "4000,20190531,20190601,20190601,,,,1,,,,,,12,JDOE,RR 2 BOX 14,NORTH BARN WEST,,,,CALL BEFORE DELIVERY,,0,,,,,",
        "200,CORN,CORN GROUND,3000.0000,4500.0000",
        "200,SBM,SOYBEAN MEAL,25.0000,37.5000",
    };
    EXPECT_EQ(records, expected);
}

// The name is cut to 20 characters, not 20 bytes, which would leave just 10 of these letters.
TEST(SabreRecords, CutsNeverSplitACharacter)
{
    SabreOrderRow row = sampleRow();
    row.customerName = "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ"; // 22 characters of two bytes each
    const auto fields = splitFields(mixorder::sabreHeaderRecord(sampleContext(), row, {}, SabreSettings{}));
    EXPECT_EQ(fields[5], "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ");
}

TEST(StripCommas, DeletesEveryComma)
{
    EXPECT_EQ(mixorder::StripCommas(",a,,b,"), "ab");
    EXPECT_EQ(mixorder::StripCommas(""), "");
    // Five places are a minimum width, so six digits are written whole.
    EXPECT_EQ(mixorder::batchSizeFieldText(123456), "123456");
}

TEST(WriteSabreOrderStream, FullDiskIsAFileError)
{
    // The stream takes 30 bytes and the header record alone is longer, so the write fails inside
    // the first record. What was taken before the failure stays written.
    testsupport::FailingStream stream(30);
    common::TextLineWriter out(stream);
    EXPECT_THROW(out.writeLines(mixorder::sabreOrderRecords(sampleContext(), sampleRow(), kLines, SabreSettings{})),
                 common::FileError);
    EXPECT_EQ(stream.written().size(), 30U);
}

} // namespace
