#pragma once

#include <cstdint>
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

} // namespace common
