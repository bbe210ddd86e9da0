/*
 * Keeps one process-wide set of regional settings and can fill it from a C library locale. The
 * locale's separators and its date and time formats are looked up, the formats are rewritten as
 * letter patterns, and the result replaces the shared object as a whole. regional() hands out a
 * reference to that object, so a later setRegional() shows through references already held. There
 * is no lock, so a replacement must not overlap reads on other threads.
 */
#include "common/core/regional.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <utility>

namespace common {

namespace {

RegionalSettings& current()
{
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    static RegionalSettings settings;
    return settings;
}

bool isSingleAscii(const char* text)
{
    // The separator fields hold one char, so longer or empty texts are refused. Bytes of a
    // multi-byte character fail the range test whether char is signed or not.
    return text != nullptr && std::strlen(text) == 1 && text[0] > ' ' && text[0] < 127;
}

// A C library date or time format ("%d.%m.%Y", "%I:%M:%S %p") in the pattern letters the settings use.
std::string patternOf(const char* format, locale_t locale)
{
    std::string pattern;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%' || c[1] == '\0') {
            pattern += *c;
            continue;
        }
        switch (*++c) {
        case 'd':
            pattern += "dd";
            break;
        case 'e':
            pattern += "d";
            break;
        case 'm':
            pattern += "MM";
            break;
        case 'Y':
            pattern += "yyyy";
            break;
        case 'y':
            pattern += "yy";
            break;
        case 'H':
            pattern += "HH";
            break;
        case 'I':
            pattern += "hh";
            break;
        case 'M':
            pattern += "mm";
            break;
        case 'S':
            pattern += "ss";
            break;
        case 'p':
            pattern += "AP";
            break;
        // The locale's own 12-hour format is itself a format string, so it is translated by the
        // same function.
        case 'r':
            pattern += patternOf(nl_langinfo_l(T_FMT_AMPM, locale), locale);
            break;
        case 'T':
            pattern += "HH:mm:ss";
            break;
        default:
            pattern += *c;
            break;
        }
    }
    return pattern;
}

} // namespace

const RegionalSettings& regional() noexcept
{
    return current();
}

void setRegional(RegionalSettings settings)
{
    current() = std::move(settings);
}

RegionalSettings regionalSettingsOfLocale(const std::string& name)
{
    RegionalSettings settings;
    const locale_t locale = ::newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return settings;
    }
    // Points into the locale's data, so whatever is kept from it must be copied before
    // freelocale().
    const char* dateFormat = nl_langinfo_l(D_FMT, locale);
    // The C locale and the U.S. ones keep the U.S. forms the programs were made with.
    const bool american = std::strncmp(dateFormat, "%m/%d/", 6) == 0 &&
                          isSingleAscii(nl_langinfo_l(RADIXCHAR, locale)) && nl_langinfo_l(RADIXCHAR, locale)[0] == '.';
    if (!american) {
        if (const char* radix = nl_langinfo_l(RADIXCHAR, locale); isSingleAscii(radix)) {
            settings.decimalSeparator = radix[0];
        }
        // Finds the first visible ASCII character outside a conversion: in "%d.%m.%Y" it steps
        // over "%d" and stops at ".". If there is none, "/" stays.
        for (const char* c = dateFormat; *c != '\0'; ++c) {
            if (*c == '%' && c[1] != '\0') {
                ++c;
            } else if (*c > ' ' && *c < 127) {
                settings.dateSeparator = *c;
                break;
            }
        }
        settings.thousandsSeparator = nl_langinfo_l(THOUSEP, locale);
        settings.shortDateFormat = patternOf(dateFormat, locale);
        settings.longTimeFormat = patternOf(nl_langinfo_l(T_FMT, locale), locale);
    }
    ::freelocale(locale);
    return settings;
}

void setRegionalFromSystemLocale()
{
    setRegional(regionalSettingsOfLocale(""));
}

} // namespace common
