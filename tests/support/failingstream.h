#pragma once

// Streams that fail like a full disk or a broken device, for tests of writers and readers.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

namespace testsupport {

// The room left on a disk that fills up: the first `capacity` bytes fit, none after them.
class DiskRoom final
{
public:
    explicit DiskRoom(std::size_t capacity) : m_left(capacity) {}

    // Takes as many of `wanted` bytes as still fit and says how many; when that is fewer, errno is ENOSPC
    // as after a write to a full disk.
    std::size_t take(std::size_t wanted) noexcept
    {
        const std::size_t taken = std::min(wanted, m_left);
        m_left -= taken;
        if (taken < wanted) {
            errno = ENOSPC;
        }
        return taken;
    }

private:
    std::size_t m_left;
};

// Takes `capacity` bytes and refuses every byte after them, as a full disk does. Unbuffered, so the
// refusal shows at the write that crosses the limit.
class FailingStreamBuf final : public std::streambuf
{
public:
    explicit FailingStreamBuf(std::size_t capacity) : m_room(capacity) {}

    const std::string& written() const noexcept { return m_written; }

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
        if (count <= 0) {
            return 0;
        }
        const std::size_t taken = m_room.take(static_cast<std::size_t>(count));
        m_written.append(data, taken);
        return static_cast<std::streamsize>(taken);
    }

private:
    DiskRoom m_room;
    std::string m_written;
};

class FailingStream final : public std::ostream
{
public:
    explicit FailingStream(std::size_t capacity) : std::ostream(nullptr), m_buffer(capacity) { rdbuf(&m_buffer); }

    const std::string& written() const noexcept { return m_buffer.written(); }

private:
    FailingStreamBuf m_buffer;
};

// Gives `content`, then fails with a read error (the stream goes bad), as a broken device does.
class BrokenInputBuf final : public std::streambuf
{
public:
    explicit BrokenInputBuf(std::string content) : m_content(std::move(content))
    {
        setg(m_content.data(), m_content.data(), m_content.data() + m_content.size());
    }

protected:
    int_type underflow() override
    {
        errno = EIO;
        throw std::runtime_error("read error");
    }

private:
    std::string m_content;
};

} // namespace testsupport
