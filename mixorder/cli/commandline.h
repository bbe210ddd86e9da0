#pragma once

#include "common/core/argumentlist.h"
#include "mixorder/core/mixorderstate.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder::cli {

using common::ArgumentList;
using common::UsageError;

struct CommandContext
{
    std::filesystem::path programFolder; // --dir, or common::SettingsFolder()
    std::ostream& out;
    std::ostream& err;
    const Clock& today; // the machine's date; tests give their own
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
                   std::ostream& err, const Clock& today);

} // namespace mixorder::cli
