/*
 * Checks that number and date formats are taken from a C library locale, given by name or, for an
 * empty name, by the environment, and that US defaults apply where a locale is missing or says
 * nothing. The first test changes the environment of the process.
 */
#include "common/core/regional.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(RegionalSettings, FromTheCLibraryLocale)
{
    // scripts/install-deps.sh --test generates the locale.
    if (common::regionalSettingsOfLocale("de_DE.UTF-8").decimalSeparator != ',') {
        // A missing locale gives the US point, so the comma tells whether it is installed.
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated";
    }
    const common::RegionalSettings german = common::regionalSettingsOfLocale("de_DE.UTF-8");
    EXPECT_EQ(german.decimalSeparator, ',');
    EXPECT_EQ(german.dateSeparator, '.');
    EXPECT_EQ(german.shortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(german.longTimeFormat, "HH:mm:ss");
    EXPECT_EQ(german.thousandsSeparator, ".");
    // The C locale has no thousands separator of its own; the comma is the US default filled in.
    EXPECT_EQ(common::regionalSettingsOfLocale("C").thousandsSeparator, ",");

    // The environment decides for the programs: LC_ALL over LC_NUMERIC over LANG.
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_NUMERIC");
    ::unsetenv("LC_TIME");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(common::regionalSettingsOfLocale("").decimalSeparator, ',');
    ::setenv("LC_ALL", "C", 1);
    // LANG still names the German locale here, so the point shows that LC_ALL goes first.
    EXPECT_EQ(common::regionalSettingsOfLocale("").decimalSeparator, '.');
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
}

TEST(RegionalSettings, CAndMissingLocalesGiveTheUsDefaults)
{
    // A default-constructed object holds the US values that the fallback is compared with.
    const common::RegionalSettings defaults;
    for (const char* name : {"C", "POSIX", "xx_NOWHERE.UTF-8"}) {
        const common::RegionalSettings settings = common::regionalSettingsOfLocale(name);
        EXPECT_EQ(settings.decimalSeparator, defaults.decimalSeparator) << name;
        EXPECT_EQ(settings.dateSeparator, defaults.dateSeparator) << name;
        EXPECT_EQ(settings.shortDateFormat, defaults.shortDateFormat) << name;
    }
}

} // namespace
