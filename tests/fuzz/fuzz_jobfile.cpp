// Job files are written by hand or by outside tools: any bytes must either decode within the record or
// be refused with JobFileError, and a decoded job must write back to a record that decodes the same.
#include "filehop/core/jobfile.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    for (std::size_t offset = 0; offset + filehop::jobrecord::Size <= bytes.size();
         offset += filehop::jobrecord::Size) {
        const auto record = bytes.subspan(offset).first<filehop::jobrecord::Size>();
        filehop::XferJob job;
        try {
            job = filehop::decodeXferJob(record, offset / filehop::jobrecord::Size + 1);
        } catch (const filehop::JobFileError&) {
            continue;
        }
        const std::string written = filehop::encodeXferJob(job);
        check(written.size() == filehop::jobrecord::Size);
        const auto again = filehop::decodeXferJob(
            std::span<const unsigned char, filehop::jobrecord::Size>(
                reinterpret_cast<const unsigned char*>(written.data()), filehop::jobrecord::Size),
            1);
        check(again == job);
    }
    return 0;
}
