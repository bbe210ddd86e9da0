#pragma once

#include "common/core/error.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder::cli {

// Arguments the command line does not accept; the program shows them with its usage text.
class UsageError final : public common::Error
{
public:
    using common::Error::Error;
};

// The arguments after a command's name. Options are "--name value" or "--name=value"; each take
// removes what it read, and expectEmpty() then rejects whatever is left.
class ArgumentList final
{
public:
    explicit ArgumentList(std::vector<std::string> arguments);

    std::optional<std::string> takeValue(std::string_view option);
    std::optional<long long> takeInteger(std::string_view option, long long minimum, long long maximum);
    bool takeFlag(std::string_view option);
    void expectEmpty() const;

private:
    std::vector<std::string> m_arguments;
};

struct CommandContext
{
    std::filesystem::path programFolder; // --dir, or common::SettingsFolder()
    std::ostream& out;
    std::ostream& err;
};

// One command of the program; `run` returns the exit code and may throw UsageError (exit 2) or
// any other std::exception (exit 1, message on the error stream).
struct Command
{
    std::string_view name;
    std::string_view options; // for the usage text, e.g. "[--orders N]"
    std::string_view summary;
    int (*run)(const CommandContext& context, ArgumentList& arguments);
};

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

std::string usageText(std::span<const Command> commands);

// Parses "[--dir FOLDER] [--help] COMMAND [options]" and runs the command.
int runCommandLine(std::span<const std::string> arguments, std::span<const Command> commands, std::ostream& out,
                   std::ostream& err);

} // namespace mixorder::cli
