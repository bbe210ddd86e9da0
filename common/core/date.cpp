/*
 * Converts dates and times of day between integer fields and text, and dates to and from a count
 * of days. Each parser checks the shape of the text, reads the digits and then asks isValid(),
 * returning nullopt if any step fails. The formatting and day-number functions check nothing, so
 * they depend on their callers for sensible values. Day numbers come from std::chrono, while
 * isValid() applies its own month table and year range.
 */
#include "common/core/date.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace common {

namespace {

// The number must fill the whole text: from_chars stops at the first character it cannot use, and
// the pointer comparison rejects "1x". The range is left to the callers' isValid().
bool parseNumber(std::string_view text, int& value)
{
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::chrono::year_month_day toYmd(const Date& date)
{
    return std::chrono::year_month_day{std::chrono::year{date.year},
                                       std::chrono::month{static_cast<unsigned>(date.month)},
                                       std::chrono::day{static_cast<unsigned>(date.day)}};
}

} // namespace

bool Date::isValid() const noexcept
{
    // Testing the month first keeps the table index below within 0 to 11.
    if (month < 1 || month > 12 || day < 1 || year < 1 || year > 9999) {
        return false;
    }
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not; 2024-02-29 passes as 28 + 1.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

int Date::toDayNumber() const noexcept
{
    // Counts from 1970-01-01, which is day 0, so 1970-02-01 is 31 and earlier dates are negative.
    // The month must be valid, or chrono leaves the result unspecified.
    return static_cast<int>(std::chrono::sys_days{toYmd(*this)}.time_since_epoch().count());
}

Date Date::fromDayNumber(int days) noexcept
{
    // The inverse of toDayNumber(): -1 gives 1969-12-31. The year is not held to the 1 to 9999
    // that isValid() demands.
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    return Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::optional<Date> Date::parseIso(std::string_view text)
{
    // Read for every date of every order line: digits by position, no general number parsing.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    int digits[8];
    int count = 0;
    // These are the eight digit places, without the dashes at 4 and 7; the size test above makes
    // each of them readable.
    for (const std::size_t position : {0, 1, 2, 3, 5, 6, 8, 9}) {
        const char c = text[position];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        digits[count++] = c - '0';
    }
    const Date date{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                    digits[6] * 10 + digits[7]};
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

std::string Date::toIso() const
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

std::optional<Date> Date::parseMdy(std::string_view text, char separator)
{
    const auto first = text.find(separator);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = text.find(separator, first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto monthText = text.substr(0, first);
    const auto dayText = text.substr(first + 1, second - first - 1);
    const auto yearText = text.substr(second + 1);
    // Month and day may have one digit, but the year needs four: with "/", "3/7/2024" passes and
    // "3/7/24" does not. In "1/2/3/24" the year text "3/24" has the right length, but parseNumber
    // stops at its slash.
    if (monthText.size() > 2 || dayText.size() > 2 || yearText.size() != 4) {
        return std::nullopt;
    }
    Date date;
    if (!parseNumber(monthText, date.month) || !parseNumber(dayText, date.day) || !parseNumber(yearText, date.year) ||
        !date.isValid()) {
        return std::nullopt;
    }
    return date;
}

Date Date::today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses the local time zone and fills the caller's own buffer, unlike localtime, which shares a
    // static one.
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 mean February 2024.
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool TimeOfDay::isValid() const noexcept
{
    // Both 24:00:00 and a leap second written as 60 are refused.
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

std::optional<TimeOfDay> TimeOfDay::parseIso(std::string_view text)
{
    // Each part needs two digits, so "9:05:00" is refused; the fixed size also keeps the substr
    // calls within the text.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return std::nullopt;
    }
    TimeOfDay time;
    if (!parseNumber(text.substr(0, 2), time.hour) || !parseNumber(text.substr(3, 2), time.minute) ||
        !parseNumber(text.substr(6, 2), time.second) || !time.isValid()) {
        return std::nullopt;
    }
    return time;
}

std::string TimeOfDay::toIso() const
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hour, minute, second);
    return buffer;
}

} // namespace common
