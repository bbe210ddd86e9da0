/*
 * Turns numbers, dates and times into text, and reads one date form back. formatFixed first tries
 * appendFixedExactly, which works on an integer; when that declines, it takes the shortest digits
 * of the double, rounds them once and lays them out around the separator. The date and time
 * functions share appendPadded, which adds to a string its caller owns. Decimal, thousands and
 * date separators come from regional() at the time of each call, so the output follows the
 * regional settings and not the C++ locale.
 */
#include "common/core/formatting.h"

#include "common/core/regional.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

namespace common {

namespace {

// The limits of 10^12 in appendFixedExactly stand for the same 12 digits; change them together, or
// the two paths of formatFixed will disagree.
constexpr int maxSignificantDigits = 12;

// The shortest round-trip digits of |value| (first digit non-zero unless value is 0) and the
// power of ten of the first digit.
void shortestDigits(double value, std::string& digits, int& exponent)
{
    // The longest shortest-form scientific text of a double has 24 characters, so to_chars cannot
    // run out of room and its error code is not looked at.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    digits.clear();
    for (const char character : text.substr(0, e)) {
        if (character != '.') {
            digits.push_back(character);
        }
    }
    // to_chars writes "e+03" but from_chars refuses a leading '+', so it is dropped first. 1234.5
    // is written as "1.2345e+03" and gives digits "12345" and exponent 3.
    std::string_view power = text.substr(e + 1);
    if (!power.empty() && power.front() == '+') {
        power.remove_prefix(1);
    }
    exponent = 0;
    std::from_chars(power.data(), power.data() + power.size(), exponent);
}

// Keeps `keep` digits, rounding half away from zero on the next one. May make digits empty (zero)
// or carry into a new leading digit.
void roundDigits(std::string& digits, int& exponent, int keep)
{
    // With a negative count even the first digit lies below the rounding position, so the value
    // cannot round up: 0.04 with no decimals has exponent -2 and keep -1. A count of 0 still goes
    // on, because 0.5 must become 1.
    if (keep < 0) {
        digits.clear();
        return;
    }
    const auto kept = static_cast<std::size_t>(keep);
    if (kept >= digits.size()) {
        return;
    }
    const bool up = digits[kept] >= '5';
    digits.resize(kept);
    if (!up) {
        return;
    }
    for (auto position = digits.rbegin(); position != digits.rend(); ++position) {
        if (*position != '9') {
            ++*position;
            return;
        }
        *position = '0';
    }
    // Reached when each kept digit was a 9 or none was kept. 9.996 with 2 decimals keeps "999",
    // which turns to "000" and then "1000" with exponent 1, written as 10.00.
    digits.insert(digits.begin(), '1');
    ++exponent;
}

// The width counts digits only and the sign comes on top: -5 in width 2 gives "-05". Longer
// numbers are not cut. The magnitude is a long long so that negating the smallest int does not
// overflow.
void appendPadded(std::string& out, int value, int width)
{
    char buffer[16];
    const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    const int length = static_cast<int>(result.ptr - buffer);
    if (value < 0) {
        out.push_back('-');
    }
    out.append(static_cast<std::size_t>(std::max(0, width - length)), '0');
    out.append(buffer, result.ptr);
}

// The C++ remainder takes the sign of the year, hence the second step: -1 gives 99, 2024 gives 24.
int twoDigitYear(int year)
{
    return (year % 100 + 100) % 100;
}

std::string yearMonthDay(int year, int yearWidth, const Date& date)
{
    std::string out;
    appendPadded(out, year, yearWidth);
    appendPadded(out, date.month, 2);
    appendPadded(out, date.day, 2);
    return out;
}

// Month, day and year with the regional date separator between them.
std::string monthDayYear(const Date& date, int year, int yearWidth)
{
    const char separator = regional().dateSeparator;
    std::string out;
    appendPadded(out, date.month, 2);
    out.push_back(separator);
    appendPadded(out, date.day, 2);
    out.push_back(separator);
    appendPadded(out, year, yearWidth);
    return out;
}

// The common case at a fraction of the cost: when the value rounded to `decimals` places reads back as
// the same double and has at most 12 significant digits, those digits are the shortest text of the
// value (no other text with as many decimals lies that close to it), so nothing is rounded and the
// result is the same as from the digits of std::to_chars.
bool appendFixedExactly(double value, int decimals, std::string& out)
{
    // These powers and any integer below 10^12 are exact as doubles, so the division further down
    // rounds only once and gives the very double that the decimal text would read back as.
    constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    constexpr double kLimit = 1e12;
    if (decimals >= static_cast<int>(std::size(kPowers))) {
        return false;
    }
    // Relies on formatFixed having raised negative counts to 0; a negative index would read
    // outside the table.
    const double power = kPowers[decimals];
    const double scaled = value * power;
    if (!(scaled > -kLimit && scaled < kLimit)) {
        return false;
    }
    const long long rounded = std::llround(scaled);
    // The limit is checked again because rounding can reach it: 999999999999.6 becomes 10^12,
    // which has 13 digits. 2.675 with 2 decimals fails the last test, since neither 2.67 nor 2.68
    // equals it, and is left to the digit path.
    if (rounded <= -1000000000000LL || rounded >= 1000000000000LL || static_cast<double>(rounded) / power != value) {
        return false;
    }
    char digits[24];
    const unsigned long long magnitude =
        rounded < 0 ? 0ULL - static_cast<unsigned long long>(rounded) : static_cast<unsigned long long>(rounded);
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
    const auto length = static_cast<int>(result.ptr - digits);
    if (rounded < 0) {
        out.push_back('-');
    }
    // 0.05 with 2 decimals has rounded 5 and length 1: "0", the separator, one filling zero, then
    // "5".
    if (length <= decimals) {
        out.push_back('0');
    } else {
        out.append(digits, static_cast<std::size_t>(length - decimals));
    }
    if (decimals > 0) {
        out.push_back(regional().decimalSeparator);
        if (length < decimals) {
            out.append(static_cast<std::size_t>(decimals - length), '0');
        }
        const int fraction = std::min(length, decimals);
        out.append(result.ptr - fraction, static_cast<std::size_t>(fraction));
    }
    return true;
}

} // namespace

std::string formatFixed(double value, int decimals)
{
    if (!std::isfinite(value)) {
        throw FormatError("Unable to write a number that is not finite");
    }
    decimals = std::max(decimals, 0);
    {
        std::string out;
        if (appendFixedExactly(value, decimals, out)) {
            return out;
        }
    }

    std::string digits;
    int exponent = 0;
    shortestDigits(value, digits, exponent);
    // 1234567890123 with 2 decimals has exponent 12, so 12 digits are kept rather than 15 and the
    // text is 1234567890120.00.
    roundDigits(digits, exponent, std::min(maxSignificantDigits, exponent + 1 + decimals));
    const bool zero = digits.empty() || digits == "0";

    // digits[i] stands for 10^(exponent - i).
    const auto digitAt = [&digits, exponent](int power) {
        // Positions before the first digit or after the last kept one read as '0', so a value
        // rounded away to no digits still prints in full.
        const int index = exponent - power;
        return index >= 0 && index < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(index)] : '0';
    };
    std::string out;
    out.reserve(static_cast<std::size_t>(std::max(exponent, 0) + decimals + 3));
    if (std::signbit(value) && !zero) {
        out.push_back('-');
    }
    for (int power = std::max(exponent, 0); power >= 0; --power) {
        out.push_back(digitAt(power));
    }
    if (decimals > 0) {
        out.push_back(regional().decimalSeparator);
        for (int power = -1; power >= -decimals; --power) {
            out.push_back(digitAt(power));
        }
    }
    return out;
}

std::string formatInteger(std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Trim(std::string_view text)
{
    return std::string(trimControls(text));
}

std::string padLeft(std::string_view text, std::size_t width, char fill)
{
    std::string out;
    if (text.size() < width) {
        out.assign(width - text.size(), fill);
    }
    out.append(text);
    return out;
}

std::string formatIntegerGrouped(std::int64_t value)
{
    const std::string digits = formatInteger(value);
    const std::size_t first = value < 0 ? 1 : 0;
    const std::string& separator = regional().thousandsSeparator;
    std::string text = digits.substr(0, first);
    for (std::size_t i = first; i < digits.size(); ++i) {
        // Counts from the right: in "-1234567" separators go before the '2' and the '5'. The test
        // against first keeps one from following the sign.
        if (i > first && (digits.size() - i) % 3 == 0) {
            text += separator;
        }
        text += digits[i];
    }
    return text;
}

std::string formatIntegerPadded(std::int64_t value, std::size_t width)
{
    const std::string text = formatInteger(value);
    if (value >= 0) {
        return padLeft(text, width);
    }
    // Here the sign counts towards the width, unlike in appendPadded. Width 0 is handled apart
    // because subtracting 1 from an unsigned 0 would wrap to a huge number.
    return "-" + padLeft(std::string_view(text).substr(1), width > 0 ? width - 1 : 0);
}

std::string formatYymmdd(const Date& date)
{
    return yearMonthDay(twoDigitYear(date.year), 2, date);
}

std::string formatYyyymmdd(const Date& date)
{
    return yearMonthDay(date.year, 4, date);
}

std::string formatMdyy(const Date& date)
{
    return monthDayYear(date, twoDigitYear(date.year), 2);
}

std::string formatMdyyyy(const Date& date)
{
    return monthDayYear(date, date.year, 4);
}

std::string formatHhmmss(const TimeOfDay& time)
{
    std::string out;
    appendPadded(out, time.hour, 2);
    appendPadded(out, time.minute, 2);
    appendPadded(out, time.second, 2);
    return out;
}

std::optional<Date> parseMdyyyy(std::string_view text)
{
    return Date::parseMdy(text, regional().dateSeparator);
}

} // namespace common
