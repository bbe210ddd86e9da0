#include "common/core/regional.h"

#include <utility>

namespace common {

namespace {
RegionalSettings& current()
{
    static RegionalSettings settings;
    return settings;
}
} // namespace

const RegionalSettings& regional() noexcept
{
    return current();
}

void setRegional(RegionalSettings settings)
{
    current() = std::move(settings);
}

} // namespace common
