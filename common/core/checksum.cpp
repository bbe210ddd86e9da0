#include "common/core/checksum.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>

namespace common {

std::uint32_t crc32Of(std::string_view bytes, std::uint32_t previous) noexcept
{
    uLong crc = previous;
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    // zlib takes at most a uInt at a time.
    while (left > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
        crc = ::crc32(crc, data, piece);
        data += piece;
        left -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string crc32Text(std::uint32_t crc)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[crc & 0xFU];
        crc >>= 4U;
    }
    return text;
}

bool parseCrc32Text(std::string_view text, std::uint32_t& crc) noexcept
{
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), crc, 16);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace common
