#pragma once

#include "filehop/core/moment.h"

#include <cstdint>

namespace testsupport {

// Filehop's clock standing still at `moment` until the test moves it.
struct FixedClock final : filehop::Clock
{
    filehop::Moment moment{{2026, 12, 14}, {16, 5, 9}, 0};

    filehop::Moment now() const override { return moment; }
    void advanceMilliseconds(std::int64_t milliseconds)
    {
        moment = filehop::Moment::fromMilliseconds(moment.toMilliseconds() + milliseconds);
    }
    void advanceSeconds(int seconds) { advanceMilliseconds(seconds * 1000LL); }
};

} // namespace testsupport
