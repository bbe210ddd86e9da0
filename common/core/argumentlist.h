#pragma once

#include "common/core/error.h"

#include <filesystem>
#include <optional>
#include <span>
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

// A program's command line: its own options before the command ("--dir FOLDER" or "--dir=FOLDER",
// "--help"), the command, and the command's arguments after it.
struct ProgramArguments
{
    bool help = false; // "--help" came before any command; nothing after it was read
    std::optional<std::filesystem::path> folder;
    std::string command;
    ArgumentList rest{{}};
};

// Throws UsageError for an option the program does not know, "--dir" without a folder, and a line
// with no command.
ProgramArguments readProgramArguments(std::span<const std::string> arguments);

} // namespace common
