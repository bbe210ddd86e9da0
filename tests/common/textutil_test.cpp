/*
 * Checks the small text helpers: trimming, ASCII case, quoting, counting and cutting UTF-8
 * characters, control characters and URL paths. The inputs sit at the edges where neighbouring
 * helpers differ, such as a tab, a NUL, a no-break space or a character of several bytes.
 */
#include "common/core/textutil.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

TEST(TextUtil, EachTrimTakesOffItsOwnBlanks)
{
    struct Case
    {
        std::string_view text;
        std::string_view spaces;
        std::string_view trailingSpaces;
        std::string_view blanks;
        std::string_view whitespace;
        std::string_view controls;
    };
    // The columns show how the trims widen: spaces, then tabs too, then line ends with vertical
    // tab and form feed, and at last the other control characters. In "\x01 a\x1f" only the last
    // trim changes anything, because \x01 shields the space behind it. The sv suffix keeps the
    // NULs within the view.
    const Case cases[] = {
        {"", "", "", "", "", ""},
        {"   ", "", "", "", "", ""},
        {"  a b  ", "a b", "  a b", "a b", "a b", "a b"},
        {"\t a \t", "\t a \t", "\t a \t", "a", "a", "a"},
        {"\r\na\v\f", "\r\na\v\f", "\r\na\v\f", "\r\na\v\f", "a", "a"},
        {"\x01 a\x1f", "\x01 a\x1f", "\x01 a\x1f", "\x01 a\x1f", "\x01 a\x1f", "a"},
        {"\0a\0"sv, "\0a\0"sv, "\0a\0"sv, "\0a\0"sv, "\0a\0"sv, "a"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"}, // no-break space stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(common::trimSpaces(c.text), c.spaces);
        EXPECT_EQ(common::trimTrailingSpaces(c.text), c.trailingSpaces);
        EXPECT_EQ(common::trimBlanks(c.text), c.blanks);
        EXPECT_EQ(common::trimWhitespace(c.text), c.whitespace);
        EXPECT_EQ(common::trimControls(c.text), c.controls);
    }
}

TEST(TextUtil, TrimsGiveViewsIntoTheText)
{
    // Callers take positions from the result, so even an all-blank text gives a view inside it.
    const std::string_view text = "key  =  ";
    // The text is 8 characters long, so this view holds its last two blanks. trimBlanks works from
    // the front and ends with an empty view at position 8; trimTrailingSpaces works from the back
    // and leaves its empty view at position 6.
    const std::string_view value = text.substr(6);
    EXPECT_EQ(common::trimBlanks(value).data(), text.data() + text.size());
    EXPECT_EQ(common::trimTrailingSpaces(value).data(), value.data());
    const std::string_view word = common::trimBlanks(" \tname\t ");
    EXPECT_EQ(word, "name");
}

TEST(TextUtil, CaseOnlyOfAsciiLetters)
{
    EXPECT_TRUE(common::equalsNoCase("HfInv", "hfinv"));
    EXPECT_TRUE(common::equalsNoCase("", ""));
    EXPECT_FALSE(common::equalsNoCase("HFINV", "HFINV "));
    EXPECT_FALSE(common::equalsNoCase("\xC4", "\xE4")); // Ä and ä in Windows-1252 stay different
    EXPECT_FALSE(common::equalsNoCase("[", "{"));       // 0x5B and 0x7B differ by the case bit only
    EXPECT_EQ(common::upperCase("coyData_1\xE4"), "COYDATA_1\xE4");
}

TEST(TextUtil, QuotedDoublesTheClosingCharacter)
{
    EXPECT_EQ(common::quoted("COYDATA", '"'), "\"COYDATA\"");
    EXPECT_EQ(common::quoted("a\"b", '"'), "\"a\"\"b\"");
    EXPECT_EQ(common::quoted("O'Neil", '\''), "'O''Neil'");
    EXPECT_EQ(common::quoted("", '\''), "''");
    // Only the closing character is doubled, so "}" becomes "}}" while the "{" inside stays
    // single.
    EXPECT_EQ(common::quoted("p}w{d", '{', '}'), "{p}}w{d}");
}

TEST(TextUtil, CharactersOfUtf8AreNeverCutInTwo)
{
    EXPECT_EQ(common::characterCount(""), 0U);
    EXPECT_EQ(common::characterCount("DAIRY"), 5U);
    EXPECT_EQ(common::characterCount("\xC3\x84PFEL \xE2\x82\xAC"), 7U); // Ä, 4 letters, blank, €
    EXPECT_EQ(common::firstCharacters("ABCDEF", 3), "ABC");
    EXPECT_EQ(common::firstCharacters("AB", 3), "AB");
    EXPECT_EQ(common::firstCharacters("ABC", 0), "");
    EXPECT_EQ(common::firstCharacters("\xC3\x84\xC3\x84\xC3\x84", 2), "\xC3\x84\xC3\x84");
    // The euro sign takes three bytes, so two characters here are four bytes; a cut by bytes would
    // split it.
    EXPECT_EQ(common::firstCharacters("A\xE2\x82\xAC", 2), "A\xE2\x82\xAC");
}

TEST(TextUtil, ControlsBecomeBlanks)
{
    // Each control character gives one blank, so CR LF becomes two and the length stays the same.
    EXPECT_EQ(common::controlsToBlanks("MIX\r\nWELL\t\x7F!"), "MIX  WELL  !");
    EXPECT_EQ(common::controlsToBlanks("A \"B\", C \xC3\x84"), "A \"B\", C \xC3\x84");
}

TEST(TextUtil, ControlCharactersAreFoundAndShownEscaped)
{
    EXPECT_FALSE(common::hasControlCharacter("/QSYS.LIB/TG LIB.LIB/ \xC3\x84"));
    // The last text is built with its length, since a plain literal would end at the NUL and hold
    // no control character at all.
    for (const std::string& text : std::vector<std::string>{"a\rb", "a\nb", "\t", "x\x7F", std::string("a\0b", 3)}) {
        EXPECT_TRUE(common::hasControlCharacter(text)) << common::escapeControls(text);
    }
    EXPECT_EQ(common::escapeControls("bad\rname\x1F.csv\x7F"), "bad\\x0Dname\\x1F.csv\\x7F");
    // A backslash is left as it is, so the escaped form is meant for display and cannot be turned
    // back reliably.
    EXPECT_EQ(common::escapeControls("A \\ \xC3\x84"), "A \\ \xC3\x84");
}

TEST(TextUtil, UrlPathsKeepOnlyUnreservedCharactersAndSlashes)
{
    EXPECT_EQ(common::percentEncodePath("/ifs/in-1/A_B.~x"), "/ifs/in-1/A_B.~x");
    EXPECT_EQ(common::percentEncodePath("in dir/REMOTE 1.TLG"), "in%20dir/REMOTE%201.TLG");
    // A percent sign is encoded as well, so a path that is already encoded would be encoded a
    // second time.
    EXPECT_EQ(common::percentEncodePath("a%b;c?d#e"), "a%25b%3Bc%3Fd%23e");
    // The encoding goes byte by byte: the two UTF-8 bytes of Ä become two escapes.
    EXPECT_EQ(common::percentEncodePath("\xC3\x84\r\n"), "%C3%84%0D%0A");
    EXPECT_EQ(common::percentEncodePath(""), "");
}

} // namespace
