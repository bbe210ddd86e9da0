/*
 * Checks the reading and writing of INI settings at two levels: IniText on text held in memory,
 * and IniFile on real files inside a temporary folder. The file tests mostly put exact bytes in
 * place with writeBytes, act through IniFile, then compare the value read or the whole file
 * through readBytes, so line ends, encoding and untouched lines count as much as values. Typed
 * constants from the keys namespace carry section, name and default; other calls pass these as
 * arguments. The closing tests pin those constants and check LoadHostSettings, which takes its
 * values from the same kind of file.
 */
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/settingskeys.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using common::IniFile;
using common::IniText;
namespace keys = common::keys;

namespace {

using testsupport::folderEntries;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

// GoogleTest builds a new fixture for each test, so no test sees a file that another one left
// behind.
class IniFileTest : public ::testing::Test
{
protected:
    TempFolder folder;
    // Must stay declared after folder, since members are initialised in declaration order and this
    // one is built from it. Only the path is set here; the file does not exist until a test or a
    // write creates it.
    fs::path iniPath = folder / "Mixorder.INI";
};

// ---- Reading

TEST_F(IniFileTest, NamesCompareWithoutRegardToCase)
{
    writeBytes(iniPath, "[repete]\r\nUPDATEBASEFORMULA=0\r\nexptype=3\r\n");
    IniFile ini(iniPath);
    EXPECT_FALSE(ini.read(keys::UpdateBaseFormula));
    // The default passed in is true, so false can only come from the line UPDATEBASEFORMULA=0.
    EXPECT_EQ(ini.readBool("REPETE", "UpdateBaseFormula", true), false);
    EXPECT_EQ(ini.read(keys::ExpType), 3);
    EXPECT_TRUE(ini.sectionExists("Repete"));
    EXPECT_TRUE(ini.valueExists("REPETE", "ExpType"));
}

TEST_F(IniFileTest, KeyWrittenInOneCaseIsReadInAnother)
{
    IniFile ini(iniPath);
    ini.writeBool("REPETE", "updateBaseFormula", false);
    EXPECT_FALSE(ini.readBool("REPETE", "UpdateBaseFormula", true));
    // Finds the line written above despite the other spelling and changes its value alone. The
    // spelling of the first write stays in the file, and no second section or key appears.
    ini.writeBool("repete", "UPDATEBASEFORMULA", true);
    EXPECT_EQ(readBytes(iniPath), "[REPETE]\r\nupdateBaseFormula=1\r\n");
}

TEST_F(IniFileTest, MissingFileSectionOrKeyReadsTheDefault)
{
    // This file is never created: reading has to give the defaults without throwing.
    IniFile missing(folder / "nothing.ini");
    EXPECT_EQ(missing.read(keys::ExportFile), "FeedOrd.csv");
    EXPECT_EQ(missing.read(keys::TransferInterval), 2);
    EXPECT_TRUE(missing.read(keys::Formulas));
    EXPECT_FALSE(missing.sectionExists("REPETE"));
    EXPECT_TRUE(missing.readSection("REPETE").empty());

    // Here the file and one section exist, but the keys asked for do not.
    writeBytes(iniPath, "[Transfer]\r\nHost=as400\r\n");
    IniFile ini(iniPath);
    EXPECT_EQ(ini.read(keys::MicroCode), "MI");
    EXPECT_EQ(ini.read(keys::TransferUser), "TILLGROV");
    EXPECT_EQ(ini.read(keys::TransferArea), "DEFAULT");
    EXPECT_EQ(ini.read(keys::LastPort), 27849);
    EXPECT_FALSE(ini.valueExists("Transfer", "User"));
    // Host is present under Transfer only; a lookup must not stray into another section.
    EXPECT_FALSE(ini.valueExists("REPETE", "Host"));

    // A folder where the file should be, or a path through a file, reads as missing too.
    fs::create_directory(folder / "dir.ini");
    EXPECT_EQ(IniFile(folder / "dir.ini").read(keys::TransferUser), "TILLGROV");
    EXPECT_EQ(IniFile(iniPath / "below").read(keys::TransferUser), "TILLGROV");
}

TEST(IniIntegerTest, ParsesDecimalAndHexadecimalOnly)
{
    // An empty optional means that the text as a whole is not an integer. Blanks around the number
    // are allowed, but nothing else may follow it, so "12abc" does not give 12. The range is that
    // of a signed int in both notations: 0x7FFFFFFF is the highest value, and 0x80000000 is
    // rejected instead of wrapping to a negative number. The lowest int is spelled as a
    // subtraction because 2147483648 does not fit an int literal.
    const struct
    {
        std::string_view text;
        std::optional<int> expected;
    } cases[] = {
        {"42", 42},
        {" 42\t", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"0", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},
        {"2147483648", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
        {"0x", std::nullopt},
        {"0xG", std::nullopt},
        {"0x-1", std::nullopt},
        {"--1", std::nullopt},
        {"-+1", std::nullopt},
        {"-", std::nullopt},
        {"$1F", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::parseIniInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(IniFileTest, IntegersAndBooleansFallBackToTheDefaultOnText)
{
    // BatchSize is 1 * 16 + 15 = 31. For the booleans, a number other than 0 counts as true, so 2
    // and -1 both do, while "yes" and the empty value are not integers and leave the decision to
    // the default.
    writeBytes(iniPath, "[REPETE]\nBatchSize=0x1F\nDftLoc=twelve\nLoadLbs=2\nFormulas=0\nCapacity=yes\n"
                        "ExportDrugs=\nupdateBaseFormula=-1\n");
    IniFile ini(iniPath);
    EXPECT_EQ(ini.read(keys::BatchSize), 31);
    EXPECT_EQ(ini.readInteger("REPETE", "DftLoc", 17), 17);
    EXPECT_TRUE(ini.read(keys::LoadLbs));
    EXPECT_FALSE(ini.read(keys::Formulas));
    // Asked with both defaults: the answer follows the default each time, which shows that "yes"
    // is not understood as a value.
    EXPECT_FALSE(ini.readBool("REPETE", "Capacity", false));
    EXPECT_TRUE(ini.readBool("REPETE", "Capacity", true));
    EXPECT_TRUE(ini.read(keys::ExportDrugs));
    EXPECT_TRUE(ini.read(keys::UpdateBaseFormula));
}

TEST(IniTextTest, StringValuesAreTheTextAfterTheEqualsSign)
{
    // Blanks around a name are dropped, but the value is everything after the first equals sign,
    // blanks and further equals signs included. Comment lines, lines without a name and lines
    // without an equals sign hold no key.
    IniText text("[REPETE]\r\n"
                 "  Host =SYS1\r\n"
                 "ExportFile=  C:\\Out\\feed.csv  \r\n"
                 "DataLib=\r\n"
                 "Formula=a=b=c\r\n"
                 ";MicroCode=XX\r\n"
                 "=orphan\r\n"
                 "no equals sign\r\n"
                 "MicroCode=M1\r\n"
                 "microcode=M2\r\n"
                 "[REPETE]\r\n"
                 "Capacity=1\r\n");
    EXPECT_EQ(text.value("REPETE", "Host"), "SYS1");
    EXPECT_EQ(text.value("REPETE", "ExportFile"), "  C:\\Out\\feed.csv  ");
    EXPECT_EQ(text.value("REPETE", "DataLib"), "");
    EXPECT_EQ(text.value("REPETE", "Formula"), "a=b=c");
    // With two lines of one name in a section, the first one counts.
    EXPECT_EQ(text.value("REPETE", "MicroCode"), "M1");
    EXPECT_EQ(text.value("REPETE", ";MicroCode"), std::nullopt);
    EXPECT_EQ(text.value("REPETE", ""), std::nullopt);
    EXPECT_EQ(text.value("REPETE", "no equals sign"), std::nullopt);
    // The first of two sections of one name is the one that counts.
    EXPECT_EQ(text.value("REPETE", "Capacity"), std::nullopt);
    // The lines come back as name=value with the name trimmed, so "  Host =SYS1" becomes
    // "Host=SYS1". The comment, the lines without a key, the repeated microcode and the second
    // section are all left out.
    EXPECT_EQ(text.sectionLines("REPETE"), (std::vector<std::string>{"Host=SYS1", "ExportFile=  C:\\Out\\feed.csv  ",
                                                                     "DataLib=", "Formula=a=b=c", "MicroCode=M1"}));
}

TEST(IniTextTest, OddLinesAreReadSafely)
{
    const struct
    {
        // The case with a NUL gives its length explicitly, because a view made from a plain
        // literal would stop at the NUL. Its 17 bytes are 9 for the section line and 8 for
        // "Host=", G, NUL and H, so the literal's last line feed is not part of it.
        std::string_view bytes;
        std::string_view section;
        std::string_view key;
        // Only one CR directly before the LF belongs to the line end, so "F\r\r\n" keeps a CR in
        // its value. In the case with the lone CR, Host=E is on the section's own line, where text
        // after the bracket is ignored. The UTF-8 byte order mark must be skipped, or the first
        // section would not be recognised.
        std::optional<std::string> expected;
    } cases[] = {
        {"[REPETE\nHost=A\n", "REPETE", "Host", "A"}, // no "]": the name runs to the line end
        {" [ REPETE ] trailing\n\tHost\t=B\n", "REPETE", "Host", "B"},
        {"Host=outside\n[REPETE]\n", "REPETE", "Host", std::nullopt},
        {"[]\nHost=C\n", "", "Host", "C"},
        {"[REPETE]\nHost=D", "REPETE", "Host", "D"},              // no line end at the end
        {"[REPETE]\rHost=E\r\n", "REPETE", "Host", std::nullopt}, // a lone CR does not end a line
        {"[REPETE]\nHost=F\r\r\n", "REPETE", "Host", "F\r"},
        {"[REPETE]\nHost=J\r", "REPETE", "Host", "J"}, // the file ends in the middle of CR LF
        {std::string_view("[REPETE]\nHost=G\0H\n", 17), "REPETE", "Host", std::string("G\0H", 3)},
        {"\xEF\xBB\xBF[REPETE]\r\nHost=I\r\n", "REPETE", "Host", "I"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniText(std::string(c.bytes)).value(c.section, c.key), c.expected) << c.bytes;
    }
}

TEST(IniTextTest, TextThatIsNotUtf8IsWindows1252)
{
    // The byte F6 followed by "r" is not valid UTF-8, and this settles the encoding for the whole
    // text, not just for its line. Values still come out as UTF-8: 80 is the euro sign and becomes
    // E2 82 AC, while C3 DF are two separate characters and become C3 83 C3 9F.
    IniText text("[Transfer]\r\nUser=J\xF6rg \x80\r\nArea=Gro\xC3\xDF\r\n");
    EXPECT_FALSE(text.isUtf8());
    EXPECT_EQ(text.value("Transfer", "User"), "J\xC3\xB6rg \xE2\x82\xAC");
    EXPECT_EQ(text.value("Transfer", "Area"), "Gro\xC3\x83\xC3\x9F");

    IniText utf8("[Transfer]\r\nUser=J\xC3\xB6rg\r\n");
    EXPECT_TRUE(utf8.isUtf8());
    EXPECT_EQ(utf8.value("Transfer", "User"), "J\xC3\xB6rg");
}

// ---- Writing

TEST_F(IniFileTest, WriteCreatesFileSectionAndKey)
{
    IniFile ini(iniPath);
    // The first write creates the file and the section. A new file gets CR LF line ends, and a
    // boolean is stored as 1.
    ini.write(keys::Host, "SYS1");
    ini.write(keys::BatchSize, 4000);
    ini.write(keys::LoadLbs, true);
    ini.writeString("Other", "Key", "x");
    EXPECT_EQ(readBytes(iniPath), "[REPETE]\r\nHost=SYS1\r\nBatchSize=4000\r\nLoadLbs=1\r\n[Other]\r\nKey=x\r\n");
}

TEST_F(IniFileTest, WriteLeavesEveryOtherLineAlone)
{
    // The mixture is deliberate: a key with odd spacing and case, comments, blank lines, a Host in
    // another section and a second section of the same name. Just the lines named by the writes
    // may differ afterwards.
    const std::string before = "; Tillgrove settings\n"
                               "\n"
                               "[REPETE]\n"
                               "  host = OLD   \n"
                               "Unknown=keep me\n"
                               "; comment in the section\n"
                               "\n"
                               "\n"
                               "[Other]\n"
                               "Host=not this one\n"
                               "[repete]\n"
                               "Host=second section\n";
    writeBytes(iniPath, before);
    IniFile ini(iniPath);

    // Everything before the equals sign stays as it was, including the indent and the blank after
    // the name; everything after it is replaced, so "  host = OLD   " becomes "  host =NEW".
    ini.write(keys::Host, "NEW");
    // A new key goes after the section's last line that is not blank, so the blank lines still
    // separate it from the next section.
    ini.write(keys::DataLib, "TGLIB");
    // The section does not exist yet and is added at the end of the file. The blanks around the
    // value have to survive both the write and the read below.
    ini.writeString("Last", "Key", " spaced ");

    EXPECT_EQ(readBytes(iniPath), "; Tillgrove settings\n"
                                  "\n"
                                  "[REPETE]\n"
                                  "  host =NEW\n"
                                  "Unknown=keep me\n"
                                  "; comment in the section\n"
                                  "DataLib=TGLIB\n"
                                  "\n"
                                  "\n"
                                  "[Other]\n"
                                  "Host=not this one\n"
                                  "[repete]\n"
                                  "Host=second section\n"
                                  "[Last]\n"
                                  "Key= spaced \n");
    EXPECT_EQ(ini.readString("Last", "Key", ""), " spaced ");
}

TEST_F(IniFileTest, NewLinesFollowTheFilesLineEnds)
{
    const struct
    {
        // An added line uses the line end already found in the file, and CR LF where there is
        // none. An unfinished last line is completed before anything is put after it: "A=1\r" gets
        // just its missing LF. Replacing the value of an unfinished last line adds no line end.
        std::string_view before;
        std::string_view after;
    } cases[] = {
        {"", "[REPETE]\r\nHost=X\r\n"},
        {"[REPETE]\r\nDataLib=L\r\n", "[REPETE]\r\nDataLib=L\r\nHost=X\r\n"},
        {"[REPETE]\nDataLib=L\n", "[REPETE]\nDataLib=L\nHost=X\n"},
        {"[REPETE]\nDataLib=L", "[REPETE]\nDataLib=L\nHost=X\n"},
        {"[REPETE]", "[REPETE]\r\nHost=X\r\n"},
        {"[REPETE]\nA=1\r", "[REPETE]\nA=1\r\nHost=X\n"},
        {"[Other]\nA=1", "[Other]\nA=1\n[REPETE]\nHost=X\n"},
        {"[REPETE]\r\nHost=old", "[REPETE]\r\nHost=X"},
    };
    for (const auto& c : cases) {
        writeBytes(iniPath, c.before);
        IniFile(iniPath).write(keys::Host, "X");
        EXPECT_EQ(readBytes(iniPath), c.after) << c.before;
    }
}

TEST_F(IniFileTest, Windows1252FileStaysOneWhileTheValueFits)
{
    writeBytes(iniPath, "[Transfer]\r\nUser=J\xF6rg\r\n");
    IniFile ini(iniPath);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // "\xBCd" would be read as one number.
    ini.writeString("Transfer", "Area",
                    "S\xC3\xBC"
                    "d \xE2\x82\xAC");
    EXPECT_EQ(readBytes(iniPath), "[Transfer]\r\nUser=J\xF6rg\r\nArea=S\xFC"
                                  "d \x80\r\n");
    EXPECT_EQ(ini.read(keys::TransferArea), "S\xC3\xBC"
                                            "d \xE2\x82\xAC");

    // A character the code page lacks turns the whole file into UTF-8.
    ini.writeString("Transfer", "Area", "\xCE\xA9");
    // The line for User was not written to, yet its F6 must become C3 B6, or the file would hold
    // two encodings at once.
    EXPECT_EQ(readBytes(iniPath), "[Transfer]\r\nUser=J\xC3\xB6rg\r\nArea=\xCE\xA9\r\n");
    EXPECT_EQ(ini.read(keys::TransferUser), "J\xC3\xB6rg");

    // Taking out the only non-UTF-8 bytes must not change how the rest of the file reads.
    writeBytes(iniPath, "[Transfer]\r\nUser=\xC3\xB6\r\nArea=\xFC\r\n");
    // While FC is in the file, C3 B6 reads as two Windows-1252 characters. With FC gone, the same
    // two bytes would pass as UTF-8 and read as a single "ö", so the expected four bytes are the
    // two characters kept apart.
    ini.writeString("Transfer", "Area", "plain");
    EXPECT_EQ(ini.read(keys::TransferUser), "\xC3\x83\xC2\xB6");
    EXPECT_EQ(ini.read(keys::TransferArea), "plain");
}

TEST_F(IniFileTest, WrittenValuesReadBackUnchanged)
{
    // Each value resembles something the reader treats specially elsewhere: outer blanks, an
    // equals sign, a comment, a section line. The last one needs its length of 10, or it would end
    // at the NUL.
    const std::string_view values[] = {
        "",
        " ",
        "  lead",
        "trail  ",
        "a=b",
        ";not a comment",
        "[not a section]",
        "\t",
        "C:\\Feed Orders\\x.csv",
        "\xE2\x82\xAC \xCE\xA9 \xF0\x9F\x90\x84",
        std::string_view("nul\0inside", 10),
    };
    IniFile ini(iniPath);
    for (std::string_view value : values) {
        ini.writeString("REPETE", "ExportFile", value);
        EXPECT_EQ(ini.read(keys::ExportFile), value);
        ini.writeString("New Section", "Key", value);
        // The default differs from all the values, so that for the empty string a key stored
        // without text can be told from a missing key.
        EXPECT_EQ(ini.readString("New Section", "Key", "default"), value);
    }
    for (int value : {0, 1, -1, 27850, 2147483647, -2147483647 - 1}) {
        ini.write(keys::DftLoc, value);
        EXPECT_EQ(ini.read(keys::DftLoc), value);
    }
}

TEST_F(IniFileTest, NamesAndValuesTheFormatCannotHoldAreRefused)
{
    writeBytes(iniPath, "[REPETE]\r\nHost=A\r\n");
    // Each case would be read back differently if it were written: a line break starts a new line,
    // an equals sign ends the key early, a leading ";" or "[" makes the line a comment or a
    // section, outer blanks of names are trimmed, and "]" ends the section name. Values must also
    // be valid UTF-8.
    const struct
    {
        std::string_view section;
        std::string_view key;
        std::string_view value;
    } cases[] = {
        {"REPETE", "Host", "two\r\nlines"},
        {"REPETE", "Host", "line\nfeed"},
        {"REPETE", "Host", "\xFF not UTF-8"},
        {"REPETE", "", "x"},
        {"REPETE", " Host", "x"},
        {"REPETE", "Host ", "x"},
        {"REPETE", "Ho=st", "x"},
        {"REPETE", ";Host", "x"},
        {"REPETE", "[Host", "x"},
        {"", "Host", "x"},
        {"REP]ETE", "Host", "x"},
        {" REPETE", "Host", "x"},
        {"REPETE\n", "Host", "x"},
    };
    IniFile ini(iniPath);
    for (const auto& c : cases) {
        EXPECT_THROW(ini.writeString(c.section, c.key, c.value), common::SettingsError) << c.section << "/" << c.key;
    }
    // A refused call must leave the file as it was, byte for byte.
    EXPECT_EQ(readBytes(iniPath), "[REPETE]\r\nHost=A\r\n");
}

TEST_F(IniFileTest, EveryCallGoesToTheFile)
{
    // Two objects on one path stand for two parts of a program. Neither may keep a copy of the
    // contents, or it would miss what the other one wrote.
    IniFile mainWindow(iniPath);
    IniFile setupDialog(iniPath);
    EXPECT_EQ(mainWindow.read(keys::BatchSize), 0);
    setupDialog.write(keys::BatchSize, 3000);
    EXPECT_EQ(mainWindow.read(keys::BatchSize), 3000);

    writeBytes(iniPath, "[REPETE]\r\nBatchSize=12\r\n");
    EXPECT_EQ(mainWindow.read(keys::BatchSize), 12);
    // The write has to start from what the file holds now: the BatchSize of 12 came from outside
    // both objects and must survive.
    mainWindow.write(keys::DftLoc, 5);
    EXPECT_EQ(setupDialog.read(keys::BatchSize), 12);
    EXPECT_EQ(setupDialog.read(keys::DftLoc), 5);
}

TEST_F(IniFileTest, RefusedWriteNamesTheFullPath)
{
    writeBytes(folder / "plainfile", "x");
    fs::create_directory(folder / "dir.ini");
    // The first path leads through a plain file and is relative, the second lies in a folder that
    // does not exist, and the third is itself a folder.
    const fs::path refused[] = {
        fs::relative(folder / "plainfile" / "Mixorder.INI"),
        folder / "no such folder" / "Mixorder.INI",
        folder / "dir.ini",
    };
    for (const fs::path& path : refused) {
        IniFile ini(path);
        try {
            ini.write(keys::Host, "SYS1");
            ADD_FAILURE() << path << " was written";
        } catch (const common::SettingsError& error) {
            // The message gives the absolute path even where the object was built from a relative
            // one.
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + fs::absolute(path).string());
        }
    }
    // A failed write may leave no temporary file behind and may not create the missing folder.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"dir.ini", "plainfile"}));
}

TEST_F(IniFileTest, KeysWrittenBeforeARefusedWriteStayWritten)
{
    fs::create_directory(folder / "programs");
    IniFile ini(folder / "programs" / "Mixorder.INI");
    ini.write(keys::Host, "SYS1");
    // The folder goes away under the program: the next write fails, the earlier one is kept.
    fs::rename(folder / "programs", folder / "moved");
    // The write must throw instead of creating the folder again.
    EXPECT_THROW(ini.write(keys::DataLib, "LIB"), common::SettingsError);
    EXPECT_EQ(readBytes(folder / "moved" / "Mixorder.INI"), "[REPETE]\r\nHost=SYS1\r\n");
}

TEST_F(IniFileTest, ReplacingKeepsPermissionsAndFollowsLinks)
{
    writeBytes(iniPath, "[REPETE]\r\nHost=A\r\n");
    ASSERT_EQ(::chmod(iniPath.c_str(), 0640), 0);
    fs::create_symlink(iniPath, folder / "link.ini");

    // Written through the link: the file it points to gets the new value, and the link itself must
    // not be replaced by a plain file.
    IniFile(folder / "link.ini").write(keys::Host, "B");

    // The struct keyword is needed because stat is also the name of a function.
    struct stat info
    {};
    ASSERT_EQ(::stat(iniPath.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permission bits to compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(readBytes(iniPath), "[REPETE]\r\nHost=B\r\n");
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"Mixorder.INI", "link.ini"}));
}

TEST_F(IniFileTest, WritingTheValueAlreadyThereLeavesTheFileAlone)
{
    writeBytes(iniPath, "[REPETE]\r\nDftLoc=7\r\n");
    const auto before = fs::last_write_time(iniPath);
    struct stat old
    {};
    ASSERT_EQ(::stat(iniPath.c_str(), &old), 0);
    IniFile(iniPath).write(keys::DftLoc, 7);
    struct stat now
    {};
    ASSERT_EQ(::stat(iniPath.c_str(), &now), 0);
    // A different inode would mean that a new file took the old one's place; a changed time would
    // mean a write into the same file.
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(fs::last_write_time(iniPath), before);
}

TEST_F(IniFileTest, RewriteChangesSeveralKeysAtOnceOrNothing)
{
    const std::string before = "[Transfer]\nHost=old\npwd=one\n; kept\nPWD=a later copy\nUser=ann\n[Other]\nPWD=x\n";
    writeBytes(iniPath, before);
    IniFile ini(iniPath);

    // The change made before the throw touches only the text in memory. The exception passes
    // through rewrite to the caller and nothing reaches the disk.
    EXPECT_THROW(ini.rewrite([](IniText& text) {
        text.setValue("Transfer", "Host", "new");
        throw common::SettingsError("refused halfway");
    }),
                 common::SettingsError);
    EXPECT_EQ(readBytes(iniPath), before);

    ini.rewrite([](IniText& text) {
        text.setValue("Transfer", "Host", "new");
        // Matches both "pwd=one" and the later "PWD" line, but not the one under Other. Removing a
        // key or section that is not there, as the next two calls do, is no error.
        text.removeValue("Transfer", "PWD");
        text.removeValue("Transfer", "NotThere");
        text.removeValue("Missing", "PWD");
    });
    // Every line of the key goes, so that no later copy comes to be read in its place.
    EXPECT_EQ(readBytes(iniPath), "[Transfer]\nHost=new\n; kept\nUser=ann\n[Other]\nPWD=x\n");
}

TEST(IniTextTest, RemovingKeepsAWindows1252FileReadable)
{
    // Without the line of the only byte that is not UTF-8, the rest would read as UTF-8 and "Ã©" would
    // turn into "é".
    IniText text("[Transfer]\r\nPWD=\xFC\r\nArea=\xC3\xA9\r\nLast=z");
    // The rest proves nothing unless the text starts out as Windows-1252, so the test stops here
    // if it does not.
    ASSERT_FALSE(text.isUtf8());
    text.removeValue("Transfer", "PWD");
    EXPECT_EQ(text.value("Transfer", "Area"), "\xC3\x83\xC2\xA9");
    EXPECT_EQ(text.value("Transfer", "PWD"), std::nullopt);
    EXPECT_EQ(text.value("Transfer", "Last"), "z");
    // This is the last line and has no line end, so removal must also cope with a line that stops
    // at the end of the text.
    text.removeValue("Transfer", "Last");
    EXPECT_EQ(text.sectionLines("Transfer"), (std::vector<std::string>{"Area=\xC3\x83\xC2\xA9"}));
}

// ---- Keys

TEST(SettingsKeysTest, KeyNamesAndDefaults)
{
    // Names, sections and defaults are pinned because a changed name or section would make a value
    // in an existing file read as missing.
    EXPECT_EQ(keys::UpdateBaseFormula.name, "updateBaseFormula");
    EXPECT_EQ(keys::ExportFile.defaultValue, "FeedOrd.csv");
    EXPECT_EQ(keys::TransferPwd.section, "Transfer");
    EXPECT_EQ(keys::LastPort.defaultValue, 27849);
    EXPECT_EQ(keys::userPortKeyName("alice"), "alicePort");
}

// ---- Host settings and file places

TEST_F(IniFileTest, HostSettingsComeFromTheRepeteSection)
{
    // Both sections hold a Host, and the one under Transfer comes first, so "S1" shows that the
    // section was respected.
    writeBytes(iniPath, "[Transfer]\r\nHost=ftp\r\n[REPETE]\r\nHost=S1\r\nDataLib=TGLIB\r\n");
    const common::HostSettings loaded = common::LoadHostSettings(iniPath);
    EXPECT_EQ(loaded.systemName, "S1");
    EXPECT_EQ(loaded.dataLibrary, "TGLIB");

    // A missing file gives empty settings, not an exception.
    const common::HostSettings missing = common::LoadHostSettings(folder / "missing.ini");
    EXPECT_EQ(missing.systemName, "");
    EXPECT_EQ(missing.dataLibrary, "");
}

} // namespace
