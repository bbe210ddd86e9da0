#pragma once

#include <stdexcept>
#include <string>

namespace common {

// The project's base error: a message for the user and, where the source has one, a help-context
// number. Each source of failures derives its own type from it.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& message, int helpContext = 0);

    int helpContext() const noexcept { return m_helpContext; }

private:
    int m_helpContext;
};

} // namespace common
