/*
 * Runs a table of paths through the function that derives a temporary file's name, covering both
 * kinds of separator and names without an extension.
 */
#include "common/core/tempname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TempNameOf, ReplacesTheExtensionOfTheNamePart)
{
    struct Case
    {
        std::string path;
        std::string expected;
    };
    // A dot counts only after the last slash or backslash: "C:/x.y/FeedOrd" has its dot in the
    // folder, so ".TMP" is appended. The blank after " FeedOrd.csv " goes with the extension,
    // while the leading one stays.
    const Case cases[] = {
        {"FeedOrd.csv", "FeedOrd.TMP"},
        {"C:/x.y/FeedOrd", "C:/x.y/FeedOrd.TMP"},
        {"a.b.c", "a.b.TMP"},
        {"C:\\WEM\\data_io\\FeedOrd.csv", "C:\\WEM\\data_io\\FeedOrd.TMP"},
        {"C:\\x.y\\FeedOrd", "C:\\x.y\\FeedOrd.TMP"},
        {"C:\\WEM\\WEMSpeak\\data_io\\BatchingOrders-ToWEM.csv",
         "C:\\WEM\\WEMSpeak\\data_io\\BatchingOrders-ToWEM.TMP"},
        {"/srv/out.d/Prodexp.dat", "/srv/out.d/Prodexp.TMP"},
        {"FeedOrd.", "FeedOrd.TMP"},
        {" FeedOrd.csv ", " FeedOrd.TMP"},
        // The last "." of the name may be its first character: the whole name is the extension.
        {".profile", ".TMP"},
        {"dir/.profile", "dir/.TMP"},
        {"FeedOrd.TMP", "FeedOrd.TMP"},
        {"", ".TMP"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(common::TempNameOf(path).string(), expected) << path;
    }
}

} // namespace
