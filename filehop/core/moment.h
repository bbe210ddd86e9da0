#pragma once

#include "common/core/date.h"

#include <cstdint>

namespace filehop {

// A local date and time to the millisecond.
struct Moment
{
    common::Date date;
    common::TimeOfDay time;
    int millisecond = 0;

    bool isMidnight() const noexcept { return time.toSeconds() == 0 && millisecond == 0; }
    // Milliseconds since 1970-01-01 00:00 of the same local clock.
    std::int64_t toMilliseconds() const noexcept;
    static Moment fromMilliseconds(std::int64_t milliseconds) noexcept;
    Moment addMinutes(int minutes) const noexcept { return fromMilliseconds(toMilliseconds() + minutes * 60'000LL); }

    friend bool operator==(const Moment&, const Moment&) = default;
};

// Where the cycle takes the time from; tests replace it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual Moment now() const = 0;
    // Milliseconds on a count that only moves forward (no summer-time step), for measuring how long
    // something has lasted; by default the moment's own count.
    virtual std::int64_t steadyMilliseconds() const { return now().toMilliseconds(); }
};

// The machine's local time.
class SystemClock final : public Clock
{
public:
    Moment now() const override;
    std::int64_t steadyMilliseconds() const override;
};

// The regional short date, a blank and the long time ("12/14/2026 4:05:09 PM" with U.S. settings).
std::string formatShortDateLongTime(const Moment& moment);

} // namespace filehop
