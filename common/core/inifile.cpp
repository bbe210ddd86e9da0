/*
 * Reads and edits INI settings by splicing bytes, so comments, blank lines and the order of
 * entries survive a change. IniText holds the bytes and a table of lines whose offsets point into
 * them; lookups walk the table, and parse() has to run after an edit because the offsets are then
 * stale. Bytes that are not valid UTF-8 are taken as Windows-1252, while callers pass and receive
 * UTF-8. IniFile keeps only a path: a read loads the file afresh, and a write loads it, changes it
 * in memory and replaces it whole.
 */
#include "common/core/inifile.h"

#include "common/core/atomicfile.h"
#include "common/core/codepage.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// Empty and pure ASCII text pass, so such a file counts as UTF-8 and later takes new characters
// without a conversion.
bool isValidUtf8(std::string_view text) noexcept
{
    while (!text.empty()) {
        char32_t character = 0;
        std::size_t length = decodeUtf8Char(text, character);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

// A line break inside a value would end its line early and turn the rest into an entry of its own:
// "1\nHost=x" would set Host as well.
void checkText(std::string_view what, std::string_view text)
{
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        throw SettingsError("A settings " + std::string(what) + " cannot hold a line break");
    }
    if (!isValidUtf8(text)) {
        throw SettingsError("A settings " + std::string(what) + " must be valid UTF-8");
    }
}

// Refuses names that parse() would not read back as written. It trims blanks around names, ends a
// section name at ']' and a key at '=', and takes a line starting with ';' or '[' for a comment or
// a header.
void checkName(std::string_view what, std::string_view name, std::string_view reserved)
{
    checkText(what, name);
    if (name.empty() || trimBlanks(name) != name) {
        throw SettingsError("Invalid settings " + std::string(what) + " \"" + std::string(name) + "\"");
    }
    if (name.find_first_of(reserved) != std::string_view::npos || name.front() == ';' || name.front() == '[') {
        throw SettingsError("Invalid settings " + std::string(what) + " \"" + std::string(name) + "\"");
    }
}

// Missing and Unreadable are kept apart for the sake of rewrite(), which creates a missing file
// but refuses to replace one it could not read.
enum class LoadResult
{
    Read,
    Missing,
    Unreadable,
};

LoadResult readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    bytes.clear();
    // Non-blocking so that a FIFO in the file's place cannot hang the program.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
        // either.
        return errno == ENOENT || errno == ENOTDIR ? LoadResult::Missing : LoadResult::Unreadable;
    }
    struct stat info
    {};
    LoadResult result = LoadResult::Read;
    // Asks about the open descriptor and not the path, so the answer holds for the very file that
    // is read. A directory opens for reading too and is turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = LoadResult::Unreadable;
    } else {
        char buffer[65536];
        for (;;) {
            ssize_t count = ::read(fd, buffer, sizeof buffer);
            // A signal arrived before any data did; this is no failure, so the read is repeated.
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                result = LoadResult::Unreadable;
                break;
            }
            if (count == 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    // Drops what was read before an error, so that part of a file is not taken for the whole.
    if (result != LoadResult::Read) {
        bytes.clear();
    }
    return result;
}

} // namespace

// ---- IniText

IniText::IniText(std::string bytes) : m_bytes(std::move(bytes))
{
    parse();
}

// Rebuilds the table from m_bytes. For a line, begin to end is the content without its line break
// and next is where the following line starts. "Host = a\r\n" at offset 0 has its name at 0 to 4,
// its value from 6, its end at 8 and next at 10.
void IniText::parse()
{
    m_utf8 = isValidUtf8(m_bytes);
    m_lines.clear();
    const std::string_view all = m_bytes;
    // With the byte order mark left in, a section header on the first line would not start with
    // '[' and would be missed.
    std::size_t pos = m_utf8 && all.starts_with(Bom) ? Bom.size() : 0;
    while (pos < all.size()) {
        Line line;
        line.begin = pos;
        std::size_t newline = all.find('\n', pos);
        if (newline == std::string_view::npos) {
            // A CR at the very end belongs to the line end that a later write completes.
            line.end = all.size() > pos && all.back() == '\r' ? all.size() - 1 : all.size();
            line.next = all.size();
        } else {
            // The test against pos keeps an empty line from looking at a byte in front of its own
            // start, which for the first line would lie outside the text.
            line.end = newline > pos && all[newline - 1] == '\r' ? newline - 1 : newline;
            line.next = newline + 1;
        }
        std::string_view content = all.substr(line.begin, line.end - line.begin);
        std::size_t first = 0;
        while (first < content.size() && isBlank(content[first])) {
            ++first;
        }
        if (first == content.size()) {
            line.kind = Kind::Blank;
        } else if (content[first] == ';') {
            line.kind = Kind::Comment;
        } else if (content[first] == '[') {
            // Without a closing bracket the name runs to the end of the line; text after the
            // bracket is ignored.
            std::size_t close = content.find(']', first + 1);
            std::string_view name =
                content.substr(first + 1, close == std::string_view::npos ? std::string_view::npos : close - first - 1);
            std::string_view inner = trimBlanks(name);
            line.kind = Kind::Section;
            // The trimmed name is a view into the same bytes, so the pointer difference is its
            // offset within the line.
            line.nameBegin = line.begin + static_cast<std::size_t>(inner.data() - content.data());
            line.nameEnd = line.nameBegin + inner.size();
        } else if (std::size_t equals = content.find('='); equals != std::string_view::npos) {
            std::string_view key = trimBlanks(content.substr(0, equals));
            if (!key.empty()) {
                line.kind = Kind::Entry;
                line.nameBegin = line.begin + static_cast<std::size_t>(key.data() - content.data());
                line.nameEnd = line.nameBegin + key.size();
                // The value starts right behind '=' and is not trimmed: "Host = a" has the value "
                // a".
                line.valueBegin = line.begin + equals + 1;
            }
        }
        m_lines.push_back(line);
        pos = line.next;
    }
}

std::string IniText::text(std::size_t begin, std::size_t end) const
{
    std::string_view raw = std::string_view(m_bytes).substr(begin, end - begin);
    return m_utf8 ? std::string(raw) : fromWindows1252(raw);
}

// The name asked for is UTF-8, so names from a Windows-1252 file are converted before the
// comparison, which ignores case.
bool IniText::nameIs(const Line& line, std::string_view name) const
{
    std::string_view raw = std::string_view(m_bytes).substr(line.nameBegin, line.nameEnd - line.nameBegin);
    return m_utf8 ? equalsNoCase(raw, name) : equalsNoCase(fromWindows1252(raw), name);
}

// Only the first section of that name counts; a later one with the same name is not searched. The
// range runs from the line after the header up to, not including, the next header of any name.
// Entries above the first header belong to no section and are not found.
std::optional<IniText::Range> IniText::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && nameIs(m_lines[i], section)) {
            std::size_t last = i + 1;
            while (last < m_lines.size() && m_lines[last].kind != Kind::Section) {
                ++last;
            }
            return Range{i, i + 1, last};
        }
    }
    return std::nullopt;
}

// The first of several equal keys wins. The pointer leads into m_lines and is good only until the
// next parse().
const IniText::Line* IniText::findEntry(const Range& range, std::string_view key) const
{
    for (std::size_t i = range.first; i < range.last; ++i) {
        if (m_lines[i].kind == Kind::Entry && nameIs(m_lines[i], key)) {
            return &m_lines[i];
        }
    }
    return nullptr;
}

// No value means that the section or key is absent; "Key=" gives an empty string instead.
std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const
{
    std::optional<Range> range = findSection(section);
    if (!range) {
        return std::nullopt;
    }
    const Line* entry = findEntry(*range, key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return text(entry->valueBegin, entry->end);
}

bool IniText::hasSection(std::string_view section) const
{
    return findSection(section).has_value();
}

std::vector<std::string> IniText::sectionNames() const
{
    std::vector<std::string> names;
    for (const Line& line : m_lines) {
        if (line.kind != Kind::Section) {
            continue;
        }
        std::string name = text(line.nameBegin, line.nameEnd);
        // Names differing only in case are one section to findSection, so only the first spelling
        // is listed.
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& earlier) { return equalsNoCase(earlier, name); })) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<std::string> IniText::sectionLines(std::string_view section) const
{
    std::vector<std::string> lines;
    std::optional<Range> range = findSection(section);
    if (!range) {
        return lines;
    }
    std::vector<std::string> seen;
    for (std::size_t i = range->first; i < range->last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind != Kind::Entry) {
            continue;
        }
        std::string key = text(line.nameBegin, line.nameEnd);
        // Leaves out repeated keys, so the list agrees with what value() returns for each key.
        // Blanks around the key are dropped but those of the value stay: "Host = a" is listed as
        // "Host= a".
        if (std::any_of(seen.begin(), seen.end(),
                        [&](const std::string& earlier) { return equalsNoCase(earlier, key); })) {
            continue;
        }
        lines.push_back(key + "=" + text(line.valueBegin, line.end));
        seen.push_back(std::move(key));
    }
    return lines;
}

// The first line break decides for the whole file; text without any gets CR LF.
std::string_view IniText::lineEnd() const
{
    std::size_t newline = m_bytes.find('\n');
    if (newline != std::string::npos && (newline == 0 || m_bytes[newline - 1] != '\r')) {
        return "\n";
    }
    return "\r\n";
}

bool IniText::fitsEncoding(std::string_view utf8) const
{
    // A character that the code page lacks does not survive the way there and back, so the
    // comparison fails.
    return m_utf8 || fromWindows1252(toWindows1252(utf8)) == utf8;
}

std::string IniText::encode(std::string_view utf8) const
{
    return m_utf8 ? std::string(utf8) : toWindows1252(utf8);
}

// The bytes are valid UTF-8 afterwards, so parse() sets m_utf8 and renews the offsets, which shift
// wherever a character now takes more bytes.
void IniText::convertToUtf8()
{
    m_bytes = fromWindows1252(m_bytes);
    parse();
}

void IniText::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    // All three checks come before any change, so a refused call leaves the text as it was.
    checkName("section name", section, "]");
    checkName("key name", key, "=");
    checkText("value", value);

    // A Windows-1252 file stays one unless the new text has a character the code page lacks; then the
    // whole file moves to UTF-8, which keeps every other line's text though not its bytes.
    if (!fitsEncoding(section) || !fitsEncoding(key) || !fitsEncoding(value)) {
        convertToUtf8();
    }
    if (m_utf8) {
        insertOrReplace(section, key, value);
        return;
    }
    // Whether the encoding flips shows only after the edit. Say the old value holds a lone byte E9
    // and another line holds C3 A9, which are two characters in Windows-1252: once the E9 is
    // replaced, the file passes as UTF-8 and that pair reads as one character.
    const std::string original = m_bytes;
    insertOrReplace(section, key, value);
    if (!m_utf8) {
        return;
    }
    // Taking out the old value's bytes left a file that reads as UTF-8, in which the Windows-1252
    // bytes of the other lines and of the new value would mean other characters.
    m_bytes = original;
    parse();
    convertToUtf8();
    insertOrReplace(section, key, value);
}

void IniText::insertOrReplace(std::string_view section, std::string_view key, std::string_view value)
{
    std::optional<Range> range = findSection(section);
    if (range) {
        if (const Line* entry = findEntry(*range, key)) {
            // Replaces only the bytes after '=', so the spelling of the key and the line break
            // stay: "Host = a" set to "b" becomes "Host =b". The entry pointer is stale once
            // parse() has run, hence the return.
            m_bytes.replace(entry->valueBegin, entry->end - entry->valueBegin, encode(value));
            parse();
            return;
        }
    }

    const std::string eol(lineEnd());
    std::string insertion;
    std::size_t at = m_bytes.size();
    if (range) {
        // Steps back over blank lines at the end of the section, so that a new key joins the other
        // entries and the gap before the next header remains. In a section without entries or
        // comments it lands right below the header.
        std::size_t index = range->last;
        while (index > range->first && m_lines[index - 1].kind == Kind::Blank) {
            --index;
        }
        if (index < m_lines.size()) {
            at = m_lines[index].begin;
        }
    } else {
        insertion = "[" + encode(section) + "]" + eol;
    }
    // A file that holds nothing but the byte order mark has no line to finish, so no line break is
    // put in front.
    const std::size_t textStart = m_utf8 && m_bytes.starts_with(Bom) ? Bom.size() : 0;
    // An unfinished last line must be closed first, or the new text would run on in it: "x=1"
    // would become "x=1y=2". After a lone CR only the LF is missing.
    if (at == m_bytes.size() && m_bytes.size() > textStart && m_bytes.back() != '\n') {
        insertion.insert(0, m_bytes.back() == '\r' ? "\n" : eol);
    }
    insertion += encode(key) + "=" + encode(value) + eol;
    m_bytes.insert(at, insertion);
    parse();
}

void IniText::removeValue(std::string_view section, std::string_view key)
{
    if (m_utf8) {
        removeLines(section, key);
        return;
    }
    // As in setValue: what is left of a Windows-1252 file may happen to read as UTF-8.
    const std::string original = m_bytes;
    // Edits first and looks at m_utf8 afterwards, since only the parse() inside removeLines can
    // tell whether the encoding flipped.
    removeLines(section, key);
    if (!m_utf8) {
        return;
    }
    m_bytes = original;
    parse();
    convertToUtf8();
    removeLines(section, key);
}

void IniText::removeLines(std::string_view section, std::string_view key)
{
    std::optional<Range> range = findSection(section);
    if (!range) {
        return;
    }
    // Goes backwards so that each erase moves only bytes behind the lines still to be visited;
    // their offsets stay right and one parse() at the end is enough. Every entry with the key
    // goes, as a leftover duplicate would otherwise become the value that is read.
    for (std::size_t i = range->last; i-- > range->first;) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Entry && nameIs(line, key)) {
            m_bytes.erase(line.begin, line.next - line.begin);
        }
    }
    parse();
}

// ---- Integers

std::optional<int> parseIniInteger(std::string_view text)
{
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The prefix may follow a sign, so "-0x10" is -16. "0x" alone stays decimal and fails below at
    // the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars would take a second sign; only digits may follow.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Refuses numbers too large for 64 bits and text that goes on after the digits, such as "12a".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // The negative range reaches one further: 2147483648 is accepted only with a minus sign.
    // Negating in 64 bits below keeps that case from overflowing.
    const std::uint64_t limit = negative ? std::uint64_t{INT_MAX} + 1 : std::uint64_t{INT_MAX};
    if (magnitude > limit) {
        return std::nullopt;
    }
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return static_cast<int>(signedValue);
}

// ---- IniFile

IniFile::IniFile(const std::filesystem::path& path)
{
    // Fixes the path now, so that a later change of the working directory does not lead to another
    // file. If that fails, the path is kept as given.
    std::error_code ec;
    m_path = std::filesystem::absolute(path, ec);
    if (ec) {
        m_path = path;
    }
}

// The load result is ignored on purpose of reading: a missing or unreadable file leaves the bytes
// empty, and the readers then return their defaults.
IniText IniFile::load() const
{
    std::string bytes;
    readWholeFile(m_path, bytes);
    return IniText(std::move(bytes));
}

// The default stands in for an absent key only; an empty value is returned as empty.
std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::optional<std::string> value = load().value(section, key);
    return value ? *value : std::string(defaultValue);
}

// The default is also used for a value that is no integer or does not fit an int.
int IniFile::readInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    std::optional<std::string> value = load().value(section, key);
    std::optional<int> number = value ? parseIniInteger(*value) : std::nullopt;
    return number.value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    std::optional<std::string> value = load().value(section, key);
    std::optional<int> number = value ? parseIniInteger(*value) : std::nullopt;
    // Any number other than 0 is true, while a word such as "true" is no number and gives the
    // default.
    return number ? *number != 0 : defaultValue;
}

std::vector<std::string> IniFile::readSection(std::string_view section) const
{
    return load().sectionLines(section);
}

bool IniFile::sectionExists(std::string_view section) const
{
    return load().hasSection(section);
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const
{
    return load().value(section, key).has_value();
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    rewrite([&](IniText& text) { text.setValue(section, key, value); });
}

// The change works on a copy in memory; if it throws, as setValue does for an invalid name, the
// file has not been touched.
void IniFile::rewrite(const std::function<void(IniText&)>& change)
{
    std::string bytes;
    LoadResult loaded = readWholeFile(m_path, bytes);
    // Writing over a file that exists but cannot be read would lose every other setting in it.
    if (loaded == LoadResult::Unreadable) {
        throw SettingsError("Unable to write to " + m_path.string());
    }
    IniText text(bytes);
    change(text);
    // Skips the write when nothing changed, though only for a file that was read; a missing one is
    // still created.
    if (loaded == LoadResult::Read && text.bytes() == bytes) {
        return;
    }
    try {
        writeFileAtomically(m_path, text.bytes());
    } catch (const AtomicFileError&) {
        throw SettingsError("Unable to write to " + m_path.string());
    }
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value)
{
    // Plain decimal text, which parseIniInteger reads back over the whole range of int.
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

} // namespace common
