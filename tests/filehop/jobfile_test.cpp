/*
 * Checks the job file format from both sides: records built byte by byte go through the decoder
 * and the reader, and jobs go through the writer and back. The helpers shortString and record lay
 * out a 337-byte record independently of the writer, so an error shared by writer and reader still
 * shows. Refusals are part of the contract: too long, truncated or unconvertible data raises
 * JobFileError.
 */
#include "filehop/core/jobfile.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

namespace {

using filehop::XferJob;
using testsupport::TempFolder;

// Builds a length-prefixed field of fixed width: one length byte, the value, then filler up to the
// capacity. The filler is visible text on purpose, so a decoder that ignores the length returns
// trailing Z characters. The value must fit the capacity, or the field grows and shifts the ones
// after it.
std::string shortString(std::size_t capacity, std::string_view value, char filler = 'Z')
{
    std::string field(1 + capacity, filler);
    field[0] = static_cast<char>(value.size());
    field.replace(1, value.size(), value);
    return field;
}

// The fields take 151 + 151 + 11 + 11 + 11 bytes and the two flags one each, 337 in all. The
// fields therefore start at offsets 0, 151, 302, 313 and 324, and the flags lie at 335 and 336.
std::string record(std::string_view pcFile, std::string_view ifsDir, std::string_view library, std::string_view program,
                   std::string_view spare, char stamped, char whole)
{
    std::string bytes = shortString(150, pcFile) + shortString(150, ifsDir) + shortString(10, library) +
                        shortString(10, program) + shortString(10, spare);
    bytes += stamped;
    bytes += whole;
    return bytes;
}

// Only a view: the string has to hold at least Size bytes and outlive the span. A temporary passed
// within the decode call is fine, as it lives until the end of the full expression.
std::span<const unsigned char, filehop::jobrecord::Size> asRecord(const std::string& bytes)
{
    return std::span<const unsigned char, filehop::jobrecord::Size>(
        reinterpret_cast<const unsigned char*>(bytes.data()), filehop::jobrecord::Size);
}

TEST(JobFile, DecodesEachFieldAndIgnoresBytesBehindTheLength)
{
    const std::string bytes = record("/data/out/feed.csv", "/QSYS.LIB/TGLIB.LIB", "TGLIB", "TGIMPORT", "X", 1, 0);
    ASSERT_EQ(bytes.size(), 337U);
    const XferJob job = filehop::decodeXferJob(asRecord(bytes), 1);
    EXPECT_EQ(job.PCFile, "/data/out/feed.csv");
    EXPECT_EQ(job.IFSDir, "/QSYS.LIB/TGLIB.LIB");
    EXPECT_EQ(job.ProgramLibrary, "TGLIB");
    EXPECT_EQ(job.ProgramName, "TGIMPORT");
    EXPECT_EQ(job.Spare, "X");
    EXPECT_TRUE(job.UseStampedName);
    EXPECT_FALSE(job.WholeFolder);
}

TEST(JobFile, FullFieldsBooleansAndCodePage)
{
    // A length of 150 is the byte 0x96, which is negative as a signed char, so this also catches a
    // decoder that reads the length with a sign.
    const std::string path150(150, 'p');
    const std::string name10(10, 'n');
    // Both 1 and 0xFF have to count as true, so a decoder must not compare with 1.
    for (const char trueByte : {'\x01', '\xFF'}) {
        const XferJob job =
            filehop::decodeXferJob(asRecord(record(path150, path150, name10, name10, name10, trueByte, trueByte)), 1);
        EXPECT_EQ(job.PCFile, path150);
        EXPECT_EQ(job.IFSDir, path150);
        EXPECT_EQ(job.ProgramName, name10);
        EXPECT_TRUE(job.UseStampedName);
        EXPECT_TRUE(job.WholeFolder);
    }
    // Windows-1252 in the file, UTF-8 in the program.
    const XferJob job = filehop::decodeXferJob(asRecord(record("/m\xFC"
                                                               "hle",
                                                               "", "", "", "", 0, 0)),
                                               1);
    EXPECT_EQ(job.PCFile, "/m\xC3\xBChle");
}

TEST(JobFile, LengthAboveCapacityIsRefusedNamingTheRecord)
{
    std::string bytes = record("a", "b", "c", "d", "e", 0, 0);
    // Offset 313 is the length byte of the fourth field: 151 + 151 + 11. The second argument of
    // the decode call, 4, is the record number the message has to show.
    bytes[313] = 11; // ProgramName holds at most 10
    try {
        filehop::decodeXferJob(asRecord(bytes), 4);
        FAIL() << "accepted a length above the capacity";
    } catch (const filehop::JobFileError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("record 4"), std::string::npos) << message;
        EXPECT_NE(message.find("ProgramName"), std::string::npos) << message;
    }
}

TEST(JobFile, ReaderRunsCompleteRecordsBeforeAShortPieceFails)
{
    TempFolder folder;
    const auto path = folder.path() / "Tlgxfer.dat";
    // Two whole records and 100 bytes make 774 bytes. The reader must hand out both records first
    // and fail only on the third call, rather than reject the file when it is opened.
    testsupport::writeBytes(path, record("/a/1", "d", "", "", "", 0, 0) + record("/a/2", "d", "", "", "", 0, 1) +
                                      std::string(100, '\0'));
    filehop::JobFileReader reader(path);
    std::vector<std::string> seen;
    try {
        while (!reader.atEnd()) {
            seen.push_back(reader.next().PCFile);
        }
        FAIL() << "a short trailing piece was accepted";
    } catch (const filehop::JobFileError& error) {
        EXPECT_NE(std::string(error.what()).find("record 3"), std::string::npos) << error.what();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"/a/1", "/a/2"}));
    EXPECT_THROW(filehop::JobFileReader(folder.path() / "missing.dat"), filehop::JobFileError);
}

TEST(JobFile, WriterRoundTripsAndRefusesWhatDoesNotFit)
{
    TempFolder folder;
    const auto path = folder.path() / "Tlgxfer.dat";
    std::vector<XferJob> jobs = {
        {"/out/feed.csv", "/QSYS.LIB/A.LIB", "LIB", "PGM", "", true, false},
        {"/out/all/x", "/ifs/in", "", "", "sp", false, true},
    };
    filehop::writeJobFile(path, jobs);
    EXPECT_EQ(std::filesystem::file_size(path), 2 * 337U);
    EXPECT_EQ(filehop::readJobFile(path), jobs);

    // One character over the capacity of 150; the name below has 11 characters for a field of 10.
    // Both must be refused, not cut off.
    const std::vector<XferJob> tooLong = {{std::string(151, 'x'), "", "", "", "", false, false}};
    EXPECT_THROW(filehop::writeJobFile(path, tooLong), filehop::JobFileError);
    const std::vector<XferJob> longName = {{"/a", "/b", "", "PROGRAMNAME", "", false, false}};
    EXPECT_THROW(filehop::writeJobFile(path, longName), filehop::JobFileError);
    // The first character, the euro sign, exists in Windows-1252, but the second, a Chinese one,
    // does not, so the path cannot be stored.
    const std::vector<XferJob> notCp1252 = {{"/a/\xE2\x82\xAC\xE4\xB8\x80", "", "", "", "", false, false}};
    EXPECT_THROW(filehop::writeJobFile(path, notCp1252), filehop::JobFileError);
    EXPECT_EQ(filehop::readJobFile(path), jobs) << "a refused write leaves the file as it was";
}

} // namespace
