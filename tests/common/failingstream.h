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

namespace testutil {

// Takes `capacity` bytes and refuses every byte after them, setting errno to ENOSPC as a full disk
// does. Unbuffered, so the refusal shows at the write that crosses the limit.
class FailingStreamBuf final : public std::streambuf
{
public:
    explicit FailingStreamBuf(std::size_t capacity) : m_capacity(capacity) {}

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
        const std::size_t wanted = static_cast<std::size_t>(count);
        const std::size_t taken = std::min(wanted, m_capacity - m_written.size());
        m_written.append(data, taken);
        if (taken < wanted) {
            errno = ENOSPC;
        }
        return static_cast<std::streamsize>(taken);
    }

private:
    std::size_t m_capacity;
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

} // namespace testutil
