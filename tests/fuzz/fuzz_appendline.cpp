// Arbitrary lines of an earlier export file through the read-back's line rules: each either gives a key
// (or none) or throws common::Error; a formula line always splits into an entry that writes it back
// with its fields trimmed.

#include "common/core/error.h"
#include "mixorder/core/appenddata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(bytes), size);
    for (int type = 0; type < 4; ++type) {
        try {
            if (const auto key = mixorder::appendLineKey(line, mixorder::MixerFlags::fromType(type))) {
                if (key->invoice < 0 || !key->date.isValid()) {
                    std::abort();
                }
            }
        } catch (const common::Error&) {
        }
    }
    const auto fields = mixorder::SplitQuotedFields(line);
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        joined += (i == 0 ? "" : ",") + fields[i];
    }
    if (mixorder::formulaEntryOfLine(line).line() != joined) {
        std::abort();
    }
    return 0;
}
