/*
 * Pins down how text files are written and read. The writer turns UTF-8 lines into Windows-1252
 * with CR LF ends, and the reader picks its decoding from the byte order mark and accepts mixed
 * line ends. Streams that run full or break check that errors surface as FileError with a usable
 * message, and a large file written and read back ties the two halves together.
 */
#include "common/core/textfile.h"

#include "tests/support/failingstream.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

using testsupport::TempFolder;
using testsupport::writeBytes;

// Runs the action and gives back the text of its FileError. When nothing is thrown the fixed text
// comes back, so the caller's search for a message fails and prints it; other exceptions pass
// through to the test framework.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const common::FileError& error) {
        return error.what();
    }
    return "(no FileError)";
}

TEST(TextLineWriter, WritesWindows1252WithCrLfAndNoByteOrderMark)
{
    std::ostringstream out;
    common::TextLineWriter writer(out);
    writer.writeLine("\"100\",\"1905310045678\"");
    writer.writeLine("");
    // The characters ö, ß and € have one-byte forms (F6, DF, 80), while the last one has none and
    // becomes "?". The literal is split before "e" because a hex escape would otherwise take that
    // letter as a further digit.
    writer.writeLine("Gr\xC3\xB6\xC3\x9F"
                     "e \xE2\x82\xAC \xE6\x97\xA5");
    writer.writeLines(Lines{"a", "b"});
    EXPECT_EQ(out.str(), "\"100\",\"1905310045678\"\r\n\r\nGr\xF6\xDF"
                         "e \x80 ?\r\na\r\nb\r\n");
}

TEST(TextLineWriter, FullDeviceFailsAtTheLineThatDoesNotFit)
{
    // Nine bytes fit: "abc" with its line end takes five and "d" with its own takes three, which
    // leaves room for just the "e" of "efg".
    testsupport::FailingStream out(9);
    common::TextLineWriter writer(out, "C:\\WEM\\FeedOrd.TMP");
    writer.writeLine("abc");
    writer.writeLine("d");
    const std::string message = messageOf([&writer] { writer.writeLine("efg"); });
    EXPECT_NE(message.find("Unable to write to C:\\WEM\\FeedOrd.TMP"), std::string::npos) << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_EQ(out.written(), "abc\r\nd\r\ne");
    // The stream stays failed: every later line fails too.
    EXPECT_THROW(writer.writeLine(""), common::FileError);
}

TEST(TextLineWriter, StreamWithoutPathGetsAGeneralMessage)
{
    testsupport::FailingStream out(0);
    common::TextLineWriter writer(out);
    const std::string message = messageOf([&writer] { writer.writeLine("x"); });
    // A find position of 0 means that the message starts with this text.
    EXPECT_EQ(message.rfind("Unable to write the text", 0), 0u) << message;
}

TEST(TextLineWriter, FailureSeenOnlyAtFlushIsReported)
{
    // The device exists on Linux but not on each platform, so the test is skipped where it is
    // absent.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::ofstream out("/dev/full", std::ios::binary);
    ASSERT_TRUE(out);
    common::TextLineWriter writer(out, "/dev/full");
    // This short line stays in the stream's buffer and seems to succeed. The device refuses it
    // only when flush hands the bytes over, which is why a caller must flush before trusting the
    // result.
    writer.writeLine("buffered");
    const std::string message = messageOf([&writer] { writer.flush(); });
    EXPECT_NE(message.find("Unable to write to /dev/full"), std::string::npos) << message;
}

TEST(SplitTextLines, LineEnds)
{
    struct Case
    {
        std::string content;
        Lines lines;
    };
    // CR LF counts as one end, but LF CR as two: "\r\r\n\n" splits into CR, CR LF and LF, giving
    // three empty lines. An end at the very end of the text opens no further line. The NUL case
    // passes its length, as the literal would otherwise stop at the NUL.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"\r\r\n\n", {"", "", ""}},
        {"a\n\nb\r\rc\n\r", {"a", "", "b", "", "c", ""}},
        {" x \t\r\n", {" x \t"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& [content, lines] : cases) {
        EXPECT_EQ(common::splitTextLines(content), lines) << content;
    }
}

TEST(SplitTextLines, EncodingFollowsTheByteOrderMark)
{
    struct Case
    {
        std::string content;
        Lines lines;
    };
    const std::string size = "Gr\xC3\xB6\xC3\x9F"
                             "e"; // Größe
    const std::string replacement = "\xEF\xBF\xBD";
    // Without a mark the bytes are Windows-1252, so 0x80 reads as the euro sign. Bytes that do not
    // decode give one replacement character at each bad place instead of an error. The surrogate
    // pair D83D DE00 joins to U+1F600, which is F0 9F 98 80 in UTF-8. The UTF-16 texts hold NULs
    // and so need explicit lengths.
    const Case cases[] = {
        {"Gr\xF6\xDF"
         "e\r\n\x80",
         {size, "\xE2\x82\xAC"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF"
         "Gr\xC3\xB6\xC3\x9F"
         "e\r\nx",
         {size, "x"}},
        {"\xEF\xBB\xBF"
         "a\xF6"
         "b\xC3",
         {"a" + replacement + "b" + replacement}},
        {std::string("\xFF\xFE"
                     "a\0\r\0\n\0\xAC\x20",
                     10),
         {"a", "\xE2\x82\xAC"}},
        {std::string("\xFE\xFF\0a\0\n\x20\xAC", 8), {"a", "\xE2\x82\xAC"}},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {"\xF0\x9F\x98\x80"}}, // surrogate pair
        {std::string("\xFF\xFE\x00\xDE"
                     "a\0",
                     6),
         {replacement + "a"}}, // lone low surrogate
        {std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         {replacement + "a"}}, // lone high surrogate
        {std::string("\xFF\xFE"
                     "a\0b",
                     5),
         {"a" + replacement}}, // odd last byte
        {"\xFF\xFE", {}},
        // Only a mark at the very start counts.
        {"x\xEF\xBB\xBF", {"x\xC3\xAF\xC2\xBB\xC2\xBF"}},
    };
    for (const auto& [content, lines] : cases) {
        EXPECT_EQ(common::splitTextLines(content), lines) << content;
    }
}

TEST(ReadTextLines, ReadsAStreamAndReportsAReadError)
{
    std::istringstream in("1\r\n2\n3");
    EXPECT_EQ(common::readTextLines(in), (Lines{"1", "2", "3"}));

    testsupport::BrokenInputBuf broken("1\r\n2");
    std::istream brokenIn(&broken);
    // A read error must not pass for the end of the text, or a caller would take "1" and "2" for
    // the complete content.
    EXPECT_THROW(common::readTextLines(brokenIn), common::FileError);
}

TEST(ReadTextFile, ReadsWhatTheWriterWrote)
{
    TempFolder folder;
    const auto path = folder.path() / "FeedOrd.csv";
    Lines lines;
    // At roughly 30 bytes a line this makes about 3 MB, and each line holds an é that has to be
    // converted in both directions.
    for (int index = 0; index < 100000; ++index) {
        lines.push_back("\"200\",\"" + std::to_string(index) + "\",\"Caf\xC3\xA9\",,\"12.50\"");
    }
    // An empty line just before the end shows that such lines survive, and that the final line end
    // adds none after "last".
    lines.emplace_back("");
    lines.emplace_back("last");
    {
        // The inner block closes the file before it is read back.
        std::ofstream out(path, std::ios::binary);
        common::TextLineWriter writer(out, path);
        writer.writeLines(lines);
        writer.flush();
    }
    EXPECT_EQ(common::readTextFile(path), lines);
}

TEST(ReadTextFile, EmptyFileHasNoLines)
{
    TempFolder folder;
    writeBytes(folder.path() / "empty.csv", "");
    EXPECT_TRUE(common::readTextFile(folder.path() / "empty.csv").empty());
}

TEST(ReadTextFile, MissingFileAndFolderAreErrors)
{
    TempFolder folder;
    const auto missing = folder.path() / "missing.csv";
    const std::string message = messageOf([&missing] { common::readTextFile(missing); });
    EXPECT_NE(message.find("Unable to open " + missing.string()), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;

    // On Linux a folder can be opened for reading and fails only at the read, so a check of the
    // open alone would miss it.
    EXPECT_THROW(common::readTextFile(folder.path()), common::FileError);
}

} // namespace
