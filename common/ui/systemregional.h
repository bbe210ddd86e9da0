#pragma once

#include "common/core/regional.h"

class QLocale;

namespace common {

// The regional settings of a locale: its decimal separator, the separator of its short date format,
// and its short date and long time formats. Separators that are not single ASCII characters keep the
// U.S. values, because the files the programs write are 8-bit text.
RegionalSettings regionalSettingsOf(const QLocale& locale);

// setRegional with the values of the system locale; run once at program start.
void setRegionalFromSystemLocale();

} // namespace common
