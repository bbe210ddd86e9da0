#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace common {

// CRC-32 (the one of zlib, gzip and PNG) of `bytes`, continuing from `previous` so that a long text
// can be summed piece by piece. Finds damaged or missing bytes in files this program wrote; it is no
// defence against someone who changes a file on purpose.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t previous = 0) noexcept;

// The sum as eight lower-case hexadecimal digits, and back; nothing when `text` is not such a sum.
std::string crc32Text(std::uint32_t crc);
bool parseCrc32Text(std::string_view text, std::uint32_t& crc) noexcept;

// SHA-256, fed piece by piece: the fingerprint kept in the histories, which also shows a file that
// another program changed on purpose.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The sum as 64 lower-case hexadecimal digits. Ends the sum: add nothing after it.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::string sha256Hex(std::string_view bytes);
// The SHA-256 of the file's bytes. Throws common::Error naming the file when it cannot be read.
std::string sha256HexOfFile(const std::filesystem::path& path);

} // namespace common
