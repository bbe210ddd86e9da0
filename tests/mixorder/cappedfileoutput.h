/*
 * Lets a test make an export run out of room at an exact byte. The opener asks a callback about
 * each path: without a number the ordinary file output is used, with one the path is opened here
 * and wrapped. Text put into the wrapper's stream goes straight to the descriptor, with no buffer
 * between, until the byte budget is spent and the stream goes bad.
 */
#pragma once

// A real export file that takes `capacity` bytes and refuses the rest, as a full disk does.

#include "mixorder/core/exportfiles.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

namespace testutil {

class CappedFileBuf final : public std::streambuf
{
public:
    CappedFileBuf(int fd, std::size_t capacity) : m_fd(fd), m_capacity(capacity) {}
    std::size_t written() const noexcept { return m_written; }

protected:
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        const char byte = traits_type::to_char_type(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        // With capacity 10 and 8 bytes written, a request for 5 writes 2, sets ENOSPC and returns
        // 2; the short count makes the ostream set badbit. m_written never exceeds m_capacity, so
        // the subtraction cannot wrap.
        const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
        const std::size_t taken = std::min(wanted, m_capacity - m_written);
        if (taken > 0 && ::write(m_fd, data, taken) != static_cast<ssize_t>(taken)) {
            return 0;
        }
        m_written += taken;
        if (taken < wanted) {
            errno = ENOSPC;
        }
        return static_cast<std::streamsize>(taken);
    }

private:
    int m_fd;
    std::size_t m_capacity;
    std::size_t m_written = 0;
};

class CappedFileOutput final : public mixorder::ExportOutput
{
public:
    CappedFileOutput(int fd, std::size_t capacity) : m_fd(fd), m_buf(fd, capacity), m_stream(&m_buf) {}
    ~CappedFileOutput() override { abandon(); }

    std::ostream& stream() override { return m_stream; }
    // Exact without a flush, because the buffer has no put area and counts bytes only after
    // write() took them.
    std::optional<std::uintmax_t> position() override { return m_buf.written(); }
    void finish() override { abandon(); }
    void abandon() noexcept override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Makes a second call harmless: the destructor runs this again after finish().
            m_fd = -1;
        }
    }

private:
    int m_fd;
    // Declared before m_stream, which holds its address and must be destroyed first.
    CappedFileBuf m_buf;
    std::ostream m_stream;
};

// Opens real files; those for which `capacityOf` gives a number take only that many bytes.
inline mixorder::ExportOutputOpener
cappedOpener(std::function<std::optional<std::size_t>(const std::filesystem::path&)> capacityOf)
{
    return [capacityOf](const std::filesystem::path& path) -> std::unique_ptr<mixorder::ExportOutput> {
        const auto capacity = capacityOf(path);
        if (!capacity) {
            return mixorder::fileOutputOpener()(path);
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            return nullptr;
        }
        return std::make_unique<CappedFileOutput>(fd, *capacity);
    };
}

inline bool isWorkingFile(const std::filesystem::path& path)
{
    return path.filename().string().ends_with(".new");
}

} // namespace testutil
