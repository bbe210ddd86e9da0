#pragma once

#include "common/core/date.h"

#include <string>
#include <string_view>

namespace common {

// A date and time rendered with a pattern of the regional settings (RegionalSettings::shortDateFormat,
// longTimeFormat): d dd M MM yy yyyy for the date; h hh (12-hour with AP/ap, else 24-hour) H HH m mm
// s ss for the time; AP or ap for "AM"/"PM" ("am"/"pm"); text in single quotes ('' is one quote) as it
// stands; the time-zone letter t is left out; every other character as it stands.
std::string formatDateTimePattern(std::string_view pattern, const Date& date, const TimeOfDay& time);

} // namespace common
