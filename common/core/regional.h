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
    std::string thousandsSeparator = ","; // for texts the user reads only; may be empty or several bytes
};

const RegionalSettings& regional() noexcept;
void setRegional(RegionalSettings settings);

// The settings of a C library locale ("de_DE.UTF-8"; "" takes LC_ALL, LC_NUMERIC, LC_TIME and LANG from
// the environment). The C locale, and a locale that is not installed, give the U.S. defaults.
RegionalSettings regionalSettingsOfLocale(const std::string& name);
// What every program (window or command line) calls at start, so that they all write the same files.
void setRegionalFromSystemLocale();

} // namespace common
