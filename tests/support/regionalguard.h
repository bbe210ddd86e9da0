#pragma once

#include "common/core/regional.h"

#include <utility>

namespace testsupport {

// Sets the regional settings for a test (or keeps them as they are) and puts back the ones it
// found when it ends, however the test ends.
class RegionalGuard final
{
public:
    RegionalGuard() : m_saved(common::regional()) {}
    explicit RegionalGuard(common::RegionalSettings settings) : RegionalGuard()
    {
        common::setRegional(std::move(settings));
    }
    ~RegionalGuard() { common::setRegional(m_saved); }
    RegionalGuard(const RegionalGuard&) = delete;
    RegionalGuard& operator=(const RegionalGuard&) = delete;

private:
    common::RegionalSettings m_saved;
};

} // namespace testsupport
