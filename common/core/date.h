#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// A calendar date without time zone. Default-constructed it is the null date.
struct Date
{
    int year = 0;
    int month = 0;
    int day = 0;

    bool isNull() const noexcept { return year == 0 && month == 0 && day == 0; }
    bool isValid() const noexcept;

    // Days since 1970-01-01 (negative before); only for valid dates.
    int toDayNumber() const noexcept;
    static Date fromDayNumber(int days) noexcept;

    Date addDays(int days) const noexcept { return fromDayNumber(toDayNumber() + days); }

    // "YYYY-MM-DD", the form the host and the demo host store.
    static std::optional<Date> parseIso(std::string_view text);
    std::string toIso() const;

    // yyyymmdd as one number, the form the host's programs take a date in (0 for the null date).
    std::int64_t toNumber() const noexcept { return std::int64_t{year} * 10000 + month * 100 + day; }

    // "mm/dd/yyyy" with the given separator; one- or two-digit month and day, four-digit year.
    static std::optional<Date> parseMdy(std::string_view text, char separator = '/');

    static Date today();

    friend auto operator<=>(const Date&, const Date&) = default;
};

// A time of day, whole seconds.
struct TimeOfDay
{
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool isValid() const noexcept;
    int toSeconds() const noexcept { return hour * 3600 + minute * 60 + second; }

    // hhmmss as one number, the form the host's programs take a time in.
    std::int64_t toNumber() const noexcept { return std::int64_t{hour} * 10000 + minute * 100 + second; }

    // "HH:MM:SS"
    static std::optional<TimeOfDay> parseIso(std::string_view text);
    std::string toIso() const;

    friend auto operator<=>(const TimeOfDay&, const TimeOfDay&) = default;
};

} // namespace common
