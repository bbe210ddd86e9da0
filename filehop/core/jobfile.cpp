/*
 * Converts transfer jobs to and from fixed-size binary records and reads and writes whole files of
 * them. One table of field positions drives both directions, so decoding and encoding agree on the
 * layout. A reader hands out records in file order: ask atEnd, then call next, until the end is
 * reached. Damaged records and text that does not fit surface as JobFileError.
 */
#include "filehop/core/jobfile.h"

#include "common/core/atomicfile.h"
#include "common/core/codepage.h"
#include "common/core/filesafety.h"

#include <array>
#include <sstream>

#include <ext/stdio_filebuf.h>

namespace filehop {

namespace {

struct Field
{
    std::string_view name;
    std::size_t offset;
    std::size_t capacity;
    std::string XferJob::*member;
};

// Each slot must hold a length byte and the full capacity before the next offset: ProgramLibrary
// at 302 has 11 bytes up to 313, so its text may take 10.
constexpr std::array<Field, 5> kFields{{
    {"PCFile", 0, jobrecord::PathCapacity, &XferJob::PCFile},
    {"IFSDir", 151, jobrecord::PathCapacity, &XferJob::IFSDir},
    {"ProgramLibrary", 302, jobrecord::NameCapacity, &XferJob::ProgramLibrary},
    {"ProgramName", 313, jobrecord::NameCapacity, &XferJob::ProgramName},
    {"spare", 324, jobrecord::NameCapacity, &XferJob::Spare},
}};
constexpr std::size_t kUseStampedNameOffset = 335;
constexpr std::size_t kWholeFolderOffset = 336;

std::string recordName(std::size_t recordNumber)
{
    return "record " + std::to_string(recordNumber) + " of \"" + std::string(JobFileName) + "\"";
}

} // namespace

XferJob decodeXferJob(std::span<const unsigned char, jobrecord::Size> record, std::size_t recordNumber)
{
    XferJob job;
    for (const Field& field : kFields) {
        const std::size_t length = record[field.offset];
        // A larger length would pull bytes of the next field into this one, so the record is
        // rejected rather than cut.
        if (length > field.capacity) {
            throw JobFileError("The job file is damaged: " + recordName(recordNumber) + " gives " +
                               std::string(field.name) + " a length of " + std::to_string(length) +
                               " characters, more than its " + std::to_string(field.capacity));
        }
        const auto* begin = reinterpret_cast<const char*>(record.data() + field.offset + 1);
        job.*field.member = common::fromWindows1252(std::string_view(begin, length));
    }
    job.UseStampedName = record[kUseStampedNameOffset] != 0;
    job.WholeFolder = record[kWholeFolderOffset] != 0;
    return job;
}

std::string encodeXferJob(const XferJob& job)
{
    // Zero-filled, so unused bytes after a short text are defined and equal jobs give equal
    // records.
    std::string record(jobrecord::Size, '\0');
    for (const Field& field : kFields) {
        const std::string& value = job.*field.member;
        const std::string bytes = common::toWindows1252(value);
        // Converting back exposes characters that were lost on the way, before a changed path
        // could reach the file.
        if (common::fromWindows1252(bytes) != value) {
            throw JobFileError(std::string(field.name) + " \"" + value +
                               "\" has characters that the job file cannot hold (Windows-1252)");
        }
        if (bytes.size() > field.capacity) {
            throw JobFileError(std::string(field.name) + " \"" + value + "\" is " + std::to_string(bytes.size()) +
                               " characters long; the job file holds at most " + std::to_string(field.capacity));
        }
        // A length of 140 may turn negative as a char, but decoding reads it through unsigned char
        // and gets 140 again.
        record[field.offset] = static_cast<char>(bytes.size());
        record.replace(field.offset + 1, bytes.size(), bytes);
    }
    record[kUseStampedNameOffset] = job.UseStampedName ? 1 : 0;
    record[kWholeFolderOffset] = job.WholeFolder ? 1 : 0;
    return record;
}

JobFileReader::JobFileReader(const std::filesystem::path& path) : m_name(path.string())
{
    // A named pipe would block the reader and a device would feed it without end: only a regular file
    // is read, and it is opened so that nothing else could.
    try {
        common::OpenFile file = common::openRegularFile(path, "The job file");
        m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file.release(), std::ios::in | std::ios::binary);
    } catch (const common::Error& error) {
        throw JobFileError(error.what());
    }
    // The stream only borrows the buffer, so m_buffer has to live as long as m_in is used.
    m_in = std::make_unique<std::istream>(m_buffer.get());
}

JobFileReader::JobFileReader(std::string bytes, std::string name)
    : m_name(std::move(name)), m_in(std::make_unique<std::istringstream>(std::move(bytes)))
{}

bool JobFileReader::atEnd()
{
    // Peeking consumes nothing. An empty file is at its end at once and yields no jobs, while a
    // single leftover byte makes next report a cut-short record.
    return m_in->peek() == std::istream::traits_type::eof();
}

XferJob JobFileReader::next()
{
    std::array<unsigned char, jobrecord::Size> record{};
    m_in->read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
    // Counted before the checks so that messages number records from 1.
    ++m_recordNumber;
    const auto got = static_cast<std::size_t>(m_in->gcount());
    if (got != record.size()) {
        if (m_in->bad()) {
            throw JobFileError("Read error in the job file " + m_name + " at " + recordName(m_recordNumber));
        }
        throw JobFileError("Read error in the job file " + m_name + ": " + recordName(m_recordNumber) +
                           " is cut short (" + std::to_string(got) + " of " + std::to_string(jobrecord::Size) +
                           " bytes)");
    }
    return decodeXferJob(record, m_recordNumber);
}

std::vector<XferJob> readJobFile(const std::filesystem::path& path)
{
    JobFileReader reader(path);
    std::vector<XferJob> jobs;
    while (!reader.atEnd()) {
        jobs.push_back(reader.next());
    }
    return jobs;
}

void writeJobFile(const std::filesystem::path& path, std::span<const XferJob> jobs)
{
    std::string content;
    content.reserve(jobs.size() * jobrecord::Size);
    // Encoding everything first means a job that cannot be stored leaves the existing file
    // untouched.
    for (const XferJob& job : jobs) {
        content += encodeXferJob(job);
    }
    try {
        common::writeFileAtomically(path, content);
    } catch (const common::AtomicFileError& error) {
        throw JobFileError(error.what());
    }
}

// The slash is kept: "/data/out/a.txt" gives "/data/out/", and a path without one gives an empty
// string.
std::string folderPart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Complements folderPart: the two results joined give the path back, so a path ending in a slash
// has an empty name.
std::string namePart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace filehop
