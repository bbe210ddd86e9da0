#pragma once

#include "common/core/date.h"

namespace testsupport {

// The day the demo data are generated for; tests run as if it were today.
inline constexpr common::Date kDemoToday{2026, 12, 14};

} // namespace testsupport
