// Job files are written by hand or by outside tools: any bytes must either decode within the record or
// be refused with JobFileError, and a decoded job must write back to a record that decodes the same.
#include "filehop/core/jobfile.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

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
    // The reader: complete records decode or are refused, a short piece at the end is refused, and
    // nothing is read after the first refusal.
    filehop::JobFileReader reader(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    std::size_t records = 0;
    try {
        while (!reader.atEnd()) {
            const filehop::XferJob job = reader.next();
            ++records;
            // A decoded job writes back to a record that decodes the same.
            const std::string written = filehop::encodeXferJob(job);
            check(written.size() == filehop::jobrecord::Size);
            const auto again = filehop::decodeXferJob(
                std::span<const unsigned char, filehop::jobrecord::Size>(
                    reinterpret_cast<const unsigned char*>(written.data()), filehop::jobrecord::Size),
                records);
            check(again == job);
        }
        check(size == records * filehop::jobrecord::Size);
    } catch (const filehop::JobFileError&) {
        check(records * filehop::jobrecord::Size < size);
    }
    return 0;
}
