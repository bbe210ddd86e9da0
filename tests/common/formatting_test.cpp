/*
 * Checks the text made from numbers, dates and times, and the reading of month-first dates. The
 * decimal, thousands and date separators come from regional settings that the formatting functions
 * look up themselves instead of taking them as arguments, so a test sets them first and then
 * formats. Numbers are rounded as a reader of the decimal text expects, not by their binary value.
 * The compact date and time forms use no separator.
 */
#include "common/core/formatting.h"

#include "common/core/regional.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

class Formatting : public ::testing::Test
{
protected:
    // As a member, the guard exists from before the test body until after it, around each change
    // to the shared settings.
    testsupport::RegionalGuard m_regional;

    static void useSeparators(char decimal, char date)
    {
        // Starts from default settings, so the thousands separator goes back to its default on
        // each call.
        common::RegionalSettings settings;
        settings.decimalSeparator = decimal;
        settings.dateSeparator = date;
        common::setRegional(settings);
    }
};

TEST_F(Formatting, FixedDecimals)
{
    struct Case
    {
        double value;
        int decimals;
        const char* expected;
    };
    // Halves round away from zero, judged on the shortest decimal text: 2.675 gives 2.68 although
    // its binary value lies just below. A result of zero loses its sign, so -0.004 gives "0.00",
    // and negative decimals count as 0. At most 12 significant digits are kept: 999999999999.4
    // with one decimal ends in ".0", since its 12 digits are used up before the point.
    const Case cases[] = {
        {4000, 2, "4000.00"},
        {6000, 2, "6000.00"},
        {0.03125, 4, "0.0313"},
        {2.675, 2, "2.68"}, // binary 2.67499999..., decimal text 2.675
        {1.005, 2, "1.01"},
        {-2.675, 2, "-2.68"},
        {0.005, 2, "0.01"},
        {-0.005, 2, "-0.01"},
        {0.0049999, 2, "0.00"},
        {-0.004, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {0, 2, "0.00"},
        {0, 0, "0"},
        {0.5, 0, "1"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.4, 0, "0"},
        {1234.5678, 0, "1235"},
        {1234.5678, -1, "1235"},
        {99.995, 2, "100.00"},
        {0.96, 1, "1.0"},
        {1e-7, 7, "0.0000001"},
        {0.000001, 2, "0.00"},
        {5e-324, 2, "0.00"},
        {0.1 + 0.2, 2, "0.30"},
        // Never more than 12 significant digits; later digits are written as 0.
        {123456789012345.678, 2, "123456789012000.00"},
        {12.3456789012345, 14, "12.34567890120000"},
        {0.1 + 0.2, 17, "0.30000000000000000"},
        {999999999999.5, 0, "1000000000000"},
        {999999999999.4, 1, "999999999999.0"},
        {-123456789012.5, 0, "-123456789013"},
        {1e20, 2, "100000000000000000000.00"},
        // Values that have no more decimals than asked, around the 12-digit bound and the shortest text.
        {0.3, 4, "0.3000"},
        {-12.5, 4, "-12.5000"},
        {0.0005, 4, "0.0005"},
        {-0.0005, 3, "-0.001"},
        {99999999.9999, 4, "99999999.9999"},
        {123456789.0123, 3, "123456789.012"},
        {999999.99995, 4, "1000000.0000"},
        {999999999999.0, 0, "999999999999"},
        {1000000000000.0, 0, "1000000000000"},
        {4000.0, 10, "4000.0000000000"},
    };
    for (const auto& [value, decimals, expected] : cases) {
        EXPECT_EQ(common::formatFixed(value, decimals), expected) << value << " with " << decimals;
    }
}

TEST_F(Formatting, FixedLargestValue)
{
    const std::string text = common::formatFixed(DBL_MAX, 0);
    // DBL_MAX is about 1.797e308 and so has 309 digits before the point. The first 12 carry the
    // value and the other 297 must be zeros.
    EXPECT_EQ(text.size(), 309u);
    EXPECT_EQ(text.substr(0, 12), "179769313486");
    EXPECT_EQ(text.find_first_not_of('0', 12), std::string::npos);
}

TEST_F(Formatting, FixedUsesTheRegionalDecimalSeparator)
{
    useSeparators(',', '.');
    EXPECT_EQ(common::formatFixed(4000, 2), "4000,00");
    // The sign comes first and the half rounds away from zero: -0.03125 to four decimals is
    // -0,0313. With no decimals, as below, there is no separator either.
    EXPECT_EQ(common::formatFixed(-0.03125, 4), "-0,0313");
    EXPECT_EQ(common::formatFixed(12, 0), "12");
}

TEST_F(Formatting, GroupedIntegersUseTheRegionalThousandsSeparator)
{
    // The sign is not counted as a digit, or -123456 would come out as "-,123,456". The separator
    // is a string because U+202F takes three bytes in UTF-8, and an empty one turns grouping off.
    // INT64_MIN has no positive counterpart in 64 bits, so it cannot simply be negated.
    const struct
    {
        const char* separator;
        std::int64_t value;
        const char* expected;
    } cases[] = {
        {",", 0, "0"},
        {",", 999, "999"},
        {",", 1000, "1,000"},
        {",", -1234567, "-1,234,567"},
        {",", -123456, "-123,456"},
        {".", 12500, "12.500"},
        {"\u202f", 12500, "12\u202f500"},
        {"", 12500, "12500"},
        {",", INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        common::RegionalSettings settings;
        settings.thousandsSeparator = c.separator;
        common::setRegional(settings);
        EXPECT_EQ(common::formatIntegerGrouped(c.value), c.expected) << c.value;
    }
}

TEST_F(Formatting, FixedRefusesValuesThatAreNotFinite)
{
    // NaN and infinity have no digits to write, so they raise FormatError instead of putting a
    // word where a number is expected.
    EXPECT_THROW(common::formatFixed(std::numeric_limits<double>::quiet_NaN(), 2), common::FormatError);
    EXPECT_THROW(common::formatFixed(-std::numeric_limits<double>::infinity(), 2), common::FormatError);
}

TEST_F(Formatting, Integers)
{
    EXPECT_EQ(common::formatInteger(0), "0");
    EXPECT_EQ(common::formatInteger(-42), "-42");
    EXPECT_EQ(common::formatInteger(INT64_MIN), "-9223372036854775808");

    EXPECT_EQ(common::padLeft("1234", 7), "0001234");
    // The width is a minimum: longer text is kept whole and not cut.
    EXPECT_EQ(common::padLeft("12345678", 7), "12345678");
    EXPECT_EQ(common::padLeft("", 2), "00");
    EXPECT_EQ(common::padLeft("ab", 4, ' '), "  ab");

    EXPECT_EQ(common::formatIntegerPadded(1234, 7), "0001234");
    EXPECT_EQ(common::formatIntegerPadded(12345678, 7), "12345678");
    EXPECT_EQ(common::formatIntegerPadded(7, 3), "007");
    EXPECT_EQ(common::formatIntegerPadded(7, 5), "00007");
    EXPECT_EQ(common::formatIntegerPadded(0, 0), "0");
    // The sign counts toward the width and stays in front of the zeros: -5 in width 3 is "-05",
    // not "0-5" or "-005".
    EXPECT_EQ(common::formatIntegerPadded(-5, 3), "-05");
    EXPECT_EQ(common::formatIntegerPadded(-5, 0), "-5");
    EXPECT_EQ(common::formatIntegerPadded(INT64_MIN, 3), "-9223372036854775808");
}

TEST_F(Formatting, DateForms)
{
    const common::Date date{2019, 5, 31};
    EXPECT_EQ(common::formatYymmdd(date), "190531");
    EXPECT_EQ(common::formatYyyymmdd(date), "20190531");
    EXPECT_EQ(common::formatMdyy(date), "05/31/19");
    EXPECT_EQ(common::formatMdyyyy(date), "05/31/2019");

    const common::Date early{2000, 1, 2};
    EXPECT_EQ(common::formatYymmdd(early), "000102");
    EXPECT_EQ(common::formatMdyy(early), "01/02/00");
    // A year below 1000 is still padded to four digits, which keeps the form eight characters
    // long.
    EXPECT_EQ(common::formatYyyymmdd(common::Date{999, 12, 9}), "09991209");

    useSeparators('.', '-');
    EXPECT_EQ(common::formatMdyy(date), "05-31-19");
    EXPECT_EQ(common::formatMdyyyy(date), "05-31-2019");
    // The date separator has just been changed, yet the compact form is the same as before.
    EXPECT_EQ(common::formatYymmdd(date), "190531");
}

TEST_F(Formatting, TimeOfDay)
{
    // The leading zero stays, unlike in toNumber, where the same time is 70509.
    EXPECT_EQ(common::formatHhmmss(common::TimeOfDay{7, 5, 9}), "070509");
    EXPECT_EQ(common::formatHhmmss(common::TimeOfDay{23, 59, 59}), "235959");
}

TEST_F(Formatting, ParsesMonthDayYearWithTheRegionalSeparator)
{
    EXPECT_EQ(common::parseMdyyyy("05/31/2019"), (common::Date{2019, 5, 31}));
    EXPECT_EQ(common::parseMdyyyy("5/1/2019"), (common::Date{2019, 5, 1}));
    EXPECT_EQ(common::parseMdyyyy("02/30/2019"), std::nullopt);
    EXPECT_EQ(common::parseMdyyyy("05/31/19"), std::nullopt);

    useSeparators(',', '.');
    EXPECT_EQ(common::parseMdyyyy("05.31.2019"), (common::Date{2019, 5, 31}));
    // The slash is no longer accepted once the separator is a dot; there is no fallback to the
    // default.
    EXPECT_EQ(common::parseMdyyyy("05/31/2019"), std::nullopt);
    const common::Date date{2024, 2, 29};
    // Writing and reading look up the same separator, so a date survives the round trip, here with
    // a leap day.
    EXPECT_EQ(common::parseMdyyyy(common::formatMdyyyy(date)), date);
}

} // namespace

// Needs no fixture, as trimming does not depend on the regional settings. Blanks inside the text
// stay, and text made of blanks alone becomes empty.
TEST(Trim, TakesBlanksAndControlCharactersOffBothEnds)
{
    EXPECT_EQ(common::Trim("  C:\\WEM\\data_io \t\r\n"), "C:\\WEM\\data_io");
    EXPECT_EQ(common::Trim("DAIRY 16            "), "DAIRY 16");
    EXPECT_EQ(common::Trim(" \t "), "");
    EXPECT_EQ(common::Trim("a b"), "a b");
}
