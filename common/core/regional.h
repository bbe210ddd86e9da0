#pragma once

#include <string>

namespace common {

// The regional settings that text written for the user and for the mixer systems depends on.
// U.S. values by default; the programs take them from the system locale at start, tests replace them.
struct RegionalSettings
{
    char decimalSeparator = '.';
    char dateSeparator = '/';
    std::string shortDateFormat = "M/d/yyyy";
    std::string longTimeFormat = "h:mm:ss AP";
};

const RegionalSettings& regional() noexcept;
void setRegional(RegionalSettings settings);

} // namespace common
