/*
 * Tests how the version record is read from ELF programs, first through files and then through
 * images in memory. The file tests use sample programs named by TG_SAMPLE macros, the running test
 * program, and files written to a temporary folder. The image tests have ElfImage assemble a small
 * ELF file, in some cases alter fields at the positions it kept, and pass its bytes to
 * GetAppInfoFromImage. Where the record must stay as it was, a test starts from presetRecord, so
 * that a stray write shows.
 */
#include "common/core/appinfo.h"
#include "tests/support/tempfolder.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using common::AppInfoError;
using common::tAppInfo;

// A record with values no file carries, to show that a call left it untouched.
tAppInfo presetRecord()
{
    return {"untouched version", "untouched description"};
}

std::vector<std::byte> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. Stream buffer iterators skip nothing, not even whitespace.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

void writeBytes(const fs::path& path, std::span<const std::byte> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::span<const std::byte> asBytes(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

class AppInfoFiles : public ::testing::Test
{
protected:
    fs::path file(const std::string& name, std::span<const std::byte> bytes) const
    {
        const fs::path path = m_dir / name;
        writeBytes(path, bytes);
        return path;
    }

    testsupport::TempFolder m_dir{"tg-appinfo"};
};

TEST(AppInfo, ReadsTheRecordsTheBuildEmbeds)
{
    struct Case
    {
        const char* path;
        const char* version;
        const char* description;
    };
    const Case cases[] = {
        {TG_SAMPLE_FULL, "2.0.6.15", "Mixorder"},
        {TG_SAMPLE_VERSION, "1.0.0.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        tAppInfo info;
        EXPECT_TRUE(common::GetAppInfo(c.path, info));
        EXPECT_EQ(info.strFileVersion, c.version);
        EXPECT_EQ(info.strFileDesc, c.description);
    }
}

// The build has to give this test program a record with exactly these values. In the raw string
// quotes and backslashes stand for themselves, so \n is a backslash and an n, which shows up any
// escaping lost on the way.
TEST(AppInfo, ReadsTheRunningProgramsOwnRecord)
{
    tAppInfo info;
    EXPECT_TRUE(common::GetAppInfo(common::RunningExecutablePath(), info));
    EXPECT_EQ(info.strFileVersion, "3.1.4.1");
    EXPECT_EQ(info.strFileDesc, R"(Record "test"; C:\path\n)");
}

// True doesn't mean that a record was found: a program without one returns true as well, and only
// the unchanged preset shows the difference.
TEST(AppInfo, ProgramWithoutRecordLeavesTheRecordUntouched)
{
    tAppInfo info = presetRecord();
    EXPECT_TRUE(common::GetAppInfo(TG_SAMPLE_PLAIN, info));
    EXPECT_EQ(info.strFileVersion, "untouched version");
    EXPECT_EQ(info.strFileDesc, "untouched description");
}

TEST_F(AppInfoFiles, FilesThatAreNotElfHaveNoRecord)
{
    // The last entry has three bytes, one short of the ELF signature. It is split into two
    // literals because E is a hex digit and would otherwise be read as part of the \x7f escape.
    const std::string_view contents[] = {
        "",
        "Just some text\r\nin two lines\r\n",
        "#!/bin/sh\necho 'FileVersion'\n",
        "\x7f"
        "EL",
    };
    int n = 0;
    for (std::string_view content : contents) {
        SCOPED_TRACE(n);
        tAppInfo info = presetRecord();
        EXPECT_TRUE(common::GetAppInfo(file("file" + std::to_string(n++), asBytes(content)), info));
        EXPECT_EQ(info.strFileVersion, "untouched version");
        EXPECT_EQ(info.strFileDesc, "untouched description");
    }
}

TEST_F(AppInfoFiles, UnreadableFilesRaiseWithThePath)
{
    const fs::path missing = m_dir / "missing.exe";
    const fs::path paths[] = {missing, m_dir.path()};
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path);
        tAppInfo info = presetRecord();
        try {
            common::GetAppInfo(path, info);
            ADD_FAILURE() << "no error";
        } catch (const AppInfoError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("AppInfo\n")) << message;
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_EQ(message, "AppInfo\n" + error.detail());
        }
        EXPECT_EQ(info.strFileVersion, "untouched version");
    }
    tAppInfo info;
    try {
        common::GetAppInfo(missing, info);
    } catch (const common::Error& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST_F(AppInfoFiles, TruncatedProgramRaisesOnceItClaimsToBeElf)
{
    const std::vector<std::byte> whole = readBytes(TG_SAMPLE_FULL);
    // Stops the test if the sample couldn't be read: with an empty vector, whole.size() - 1 would
    // wrap round and first(length) would go out of range.
    ASSERT_GT(whole.size(), 1000u);
    // Below 4 bytes the ELF signature is gone; the linker puts the section header table last, so any
    // longer cut loses it.
    const std::size_t lengths[] = {0, 3, 4, 16, 63, 64, whole.size() / 2, whole.size() - 1};
    // The cut at 16 keeps just the identification bytes, 63 is one byte short of a full ELF64
    // header, and 64 keeps that header but nothing it points to.
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const fs::path path = file("cut.exe", std::span(whole).first(length));
        tAppInfo info = presetRecord();
        if (length < 4) {
            EXPECT_TRUE(common::GetAppInfo(path, info));
        } else {
            try {
                common::GetAppInfo(path, info);
                ADD_FAILURE() << "no error";
            } catch (const AppInfoError& error) {
                EXPECT_TRUE(std::string(error.what()).starts_with("AppInfo\n\"" + path.string() + "\""))
                    << error.what();
            }
        }
        EXPECT_EQ(info.strFileVersion, "untouched version");
    }
}

// Builds small ELF images of either class and byte order: an optional PT_NOTE program header, a
// note area holding a GNU note and then the record's note, the section name table and three
// section headers (null, notes, names). Positions of the fields the tests damage are kept.
class ElfImage
{
public:
    struct Options
    {
        bool is64 = true;
        bool bigEndian = false;
        bool withSections = true;
        bool withSegment = true;
        std::string sectionName = ".note.tillgrove.version";
        std::uint32_t sectionType = SHT_NOTE;
        // The length 10 takes in the terminating NUL, which the name size of an ELF note counts.
        std::string owner = std::string("Tillgrove", 10);
        std::uint32_t type = 1;
        // The 46 bytes are keys and values, each ended by a NUL: 12 + 9 + 16 + 9. The first NUL is
        // written \000 because an octal escape takes up to three digits, and \02 would swallow the
        // first digit of 2.0.6.15.
        std::string desc = std::string("FileVersion\0002.0.6.15\0FileDescription\0Mixorder\0", 46);
    };

    // Writes the notes and names first, because the headers need their offsets and sizes, then
    // goes back to fill in the headers. A part left out by the options gets offset and count 0 in
    // the ELF header; without section headers the names are still written, but nothing refers to
    // them.
    explicit ElfImage(const Options& options) : m_is64(options.is64), m_big(options.bigEndian)
    {
        const std::size_t headerSize = m_is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
        const std::size_t phSize = m_is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
        const std::size_t shSize = m_is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
        const std::size_t phOffset = options.withSegment ? headerSize : 0;
        const std::size_t notesOffset = headerSize + (options.withSegment ? phSize : 0);

        m_pos = notesOffset;
        // The build ID note comes first so that a reader has to step over a foreign note, 12 + 4 +
        // 8 = 24 bytes long, to reach the record.
        note(std::string("GNU", 4), NT_GNU_BUILD_ID, std::string(8, 'x'));
        recordNote = m_pos;
        note(options.owner, options.type, options.desc);
        const std::size_t notesSize = m_pos - notesOffset;

        const std::size_t namesOffset = m_pos;
        // The 11 bytes before the section name are a NUL, .shstrtab and its NUL, which gives the
        // name offsets 1 and 11 used in the section headers below.
        const std::string names = std::string("\0.shstrtab\0", 11) + options.sectionName + '\0';
        for (char c : names) {
            append(m_pos, static_cast<unsigned char>(c), 1);
        }
        const std::size_t shOffset = (m_pos + 7) / 8 * 8;

        const unsigned w = m_is64 ? 8 : 4;
        m_pos = 0;
        for (char c : std::string(ELFMAG, SELFMAG)) {
            append(m_pos, static_cast<unsigned char>(c), 1);
        }
        append(m_pos, m_is64 ? ELFCLASS64 : ELFCLASS32, 1);
        append(m_pos, m_big ? ELFDATA2MSB : ELFDATA2LSB, 1);
        append(m_pos, EV_CURRENT, 1);
        m_pos = EI_NIDENT;
        append(m_pos, ET_EXEC, 2);
        append(m_pos, EM_NONE, 2);
        append(m_pos, EV_CURRENT, 4);
        append(m_pos, 0, w);
        phoffAt = m_pos;
        append(m_pos, phOffset, w);
        shoffAt = m_pos;
        append(m_pos, options.withSections ? shOffset : 0, w);
        append(m_pos, 0, 4);
        append(m_pos, headerSize, 2);
        phentsizeAt = m_pos;
        append(m_pos, phSize, 2);
        phnumAt = m_pos;
        append(m_pos, options.withSegment ? 1 : 0, 2);
        shentsizeAt = m_pos;
        append(m_pos, shSize, 2);
        shnumAt = m_pos;
        append(m_pos, options.withSections ? 3 : 0, 2);
        shstrndxAt = m_pos;
        append(m_pos, options.withSections ? 1 : 0, 2);

        if (options.withSegment) {
            m_pos = phOffset;
            segmentAt = m_pos;
            append(m_pos, PT_NOTE, 4);
            // ELF64 places the segment flags right after the type, ELF32 just before the
            // alignment. Either way the file offset lies one word after the start of the header,
            // which the segment damage in DamagedImagesRaise relies on.
            if (m_is64) {
                append(m_pos, PF_R, 4);
            }
            append(m_pos, notesOffset, w);
            append(m_pos, 0, w);
            append(m_pos, 0, w);
            append(m_pos, notesSize, w);
            append(m_pos, notesSize, w);
            if (!m_is64) {
                append(m_pos, PF_R, 4);
            }
            append(m_pos, 4, w);
        }

        // The section table ends the image and the notes header ends the table, after the null and
        // names headers, so the damage cases can count back from the end or from noteSectionAt.
        if (options.withSections) {
            m_pos = shOffset;
            section(0, SHT_NULL, 0, 0, 0);
            section(1, SHT_STRTAB, namesOffset, names.size(), 1);
            noteSectionAt = m_pos;
            section(11, options.sectionType, notesOffset, notesSize, 4);
        }
    }

    // Offsets of the section header's sh_offset and sh_size fields.
    std::size_t sectionOffsetField(std::size_t headerAt) const { return headerAt + (m_is64 ? 24 : 16); }
    std::size_t sectionSizeField(std::size_t headerAt) const { return headerAt + (m_is64 ? 32 : 20); }
    unsigned wordSize() const { return m_is64 ? 8 : 4; }

    // Writes the low bytes of value in the image's byte order, growing the image with zeros if
    // needed. In two bytes 0x0102 becomes 01 02 when big endian and 02 01 when little endian; a
    // value wider than the field loses its upper bytes.
    void put(std::size_t at, std::uint64_t value, unsigned width)
    {
        if (bytes.size() < at + width) {
            bytes.resize(at + width);
        }
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = 8 * (m_big ? width - 1 - i : i);
            bytes[at + i] = static_cast<std::byte>((value >> shift) & 0xFF);
        }
    }

    std::vector<std::byte> bytes;
    std::size_t phoffAt = 0;
    std::size_t phentsizeAt = 0;
    std::size_t phnumAt = 0;
    std::size_t shoffAt = 0;
    std::size_t shentsizeAt = 0;
    std::size_t shnumAt = 0;
    std::size_t shstrndxAt = 0;
    // Stays 0 when the image has no segment, as noteSectionAt does without sections; a put based
    // on it would then land in the ELF header.
    std::size_t segmentAt = 0;
    std::size_t noteSectionAt = 0;
    std::size_t recordNote = 0;

private:
    void append(std::size_t& pos, std::uint64_t value, unsigned width)
    {
        put(pos, value, width);
        pos += width;
    }

    // The stored sizes leave out the padding. Padding goes by position in the image, which works
    // because the notes start at a multiple of 4 in either class: 64 or 120 in ELF64, 52 or 84 in
    // ELF32.
    void note(const std::string& owner, std::uint32_t type, const std::string& desc)
    {
        append(m_pos, owner.size(), 4);
        append(m_pos, desc.size(), 4);
        append(m_pos, type, 4);
        for (const std::string* text : {&owner, &desc}) {
            for (char c : *text) {
                append(m_pos, static_cast<unsigned char>(c), 1);
            }
            while (m_pos % 4 != 0) {
                append(m_pos, 0, 1);
            }
        }
    }

    void section(std::uint32_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size,
                 std::uint64_t alignment)
    {
        const unsigned w = wordSize();
        append(m_pos, name, 4);
        append(m_pos, type, 4);
        append(m_pos, 0, w);
        append(m_pos, 0, w);
        append(m_pos, offset, w);
        append(m_pos, size, w);
        append(m_pos, 0, 4);
        append(m_pos, 0, 4);
        append(m_pos, alignment, w);
        append(m_pos, 0, w);
    }

    bool m_is64;
    bool m_big;
    std::size_t m_pos = 0;
};

struct Format
{
    bool is64;
    bool bigEndian;
};

const Format formats[] = {{true, false}, {true, true}, {false, false}, {false, true}};

std::string formatName(const Format& format)
{
    return std::string(format.is64 ? "ELF64 " : "ELF32 ") + (format.bigEndian ? "big endian" : "little endian");
}

ElfImage::Options optionsOf(const Format& format, bool withSections)
{
    ElfImage::Options options;
    options.is64 = format.is64;
    options.bigEndian = format.bigEndian;
    options.withSections = withSections;
    return options;
}

TEST(AppInfoImage, FindsTheRecordInEveryClassAndByteOrder)
{
    struct Place
    {
        const char* what;
        bool withSections;
        bool withSegment;
        const char* sectionName;
        std::uint32_t sectionType;
    };
    // Either the section name or the note type is enough for a section to be searched, and without
    // a section table the segment has to do. The last place describes the same notes twice, which
    // must not disturb the result.
    const Place places[] = {
        {"named note section", true, false, ".note.tillgrove.version", SHT_NOTE},
        {"named section of another type", true, false, ".note.tillgrove.version", SHT_PROGBITS},
        {"note section of another name", true, false, ".note", SHT_NOTE},
        {"note segment only", false, true, "", SHT_NOTE},
        {"sections and segment", true, true, ".note.tillgrove.version", SHT_NOTE},
    };
    for (const Format& format : formats) {
        for (const Place& place : places) {
            SCOPED_TRACE(formatName(format) + ", " + place.what);
            ElfImage::Options options = optionsOf(format, place.withSections);
            options.withSegment = place.withSegment;
            options.sectionName = place.sectionName;
            options.sectionType = place.sectionType;
            tAppInfo info;
            EXPECT_TRUE(common::GetAppInfoFromImage(ElfImage(options).bytes, info));
            EXPECT_EQ(info.strFileVersion, "2.0.6.15");
            EXPECT_EQ(info.strFileDesc, "Mixorder");
        }
    }
}

TEST(AppInfoImage, TakesWhatTheRecordHolds)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string desc;
        const char* version;
        const char* description;
    };
    // The s suffix keeps the NULs inside the strings, where a plain literal would end at the
    // first. Keys may come in either order, an unknown key such as Comment is passed over with its
    // value, and the last value needs no closing NUL: 4.5 is read up to the end of the descriptor.
    const Case cases[] = {
        {"FileVersion\0001.0.0.0\0"s, "1.0.0.0", ""},
        {"FileVersion\0001.0.0.0\0FileDescription\0\0"s, "1.0.0.0", ""},
        {"FileDescription\0Filehop\0FileVersion\0001.2\0"s, "1.2", "Filehop"},
        {"Comment\0x\0FileVersion\0003\0"s, "3", ""},
        {"FileDescription\0only a description\0"s, "", "only a description"},
        {"FileVersion\0004.5"s, "4.5", ""},
        {"FileVersion\0"s, "", ""},
        {""s, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        ElfImage::Options options;
        options.desc = c.desc;
        tAppInfo info;
        EXPECT_TRUE(common::GetAppInfoFromImage(ElfImage(options).bytes, info));
        EXPECT_EQ(info.strFileVersion, c.version);
        EXPECT_EQ(info.strFileDesc, c.description);
    }
}

TEST(AppInfoImage, NotesOfOtherOwnersOrTypesAreNoRecord)
{
    struct Case
    {
        std::string owner;
        std::uint32_t type;
    };
    const Case cases[] = {{std::string("Tillgrove", 10), 2},
                          {std::string("tillgrove", 10), 1},
                          {std::string("Tillgrove2", 11), 1},
                          {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        ElfImage::Options options;
        options.owner = c.owner;
        options.type = c.type;
        tAppInfo info = presetRecord();
        EXPECT_TRUE(common::GetAppInfoFromImage(ElfImage(options).bytes, info));
        EXPECT_EQ(info.strFileVersion, "untouched version");
    }
}

TEST(AppInfoImage, DamagedImagesRaise)
{
    struct Damage
    {
        const char* what;
        bool withSections;
        std::function<void(ElfImage&)> apply;
    };
    // In ELF32 images put cuts this to 4 bytes. In ELF64 an offset of all ones overflows when a
    // size is added: with the 96 bytes of notes it wraps to 95, which looks as if it lay inside
    // the image.
    const std::uint64_t huge = ~std::uint64_t{0};
    // Damage to program headers uses images without sections, so that the reader has to go by the
    // segment. A section table moved by one byte ends just one byte past the image, the nearest
    // miss for a bounds check; 64 and 40 are the ELF64 and ELF32 section header sizes.
    const Damage damages[] = {
        {"section table far outside", true, [&](ElfImage& e) { e.put(e.shoffAt, huge, e.wordSize()); }},
        {"section table just past the end", true,
         [](ElfImage& e) { e.put(e.shoffAt, e.bytes.size() - 3 * (e.wordSize() == 8 ? 64 : 40) + 1, e.wordSize()); }},
        {"too many sections", true, [](ElfImage& e) { e.put(e.shnumAt, 0xFFFE, 2); }},
        {"huge extended section count", true,
         [](ElfImage& e) {
             // With a count of 0, ELF keeps the real one in the size field of the null section
             // header, which lies two headers before that of the notes, so the huge value goes
             // there.
             e.put(e.shnumAt, 0, 2);
             e.put(e.sectionSizeField(e.noteSectionAt - 2 * (e.wordSize() == 8 ? 64 : 40)), huge, e.wordSize());
         }},
        {"section header too small", true, [](ElfImage& e) { e.put(e.shentsizeAt, 8, 2); }},
        {"name table index", true, [](ElfImage& e) { e.put(e.shstrndxAt, 7, 2); }},
        {"note section far outside", true,
         [&](ElfImage& e) { e.put(e.sectionOffsetField(e.noteSectionAt), huge, e.wordSize()); }},
        {"note section size", true,
         [&](ElfImage& e) { e.put(e.sectionSizeField(e.noteSectionAt), huge, e.wordSize()); }},
        {"note section one byte too long", true,
         [](ElfImage& e) {
             // The section is moved to start at the record's note, so this size makes it end
             // exactly one byte past the image.
             const std::size_t end = e.bytes.size() + 1;
             e.put(e.sectionSizeField(e.noteSectionAt), end - e.recordNote, e.wordSize());
             e.put(e.sectionOffsetField(e.noteSectionAt), e.recordNote, e.wordSize());
         }},
        {"owner name size", true, [](ElfImage& e) { e.put(e.recordNote, 0xFFFFFFFF, 4); }},
        {"descriptor size", true, [](ElfImage& e) { e.put(e.recordNote + 4, 0xFFFFFFF0, 4); }},
        {"program table far outside", false, [&](ElfImage& e) { e.put(e.phoffAt, huge, e.wordSize()); }},
        {"program header too small", false, [](ElfImage& e) { e.put(e.phentsizeAt, 4, 2); }},
        {"note segment far outside", false,
         [](ElfImage& e) { e.put(e.segmentAt + e.wordSize(), 0xFFFFFFF0, e.wordSize()); }},
        {"unknown class", true, [](ElfImage& e) { e.put(EI_CLASS, 9, 1); }},
        {"unknown byte order", true, [](ElfImage& e) { e.put(EI_DATA, 0, 1); }},
    };
    for (const Format& format : formats) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(formatName(format) + ", " + damage.what);
            // The segment stays in by default, so when a section header is damaged the segment
            // still leads to an intact record; the reader has to raise rather than fall back on
            // it.
            ElfImage image(optionsOf(format, damage.withSections));
            damage.apply(image);
            tAppInfo info = presetRecord();
            try {
                common::GetAppInfoFromImage(image.bytes, info);
                ADD_FAILURE() << "no error";
            } catch (const AppInfoError& error) {
                EXPECT_TRUE(std::string(error.what()).starts_with("AppInfo\nThe file image is a damaged ELF file: "))
                    << error.what();
            }
            EXPECT_EQ(info.strFileVersion, "untouched version");
        }
    }
}

} // namespace
