// Arbitrary bytes as the user space the host returns: the object list walk reads only entries that
// lie wholly inside the retrieved bytes, and every library it yields is checked by the name rule
// without failing.

#include "common/core/hostcalls.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t retrieved = size > 0 ? data[0] * 64u : 0u;
    const auto entries = common::hostcalls::walkObjectList(bytes, retrieved);
    const std::size_t limit = std::min(retrieved, size);
    if (!entries.empty() && limit < common::hostcalls::kObjl0100Size) {
        std::abort();
    }
    if (entries.size() > limit) {
        std::abort();
    }
    for (const auto& entry : entries) {
        (void)common::hostcalls::isDataLibraryName(entry.library);
        if (entry.library.size() > 40 || entry.name.size() > 40 || entry.type.size() > 40) {
            std::abort(); // ten EBCDIC bytes give at most ten characters of up to four bytes each
        }
    }
    return 0;
}
