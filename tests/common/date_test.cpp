/*
 * Checks the date and time-of-day values: strict parsing from month-first and ISO text, writing
 * back, day arithmetic, and the plain numbers they turn into. Text that is not a real date or time
 * gives an empty result, while a default Date is the null date.
 */
#include "common/core/date.h"

#include <gtest/gtest.h>

using common::Date;
using common::TimeOfDay;

TEST(Date, ParsesMonthDayYearAndRejectsNonsense)
{
    struct Case
    {
        const char* text;
        std::optional<Date> expected;
    };
    // Month and day may have one digit, but the year needs four, and even one trailing blank is
    // refused. 02/29 passes for 2024 and not for 2023, so the day is checked against the leap
    // year.
    const Case cases[] = {
        {"05/31/2019", Date{2019, 5, 31}}, {"5/1/2019", Date{2019, 5, 1}},
        {"02/29/2024", Date{2024, 2, 29}}, {"02/29/2023", std::nullopt},
        {"13/01/2019", std::nullopt},      {"05/31/19", std::nullopt},
        {"05-31-2019", std::nullopt},      {"", std::nullopt},
        {"a/b/cdef", std::nullopt},        {"05/31/2019 ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Date::parseMdy(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(Date::parseMdy("05.31.2019", '.'), (Date{2019, 5, 31}));
}

TEST(Date, IsoRoundTripAndDayArithmetic)
{
    const auto date = Date::parseIso("2019-05-31");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toIso(), "2019-05-31");
    EXPECT_EQ(date->addDays(1), (Date{2019, 6, 1}));
    // Stepping back from March 1 lands on February 29, as 2024 is a leap year.
    EXPECT_EQ((Date{2024, 3, 1}).addDays(-1), (Date{2024, 2, 29}));
    EXPECT_EQ((Date{1970, 1, 1}).toDayNumber(), 0);
    EXPECT_FALSE(Date::parseIso("2019-02-30"));
    EXPECT_TRUE(Date{}.isNull());
    EXPECT_LT((Date{2019, 5, 31}), (Date{2019, 6, 1}));
}

TEST(TimeOfDay, ParsesIso)
{
    EXPECT_EQ(TimeOfDay::parseIso("13:45:07"), (TimeOfDay{13, 45, 7}));
    EXPECT_FALSE(TimeOfDay::parseIso("24:00:00"));
    EXPECT_EQ((TimeOfDay{1, 2, 3}).toIso(), "01:02:03");
}

TEST(DateNumbers, AsTheHostsProgramsTakeThem)
{
    // The digits are packed by decimal place: 2019 * 10000 + 5 * 100 + 31 = 20190531. A time works
    // alike, so 07:05:09 loses its leading zero and gives 70509.
    EXPECT_EQ((common::Date{2019, 5, 31}.toNumber()), 20190531);
    EXPECT_EQ(common::Date{}.toNumber(), 0);
    EXPECT_EQ((common::TimeOfDay{7, 5, 9}.toNumber()), 70509);
    EXPECT_EQ((common::TimeOfDay{23, 59, 59}.toNumber()), 235959);
}
