#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// A log file that lines are appended to, kept in two generations: when the next line would take the
// file past its limit, the file becomes "NAME.1" (in place of the older one) and a new file begins. The
// file is opened at the first line and stays open; only a regular file of its own is written.
class RotatingLogFile final
{
public:
    RotatingLogFile(std::filesystem::path path, std::uint64_t limitBytes);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends `line` and a line end. Returns empty text, or why the line could not be written (the file
    // is then opened again for the next line).
    std::string append(std::string_view line);

    const std::filesystem::path& path() const noexcept { return m_path; }
    // "NAME.1" beside the file.
    std::filesystem::path olderGeneration() const;

private:
    std::string open();
    void close() noexcept;

    std::filesystem::path m_path;
    std::uint64_t m_limit;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace common
