// Any bytes given as a program file: a record or no record, or AppInfoError; never a read outside them.
#include "common/core/appinfo.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    common::tAppInfo info;
    try {
        common::GetAppInfoFromImage(std::as_bytes(std::span(data, size)), info);
    } catch (const common::AppInfoError&) {
    }
    return 0;
}
