#pragma once

#include "common/core/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Arguments a command line does not accept; the program shows them with its usage text.
class UsageError final : public Error
{
public:
    using Error::Error;
};

// The arguments after a command's name. Options are "--name value" or "--name=value"; each take
// removes what it read, and expectEmpty() then rejects whatever is left.
class ArgumentList final
{
public:
    explicit ArgumentList(std::vector<std::string> arguments);

    std::optional<std::string> takeValue(std::string_view option);
    // A value that must be given and not be empty.
    std::string takeRequired(std::string_view option);
    std::optional<long long> takeInteger(std::string_view option, long long minimum, long long maximum);
    // "yes" or "no"; nothing when the option is not given.
    std::optional<bool> takeYesNo(std::string_view option);
    bool takeFlag(std::string_view option);
    // The first argument that is no option.
    std::optional<std::string> takePositional();
    void expectEmpty() const;

private:
    std::vector<std::string> m_arguments;
};

} // namespace common
