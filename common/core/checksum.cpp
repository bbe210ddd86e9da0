/*
 * Computes CRC-32 through zlib and SHA-256 through OpenSSL, and writes both as fixed-width
 * lower-case hexadecimal text. A Sha256 object owns one OpenSSL context for its whole life: the
 * constructor starts the sum, add() feeds it any number of times, and hex() finishes it once. The
 * two helper functions run that same sequence over a string and over a file. SHA-256 failures are
 * thrown as Error, while unreadable CRC text is reported by a false return.
 */
#include "common/core/checksum.h"

#include "common/core/error.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <algorithm>
#include <charconv>
#include <climits>

namespace common {

std::uint32_t crc32Of(std::string_view bytes, std::uint32_t previous) noexcept
{
    // Empty input skips the loop and returns previous unchanged. zlib's crc32 would give 0 for a
    // null pointer, which an empty view may hold.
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
    // Fills from the right, lowest four bits first, so leading zeros stay: 0x1a2b becomes
    // "00001a2b".
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[crc & 0xFU];
        crc >>= 4U;
    }
    return text;
}

bool parseCrc32Text(std::string_view text, std::uint32_t& crc) noexcept
{
    // from_chars alone would also take upper-case or shorter text. Eight hexadecimal digits always
    // fit 32 bits, so the conversion cannot overflow.
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), crc, 16);
    return error == std::errc() && end == text.data() + text.size();
}

struct Sha256::State
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available.");
}

// Defined here because unique_ptr can delete State only where the type is complete.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    if (EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()) != 1)
        throw Error("SHA-256 failed.");
}

std::string Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_state->context, digest, &length) != 1)
        throw Error("SHA-256 failed.");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0xf];
    }
    return text;
}

std::string sha256Hex(std::string_view bytes)
{
    Sha256 sum;
    sum.add(bytes);
    return sum.hex();
}

std::string sha256HexOfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("Cannot read " + path.string() + ": " + std::strerror(errno));
    Sha256 sum;
    std::string buffer(1 << 16, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and sets the fail bit, but gcount() still counts its
        // bytes, so they are added before the loop tests the stream again.
        sum.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    // End of file also stops the loop; only bad() marks a real read error.
    if (in.bad())
        throw Error("Cannot read " + path.string() + ": " + std::strerror(errno));
    return sum.hex();
}

} // namespace common
