#pragma once

#include "common/core/date.h"
#include "common/core/error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// A value that has no text form in the files the programs write (not a finite number).
class FormatError final : public Error
{
public:
    using Error::Error;
};

// `value` in plain decimal notation with exactly `decimals` digits after the regional decimal
// separator (none when `decimals` is 0 or less), a leading "-" for negative values, no thousands
// separator. Rounding is half away from zero and happens once, at the last decimal or at the 12th
// significant digit, whichever comes first; digits past the 12th significant one are written as 0.
// A value that rounds to zero is written without a sign.
//
// The digits rounded are those of the shortest decimal text that reads back as the same double
// (std::to_chars), not of its binary expansion: 2.675 is stored as 2.67499999..., but it came from a
// decimal host column as 2.675, so it is written with 2 decimals as 2.68.
//
// Throws FormatError for NaN and infinities.
std::string formatFixed(double value, int decimals);

// Plain decimal text, "-" for negatives, no leading zeros.
std::string formatInteger(std::int64_t value);
// The same with the regional thousands separator between groups of three digits ("12,500"), for
// texts the user reads; never for files.
std::string formatIntegerGrouped(std::int64_t value);

// `text` with `fill` added on the left up to `width` characters; a longer text is kept whole.
std::string padLeft(std::string_view text, std::size_t width, char fill = '0');
// The text without leading and trailing blanks and control characters (every byte up to ' ').
std::string Trim(std::string_view text);

// formatInteger padded with "0" to at least `width` characters; a negative value keeps its "-" in
// front of the zeros ("-05" for -5 in width 3).
std::string formatIntegerPadded(std::int64_t value, std::size_t width);

// Date forms of the export files: "yymmdd", "yyyymmdd", and "mm/dd/yy", "mm/dd/yyyy" with the
// regional date separator in place of "/"; month and day always have two digits.
std::string formatYymmdd(const Date& date);
std::string formatYyyymmdd(const Date& date);
std::string formatMdyy(const Date& date);
std::string formatMdyyyy(const Date& date);

// "hhmmss", 24-hour clock.
std::string formatHhmmss(const TimeOfDay& time);

// Reads "mm/dd/yyyy" with the regional date separator (one- or two-digit month and day).
std::optional<Date> parseMdyyyy(std::string_view text);

} // namespace common
