/*
 * Checks the conversion between UTF-8 and single-byte code pages, and the pair of helpers that
 * encode and decode one UTF-8 character. The Windows-1252 cases go through the ready-made
 * functions, while the EBCDIC case builds a CodeConverter from a code page name. Each direction is
 * held against fixed byte strings, and a run over all 256 byte values shows that nothing is lost
 * there and back. Input that cannot be converted turns into "?" and does not fail; a code page
 * that cannot be used is refused when the converter is built.
 */
#include "common/core/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string allBytes()
{
    std::string bytes;
    // The counter is an int because an unsigned char could not reach 256 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

TEST(CodeConverter, Windows1252ReadsEveryByteAndWritesItBack)
{
    const std::string bytes = allBytes();
    const std::string utf8 = common::fromWindows1252(bytes);
    // Two bytes that read as the same character, or a byte that reads as none, could not both come
    // back, so equality here proves the mapping is one to one.
    EXPECT_EQ(common::toWindows1252(utf8), bytes);
}

TEST(CodeConverter, Windows1252Characters)
{
    struct Case
    {
        std::string bytes;
        std::string utf8;
    };
    // "Gr\xF6\xDF" and "e" are separate literals because a hex escape takes in every hex digit
    // that follows, so "\xDFe" would be one escape too large for a char. The last row gives its
    // length, 3, as a plain literal would end at the zero byte.
    const Case cases[] = {
        {"plain ASCII, 1.5", "plain ASCII, 1.5"},
        {"\x80", "\xE2\x82\xAC"}, // euro sign
        {"Gr\xF6\xDF"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},                // Größe
        {"\x9F", "\xC5\xB8"}, // Ÿ
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        // The five bytes Windows-1252 leaves undefined read as the C1 controls of the same number.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, utf8] : cases) {
        EXPECT_EQ(common::fromWindows1252(bytes), utf8);
        EXPECT_EQ(common::toWindows1252(utf8), bytes);
    }
}

TEST(CodeConverter, CharactersOutsideTheCodePageBecomeOneReplacementEach)
{
    EXPECT_EQ(common::toWindows1252("\xE6\x97\xA5\xE6\x9C\xAC 1"), "?? 1"); // two CJK characters
    EXPECT_EQ(common::toWindows1252("x\xF0\x9F\x98\x80y"), "x?y");          // four-byte emoji
    EXPECT_EQ(common::toWindows1252("\xC4\x80\xE2\x82\xAC"), "?\x80");      // Ā is not in the page
    EXPECT_EQ(common::toWindows1252("\xC2\xA0\xC3\xBF"), "\xA0\xFF");
}

TEST(CodeConverter, InvalidUtf8BecomesOneReplacementPerBadByte)
{
    struct Case
    {
        std::string utf8;
        std::string bytes;
    };
    // A bad sequence is not swallowed as a unit. In "\xE2\x82x" the first byte announces three,
    // "x" does not continue it, so E2 and 82 give one "?" each and reading resumes at "x". ED A0
    // 80 would be U+D800 and F4 90 80 80 would be U+110000, hence three and four replacements.
    const Case cases[] = {
        {"\xFF", "?"},
        {"a\xC3", "a?"},              // truncated at the end
        {"\xE2\x82x", "??x"},         // truncated in the middle
        {"\x80\xBF", "??"},           // stray continuation bytes
        {"\xC0\xAF", "??"},           // overlong "/"
        {"\xE0\x80\xAF", "???"},      // overlong
        {"\xED\xA0\x80", "???"},      // surrogate
        {"\xF4\x90\x80\x80", "????"}, // above U+10FFFF
        {"\xC3\xA9\xFE\xC3\xA9", "\xE9?\xE9"},
    };
    for (const auto& [utf8, bytes] : cases) {
        EXPECT_EQ(common::toWindows1252(utf8), bytes) << utf8;
    }
}

TEST(CodeConverter, Ebcdic)
{
    const common::CodeConverter ebcdic("IBM037");
    EXPECT_EQ(ebcdic.fromUtf8("A1 a"), "\xC1\xF1\x40\x81");
    EXPECT_EQ(ebcdic.toUtf8("\xC1\xF1\x40\x81"), "A1 a");
    // The replacement is the byte 0x3F here too, not 0x6F, which is the question mark in EBCDIC.
    EXPECT_EQ(ebcdic.fromUtf8("\xE2\x82\xAC"), "?"); // no euro sign in code page 37
    EXPECT_EQ(ebcdic.fromUtf8("\xFF"), "?");
    const std::string bytes = allBytes();
    EXPECT_EQ(ebcdic.fromUtf8(ebcdic.toUtf8(bytes)), bytes);
}

TEST(CodeConverter, AppendsToExistingText)
{
    std::string out = "x";
    // The two calls go in opposite directions: the first appends the code page byte E9, the second
    // the UTF-8 pair C3 A9. The leading "x" shows that neither clears the string first.
    common::windows1252().appendFromUtf8("\xC3\xA9", out);
    common::windows1252().appendUtf8("\xE9", out);
    EXPECT_EQ(out, "x\xE9\xC3\xA9");
}

TEST(CodeConverter, RefusesUnknownAndMultiByteCodePages)
{
    EXPECT_THROW(common::CodeConverter("NO-SUCH-CODE-PAGE"), common::CodePageError);
    EXPECT_THROW(common::CodeConverter("UTF-8"), common::CodePageError);
    EXPECT_THROW(common::CodeConverter("UTF-16LE"), common::CodePageError);
    // The EXPECT_THROW above already proves that this name is refused, so this block looks at the
    // message alone: it has to name the code page.
    try {
        common::CodeConverter converter("NO-SUCH-CODE-PAGE");
    } catch (const common::CodePageError& error) {
        EXPECT_NE(std::string(error.what()).find("NO-SUCH-CODE-PAGE"), std::string::npos);
    }
}

TEST(Utf8, DecodeAndEncodeAgree)
{
    // These are the edges of the encoded lengths: 7F is the last one-byte character, 80 and 7FF
    // bound two bytes, 800 starts three, 10000 starts four and 10FFFF is the last character there
    // is.
    for (const char32_t character :
         {U'\0', U'A', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFD', U'\x10000', U'\x10FFFF'}) {
        std::string text;
        common::appendUtf8Char(character, text);
        char32_t decoded = 0;
        // The return value is the number of bytes used. For U'\0' it alone tells success, since
        // decoded already starts at 0.
        EXPECT_EQ(common::decodeUtf8Char(text, decoded), text.size());
        EXPECT_EQ(decoded, character);
    }
}

} // namespace
