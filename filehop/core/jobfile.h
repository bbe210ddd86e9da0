#pragma once

#include "common/core/error.h"

#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace filehop {

// The job file could not be read or written, or a record or value does not fit its layout.
class JobFileError final : public common::Error
{
public:
    using common::Error::Error;
};

inline constexpr std::string_view JobFileName = "Tlgxfer.dat";

// One standing transfer job, one record of "Tlgxfer.dat". Texts are UTF-8 here and Windows-1252 in
// the file.
struct XferJob
{
    std::string PCFile;         // local file; with WholeFolder only its folder part counts
    std::string IFSDir;         // host directory to change to
    std::string ProgramLibrary; // library of the host program called after an upload
    std::string ProgramName;    // host program called after an upload; empty: no call
    std::string Spare;          // read and written, never used
    bool UseStampedName = false;
    bool WholeFolder = false;

    friend bool operator==(const XferJob&, const XferJob&) = default;
};

// The record layout: short strings (a length byte and `capacity` character bytes, of which the first
// `length` count) and two Boolean bytes (zero is false).
namespace jobrecord {
inline constexpr std::size_t Size = 337;
inline constexpr std::size_t PathCapacity = 150;
inline constexpr std::size_t NameCapacity = 10;
} // namespace jobrecord

// Decodes one record; `recordNumber` (from 1) names it in errors. A length byte above its field's
// capacity is refused: JobFileError naming the record and the field.
XferJob decodeXferJob(std::span<const unsigned char, jobrecord::Size> record, std::size_t recordNumber);

// The record of a job; bytes behind each value are zero. JobFileError when a value does not fit its
// field in Windows-1252 (too long, or a character the code page has not).
std::string encodeXferJob(const XferJob& job);

// Reads the job file record by record, as the transfer cycle walks it: the file stays open while the
// jobs run, each record is read only when the one before it has been handled.
class JobFileReader final
{
public:
    // JobFileError when the file cannot be opened or is not a regular file (a named pipe, a device).
    explicit JobFileReader(const std::filesystem::path& path);
    // The records of a job file held in memory (`name` stands for the file in messages).
    JobFileReader(std::string bytes, std::string name);

    bool atEnd();
    // The next job. JobFileError for a record that cannot be decoded or a trailing piece shorter than
    // a record, and for a failed read.
    XferJob next();

private:
    std::string m_name;
    std::unique_ptr<std::streambuf> m_buffer; // over the open job file; none for bytes in memory
    std::unique_ptr<std::istream> m_in;
    std::size_t m_recordNumber = 0;
};

// Every job of the file (JobFileError as above).
std::vector<XferJob> readJobFile(const std::filesystem::path& path);
// Replaces the file atomically with the given jobs (JobFileError when a value does not fit or the
// file cannot be written; the old file is then untouched).
void writeJobFile(const std::filesystem::path& path, std::span<const XferJob> jobs);

// The folder part of a local path: everything up to and including the last "/"; empty when none.
std::string folderPart(std::string_view path);
// The name part: everything after the last "/".
std::string namePart(std::string_view path);

} // namespace filehop
