/*
 * Renders a date and a time of day by walking a pattern once from left to right. Each turn of the
 * loop consumes one piece (a quoted text, an AM/PM marker or a run of one repeated character) and
 * appends its result to the output. Neither value is checked here, so the caller answers for their
 * ranges.
 */
#include "common/core/datetimeformat.h"

#include "common/core/formatting.h"

namespace common {

namespace {

// Counts how often the character at `i` repeats from there, so "yyyy" gives 4. `i` must lie inside
// the pattern; the result is at least 1, which keeps the caller's loop moving.
std::size_t runLength(std::string_view pattern, std::size_t i)
{
    std::size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == pattern[i]) {
        ++n;
    }
    return n;
}

std::string number(int value, std::size_t width)
{
    return formatIntegerPadded(value, width);
}

} // namespace

std::string formatDateTimePattern(std::string_view pattern, const Date& date, const TimeOfDay& time)
{
    // Settled before the loop because an h can stand ahead of the marker, as in "h:mm AP".
    const bool twelveHour =
        pattern.find("AP") != std::string_view::npos || pattern.find("ap") != std::string_view::npos;
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            std::size_t j = i + 1;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] == '\'') {
                    if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                        out += '\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                out += pattern[j];
            }
            if (j == i + 1 && j < pattern.size()) {
                out += '\''; // '' outside quoted text
            }
            // Steps past the closing quote; without one, j is the pattern's length and the loop
            // ends.
            i = j + 1;
            continue;
        }
        if ((c == 'A' && i + 1 < pattern.size() && pattern[i + 1] == 'P') ||
            (c == 'a' && i + 1 < pattern.size() && pattern[i + 1] == 'p')) {
            const bool pm = time.hour >= 12;
            out += c == 'A' ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
            i += 2;
            continue;
        }
        const std::size_t n = runLength(pattern, i);
        switch (c) {
        case 'd':
            out += number(date.day, n >= 2 ? 2 : 1);
            break;
        case 'M':
            out += number(date.month, n >= 2 ? 2 : 1);
            break;
        case 'y':
            // Fewer than four letters give the last two digits: 2005 becomes "05".
            out += n >= 4 ? number(date.year, 4) : number(date.year % 100, 2);
            break;
        case 'h': {
            int hour = time.hour;
            if (twelveHour) {
                // Hours 0 and 12 both show as 12, and 13 becomes 1.
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            out += number(hour, n >= 2 ? 2 : 1);
            break;
        }
        case 'H':
            out += number(time.hour, n >= 2 ? 2 : 1);
            break;
        case 'm':
            out += number(time.minute, n >= 2 ? 2 : 1);
            break;
        case 's':
            out += number(time.second, n >= 2 ? 2 : 1);
            break;
        case 't':
            break;
        default:
            out.append(n, c);
            break;
        }
        i += n;
    }
    return out;
}

} // namespace common
