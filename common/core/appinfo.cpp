/*
 * Finds the version record of a program file by walking its ELF structures. Bytes come through a
 * Source, either an open file or a memory image, and readRecord picks the 32-bit or 64-bit
 * ElfReader and the byte order from the identification bytes. The reader tries the section headers
 * first and the program headers second; both paths hand note data to findRecord, which passes the
 * matching descriptor to takeRecord. Offsets and sizes taken from the file are checked before use,
 * and a bad one ends the search with AppInfoError instead of a fall back to the other path.
 */
#include "common/core/appinfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace common {

// The base class gets the prefixed message, while m_detail keeps the bare cause for callers that
// want it without the prefix.
AppInfoError::AppInfoError(const std::string& detail) : Error("AppInfo\n" + detail), m_detail(detail) {}

namespace {

constexpr std::string_view recordSection = ".note.tillgrove.version";
constexpr std::string_view recordOwner = "Tillgrove";
constexpr std::uint32_t recordType = 1;
// A note starts with three 4-byte words: name size, descriptor size and type.
constexpr std::uint64_t noteHeaderSize = 12;

// Where the bytes come from: memory or an open file. Every range is checked against size() before
// it is read, so readAt never sees a range outside the file.
class Source
{
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    virtual void readAt(std::uint64_t offset, std::span<std::byte> out) const = 0;
    // How messages name the file.
    virtual std::string name() const = 0;
};

// Views the caller's bytes without copying them, so the image must outlive this object.
class MemorySource final : public Source
{
public:
    explicit MemorySource(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::uint64_t size() const override { return m_bytes.size(); }
    std::string name() const override { return "The file image"; }

    void readAt(std::uint64_t offset, std::span<std::byte> out) const override
    {
        // Does no range check of its own; the caller has already compared offset and length with
        // size().
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    }

private:
    std::span<const std::byte> m_bytes;
};

std::string systemMessage(int error)
{
    return std::system_category().message(error);
}

// Owns the descriptor from a successful open until destruction. The size is taken once, in the
// constructor, and later range checks rely on it.
class FileSource final : public Source
{
public:
    explicit FileSource(const std::filesystem::path& path) : m_path(path)
    {
        // O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore it.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) {
            throw AppInfoError("Cannot open \"" + path.string() + "\": " + systemMessage(errno));
        }
        struct stat status
        {};
        if (::fstat(m_fd, &status) != 0) {
            // Saved first because close may overwrite errno. The descriptor is closed by hand on
            // this path since a destructor does not run when its constructor throws.
            const int error = errno;
            ::close(m_fd);
            throw AppInfoError("Cannot read \"" + path.string() + "\": " + systemMessage(error));
        }
        // For pipes and devices st_size does not tell how many bytes can be read, so the range
        // checks would have nothing to stand on. A directory is reported as EISDIR, anything else
        // as EINVAL.
        if (!S_ISREG(status.st_mode)) {
            ::close(m_fd);
            const int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
            throw AppInfoError("Cannot read \"" + path.string() + "\": " + systemMessage(error));
        }
        m_size = static_cast<std::uint64_t>(status.st_size);
    }

    // A copy would close the same descriptor a second time.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    ~FileSource() override { ::close(m_fd); }

    std::uint64_t size() const override { return m_size; }
    std::string name() const override { return "\"" + m_path.string() + "\""; }

    void readAt(std::uint64_t offset, std::span<std::byte> out) const override
    {
        // pread may return fewer bytes than asked for, so the loop continues at offset + done
        // until out is full. Its explicit offset means the reads do not depend on a shared file
        // position.
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw AppInfoError("Cannot read \"" + m_path.string() + "\": " + systemMessage(errno));
            }
            // The range was inside the file when it was opened, so end of file here means the file
            // has shrunk since. Without this check the loop would never finish.
            if (got == 0) {
                throw AppInfoError("Cannot read \"" + m_path.string() + "\": the file ended early");
            }
            done += static_cast<std::size_t>(got);
        }
    }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

[[noreturn]] void throwDamaged(const Source& source, std::string_view what)
{
    throw AppInfoError(source.name() + " is a damaged ELF file: " + std::string(what));
}

// Subtracts instead of adding, because offset + length could wrap around for values read from a
// file. With size 100, offset 90 and length 20, 20 <= 10 is false and the range is refused.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// Rounds up to a multiple of alignment, which must not be zero: 22 with alignment 4 gives 25 / 4 *
// 4 = 24, and 24 stays 24.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

std::vector<std::byte> readRange(const Source& source, std::uint64_t offset, std::uint64_t length,
                                 std::string_view what)
{
    // Checked before the allocation, so a corrupt length cannot ask for more memory than the file
    // has bytes.
    if (!fits(offset, length, source.size())) {
        throwDamaged(source, "the " + std::string(what) + " lies outside the file");
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(length));
    source.readAt(offset, bytes);
    return bytes;
}

// Moves the lowest byte of value to the end of swapped at each step: 0x1234 gives 0x34, then
// 0x3412.
template <std::unsigned_integral T> T swapBytes(T value)
{
    T swapped = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        swapped = static_cast<T>((swapped << 8) | (value & 0xFFu));
        value = static_cast<T>(value >> 8);
    }
    return swapped;
}

// Copies with memcpy because the offset need not be aligned for T. The caller guarantees that
// sizeof(T) bytes are available there; the result is still in the file's byte order.
template <class T> T loadStruct(std::span<const std::byte> bytes, std::uint64_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Fills `info` from the descriptor: NUL-terminated key and value strings in turn.
void takeRecord(std::span<const std::byte> desc, tAppInfo& info)
{
    std::vector<std::string> texts;
    std::string_view rest(reinterpret_cast<const char*>(desc.data()), desc.size());
    while (!rest.empty()) {
        // A last string without its NUL runs to the end of the descriptor. find then returns npos,
        // and the two min calls keep both the length and the removed prefix within rest.
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        texts.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::string version;
    std::string description;
    // Even entries are keys and odd ones their values. A key left without a value at the end is
    // ignored, unknown keys are skipped, and a repeated key keeps its last value.
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        if (texts[i] == "FileVersion") {
            version = texts[i + 1];
        } else if (texts[i] == "FileDescription") {
            description = texts[i + 1];
        }
    }
    // Both fields are assigned after the whole descriptor has been parsed, so a value from an
    // earlier read does not survive when a key is missing.
    info.strFileVersion = std::move(version);
    info.strFileDesc = std::move(description);
}

struct Elf32
{
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Shdr = Elf32_Shdr;
};

struct Elf64
{
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Shdr = Elf64_Shdr;
};

// Holds the ELF walk once for both file classes; Elf supplies the header layouts. Header structs
// stay in file byte order, so a field has to pass through host() before it is used.
template <class Elf> class ElfReader final
{
public:
    using Ehdr = typename Elf::Ehdr;
    using Phdr = typename Elf::Phdr;
    using Shdr = typename Elf::Shdr;

    ElfReader(const Source& source, bool swap) : m_source(source), m_swap(swap) {}

    bool read(tAppInfo& info)
    {
        const std::vector<std::byte> header = readRange(m_source, 0, sizeof(Ehdr), "ELF header");
        m_header = loadStruct<Ehdr>(header, 0);
        // Segments are tried when there is no section table or it leads to no record, as in a file
        // whose section headers were stripped.
        return fromSections(info) || fromSegments(info);
    }

private:
    template <std::unsigned_integral T> T host(T value) const { return m_swap ? swapBytes(value) : value; }

    // The first section header holds the true section count, name-table index and segment count
    // when they do not fit the ELF header.
    std::uint64_t sectionCount(const Shdr& first) const
    {
        const std::uint64_t count = host(m_header.e_shnum);
        // A zero e_shnum means the count did not fit its 16 bits and is stored in sh_size of entry
        // 0.
        return count != 0 ? count : host(first.sh_size);
    }

    Shdr firstSection() const
    {
        const std::vector<std::byte> bytes =
            readRange(m_source, host(m_header.e_shoff), sizeof(Shdr), "section header table");
        return loadStruct<Shdr>(bytes, 0);
    }

    bool fromSections(tAppInfo& info)
    {
        const std::uint64_t offset = host(m_header.e_shoff);
        if (offset == 0) {
            return false;
        }
        const std::uint64_t entrySize = host(m_header.e_shentsize);
        // Larger entries are accepted: the table is stepped by entrySize and the leading
        // sizeof(Shdr) bytes are used. This check also rules out zero before the division below.
        if (entrySize < sizeof(Shdr)) {
            throwDamaged(m_source, "the section header size is invalid");
        }
        const Shdr first = firstSection();
        const std::uint64_t count = sectionCount(first);
        // Dividing avoids an overflow in count * entrySize, which readRange could not notice
        // afterwards.
        if (count > m_source.size() / entrySize) {
            throwDamaged(m_source, "the section header table lies outside the file");
        }
        const std::vector<std::byte> table = readRange(m_source, offset, count * entrySize, "section header table");
        auto section = [&](std::uint64_t index) { return loadStruct<Shdr>(table, index * entrySize); };

        std::uint64_t namesIndex = host(m_header.e_shstrndx);
        // SHN_XINDEX marks an index too large for the header field; the real one is in sh_link of
        // entry 0.
        if (namesIndex == SHN_XINDEX) {
            namesIndex = host(first.sh_link);
        }
        std::vector<std::byte> names;
        if (namesIndex != SHN_UNDEF) {
            // Keeps section() from reading behind the table.
            if (namesIndex >= count) {
                throwDamaged(m_source, "the section name table index is invalid");
            }
            names = sectionData(section(namesIndex), "section name table");
        }

        // Entry 0 is reserved and describes no section, so the search starts at 1.
        for (std::uint64_t i = 1; i < count; ++i) {
            const Shdr shdr = section(i);
            const bool isNote = host(shdr.sh_type) == SHT_NOTE;
            // A section qualifies by its type or by its name. Without a name table the names come
            // out empty, and the type alone decides.
            if (!isNote && sectionName(names, host(shdr.sh_name)) != recordSection) {
                continue;
            }
            const std::vector<std::byte> data = sectionData(shdr, "note section");
            if (findRecord(data, host(shdr.sh_addralign), info)) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::byte> sectionData(const Shdr& shdr, std::string_view what) const
    {
        // Such a section takes up no bytes in the file, so its offset and size must not be checked
        // against the file size.
        if (host(shdr.sh_type) == SHT_NOBITS) {
            return {};
        }
        return readRange(m_source, host(shdr.sh_offset), host(shdr.sh_size), what);
    }

    // The returned view points into names, which must stay alive while it is used. An offset
    // outside the table gives an empty name rather than an error.
    static std::string_view sectionName(const std::vector<std::byte>& names, std::uint64_t offset)
    {
        if (offset >= names.size()) {
            return {};
        }
        const std::string_view rest(reinterpret_cast<const char*>(names.data()) + offset, names.size() - offset);
        return rest.substr(0, rest.find('\0'));
    }

    bool fromSegments(tAppInfo& info)
    {
        const std::uint64_t offset = host(m_header.e_phoff);
        std::uint64_t count = host(m_header.e_phnum);
        // PN_XNUM says the segment count did not fit e_phnum; it is then read from sh_info of the
        // first section header, provided there is a section table.
        if (count == PN_XNUM && host(m_header.e_shoff) != 0) {
            count = host(firstSection().sh_info);
        }
        if (offset == 0 || count == 0) {
            return false;
        }
        const std::uint64_t entrySize = host(m_header.e_phentsize);
        if (entrySize < sizeof(Phdr)) {
            throwDamaged(m_source, "the program header size is invalid");
        }
        if (count > m_source.size() / entrySize) {
            throwDamaged(m_source, "the program header table lies outside the file");
        }
        const std::vector<std::byte> table = readRange(m_source, offset, count * entrySize, "program header table");
        for (std::uint64_t i = 0; i < count; ++i) {
            const Phdr phdr = loadStruct<Phdr>(table, i * entrySize);
            if (host(phdr.p_type) != PT_NOTE) {
                continue;
            }
            // p_filesz is the part of the segment stored in the file, which is what can be read
            // here.
            const std::vector<std::byte> data =
                readRange(m_source, host(phdr.p_offset), host(phdr.p_filesz), "note segment");
            if (findRecord(data, host(phdr.p_align), info)) {
                return true;
            }
        }
        return false;
    }

    std::uint32_t word(std::span<const std::byte> bytes, std::uint64_t offset) const
    {
        return host(loadStruct<std::uint32_t>(bytes, offset));
    }

    // Notes are 4-byte aligned, or 8-byte aligned in an area that says so.
    bool findRecord(std::span<const std::byte> notes, std::uint64_t areaAlignment, tAppInfo& info) const
    {
        const std::uint64_t alignment = areaAlignment == 8 ? 8 : 4;
        const std::uint64_t size = notes.size();
        std::uint64_t pos = 0;
        // pos can pass size after the rounding at the end of a turn, so pos < size is tested
        // before the subtraction, which would otherwise wrap. Fewer than 12 bytes left over are
        // taken as padding.
        while (pos < size && size - pos >= noteHeaderSize) {
            const std::uint64_t nameSize = word(notes, pos);
            const std::uint64_t descSize = word(notes, pos + 4);
            const std::uint32_t type = word(notes, pos + 8);
            const std::uint64_t nameOffset = pos + noteHeaderSize;
            if (nameSize > size - nameOffset) {
                throwDamaged(m_source, "a note runs past the end of its section");
            }
            // Name and descriptor are each padded to the alignment. At pos 0 a 10-byte name ends
            // at 22 and the descriptor starts at 24; a 25-byte descriptor then ends at 49, putting
            // the next note at 52, or at 56 with 8-byte alignment.
            const std::uint64_t descOffset = alignUp(nameOffset + nameSize, alignment);
            if (descSize > 0 && !fits(descOffset, descSize, size)) {
                throwDamaged(m_source, "a note runs past the end of its section");
            }
            // Type numbers are private to each owner, so the type counts only together with the
            // name.
            if (type == recordType && isRecordOwner(notes.subspan(nameOffset, nameSize))) {
                // An empty descriptor skips the range check above, and the rounded descOffset may
                // then lie behind the data; min keeps subspan within its bounds.
                takeRecord(notes.subspan(std::min(descOffset, size), descSize), info);
                return true;
            }
            pos = alignUp(descOffset + descSize, alignment);
        }
        return false;
    }

    static bool isRecordOwner(std::span<const std::byte> name)
    {
        std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
        // The stored name size normally counts a closing NUL, so "Tillgrove" matches with 10 bytes
        // as well as with 9.
        if (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        }
        return text == recordOwner;
    }

    const Source& m_source;
    bool m_swap;
    Ehdr m_header{};
};

bool readRecord(const Source& source, tAppInfo& info)
{
    std::array<std::byte, EI_NIDENT> ident{};
    // Too short for the ELF magic means not an ELF file, which is no error. Being short counts as
    // damage only once the magic has matched.
    if (source.size() < SELFMAG) {
        return true;
    }
    source.readAt(0, std::span(ident).first(SELFMAG));
    if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) {
        return true;
    }
    if (source.size() < EI_NIDENT) {
        throwDamaged(source, "the ELF header lies outside the file");
    }
    source.readAt(0, ident);
    const auto fileClass = std::to_integer<unsigned char>(ident[EI_CLASS]);
    const auto encoding = std::to_integer<unsigned char>(ident[EI_DATA]);
    if (encoding != ELFDATA2LSB && encoding != ELFDATA2MSB) {
        throwDamaged(source, "unknown byte order " + std::to_string(encoding));
    }
    // Swapping is needed when file and host differ: a big-endian file on a little-endian host
    // gives true != false, which is true.
    const bool swap = (encoding == ELFDATA2MSB) != (std::endian::native == std::endian::big);
    if (fileClass == ELFCLASS32) {
        // The result of read is dropped on purpose of the contract: a missing record is no
        // failure, and the caller sees it by info being unchanged.
        ElfReader<Elf32>(source, swap).read(info);
    } else if (fileClass == ELFCLASS64) {
        ElfReader<Elf64>(source, swap).read(info);
    } else {
        throwDamaged(source, "unknown file class " + std::to_string(fileClass));
    }
    return true;
}

} // namespace

bool GetAppInfo(const std::filesystem::path& path, tAppInfo& info)
{
    const FileSource source(path);
    // Tables and note data can be as large as the file, so running out of memory is reported as
    // the documented error type. The source closes its descriptor on this path too.
    try {
        return readRecord(source, info);
    } catch (const std::bad_alloc&) {
        throw AppInfoError("Not enough memory to read \"" + path.string() + "\"");
    }
}

bool GetAppInfoFromImage(std::span<const std::byte> image, tAppInfo& info)
{
    return readRecord(MemorySource(image), info);
}

std::filesystem::path RunningExecutablePath()
{
    std::error_code error;
    // The overload with an error code does not throw filesystem_error, so a failure can be
    // reported as AppInfoError.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw AppInfoError("Cannot find the running program's file: " + error.message());
    }
    return path;
}

} // namespace common
