/*
 * Turns a calendar moment into one count of milliseconds and back, reads the system clocks and
 * formats a moment for display. Moment::addMinutes goes through both conversions, so carries over
 * hours and midnight fall out of the arithmetic. The wall clock supplies dates and times, the
 * steady clock only durations.
 */
#include "filehop/core/moment.h"

#include "common/core/datetimeformat.h"
#include "common/core/regional.h"

#include <chrono>
#include <ctime>
#include <string>

namespace filehop {

std::int64_t Moment::toMilliseconds() const noexcept
{
    return static_cast<std::int64_t>(date.toDayNumber()) * 86'400'000LL + time.toSeconds() * 1000LL + millisecond;
}

Moment Moment::fromMilliseconds(std::int64_t milliseconds) noexcept
{
    std::int64_t days = milliseconds / 86'400'000LL;
    std::int64_t rest = milliseconds % 86'400'000LL;
    // Division rounds toward zero, so -1 gives day 0 and rest -1; the correction makes it day -1
    // and rest 86'399'999, which is 23:59:59.999 of the day before.
    if (rest < 0) {
        rest += 86'400'000LL;
        --days;
    }
    Moment moment;
    moment.date = common::Date::fromDayNumber(static_cast<int>(days));
    const auto seconds = static_cast<int>(rest / 1000);
    moment.time = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    moment.millisecond = static_cast<int>(rest % 1000);
    return moment;
}

Moment SystemClock::now() const
{
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    Moment moment;
    moment.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    // tm_sec can be 60 in a leap second; the cap keeps the seconds within 0 to 59.
    moment.time = {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)};
    moment.millisecond =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    return moment;
}

std::int64_t SystemClock::steadyMilliseconds() const
{
    // The starting point of this clock is arbitrary, so only differences between two readings mean
    // anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string formatShortDateLongTime(const Moment& moment)
{
    const auto& settings = common::regional();
    return common::formatDateTimePattern(settings.shortDateFormat, moment.date, moment.time) + " " +
           common::formatDateTimePattern(settings.longTimeFormat, moment.date, moment.time);
}

} // namespace filehop
