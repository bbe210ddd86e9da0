#pragma once

#include "common/core/error.h"
#include "common/core/settingskeys.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A settings file could not be written ("Unable to write to <full path>"), or a name or value given
// to a write cannot be held by the file format.
class SettingsError final : public Error
{
public:
    using Error::Error;
};

// The text of a settings file in memory, kept byte for byte so that a change touches nothing but the
// line of the key it sets. The file rules are in docs/administration.md; in short:
// - "[name]" opens a section; the name runs to the first "]" (or the line end) and is trimmed.
// - "key=value": the key is trimmed of blanks and tabs; the value is the text after the first "="
//   exactly as it stands, blanks included. Lines starting with ";" are comments.
// - Names compare without regard to ASCII case. The first section and the first key of a name win.
// - Lines end with CR LF or LF. A file that is valid UTF-8 (optionally with a byte-order mark) is
//   UTF-8, any other file Windows-1252. Names and values come out and go in as UTF-8.
class IniText final
{
public:
    explicit IniText(std::string bytes = {});

    const std::string& bytes() const noexcept { return m_bytes; }
    bool isUtf8() const noexcept { return m_utf8; }

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // The names of the sections in file order; a repeated name only once.
    std::vector<std::string> sectionNames() const;
    // "key=value" for each key of the section, in file order; a repeated key only once.
    std::vector<std::string> sectionLines(std::string_view section) const;

    // Replaces the key's value in place, or adds the key at the end of its section (before the
    // section's trailing blank lines), or adds the section with the key at the end of the text. New
    // lines take the line end the text already uses (CR LF for an empty text). Throws SettingsError
    // for an empty name, a name with blanks around it or a character the format reserves ("]" in a
    // section name, "=" in a key, a leading ";" or "["), and for line breaks or invalid UTF-8 anywhere.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    // Takes the key's lines out of the section (every line of that name, so that no later one comes to
    // be read in its place). Nothing happens when the section or the key is missing.
    void removeValue(std::string_view section, std::string_view key);

private:
    enum class Kind
    {
        Blank,
        Comment,
        Section,
        Entry,
        Other,
    };
    struct Line
    {
        std::size_t begin = 0;
        std::size_t end = 0;  // end of the text, before CR LF or LF
        std::size_t next = 0; // start of the next line
        Kind kind = Kind::Other;
        std::size_t nameBegin = 0;
        std::size_t nameEnd = 0;
        std::size_t valueBegin = 0;
    };
    struct Range
    {
        std::size_t header;
        std::size_t first;
        std::size_t last; // one past the section's last line
    };

    void parse();
    std::string text(std::size_t begin, std::size_t end) const;
    bool nameIs(const Line& line, std::string_view name) const;
    std::optional<Range> findSection(std::string_view section) const;
    const Line* findEntry(const Range& range, std::string_view key) const;
    bool fitsEncoding(std::string_view utf8) const;
    std::string encode(std::string_view utf8) const;
    void convertToUtf8();
    void insertOrReplace(std::string_view section, std::string_view key, std::string_view value);
    void removeLines(std::string_view section, std::string_view key);
    std::string_view lineEnd() const;

    std::string m_bytes;
    bool m_utf8 = true;
    std::vector<Line> m_lines;
};

// An integer as settings hold it: decimal or "0x" hexadecimal, an optional sign, blanks around
// allowed; nothing when the text is not an integer or does not fit an int.
std::optional<int> parseIniInteger(std::string_view text);

// A settings file. Every call reads or rewrites the file itself, so a value that another object or
// another program writes is seen by the next read. A missing or unreadable file, section or key reads
// as the default. A write replaces the file atomically and throws SettingsError when it cannot; it
// leaves the file untouched when the value is already there.
class IniFile final
{
public:
    explicit IniFile(const std::filesystem::path& path);

    // Absolute.
    const std::filesystem::path& path() const noexcept { return m_path; }

    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int readInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // Read as an integer: non-zero is true.
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
    std::vector<std::string> readSection(std::string_view section) const;
    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);
    // Writes "1" or "0".
    void writeBool(std::string_view section, std::string_view key, bool value);
    // Several changes in one replacement of the file: `change` edits the text as it is on disk, and
    // the result is written only when `change` returns (an exception leaves the file untouched) and
    // differs from what was there.
    void rewrite(const std::function<void(IniText&)>& change);

    std::string read(const StringKey& key) const { return readString(key.section, key.name, key.defaultValue); }
    int read(const IntKey& key) const { return readInteger(key.section, key.name, key.defaultValue); }
    bool read(const BoolKey& key) const { return readBool(key.section, key.name, key.defaultValue); }
    void write(const StringKey& key, std::string_view value) { writeString(key.section, key.name, value); }
    void write(const IntKey& key, int value) { writeInteger(key.section, key.name, value); }
    void write(const BoolKey& key, bool value) { writeBool(key.section, key.name, value); }

private:
    IniText load() const;

    std::filesystem::path m_path;
};

} // namespace common
