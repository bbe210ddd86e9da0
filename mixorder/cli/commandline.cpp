/*
 * Looks up the command named in the arguments, runs it and turns its result or exception into an
 * exit code. The program's own options are read first; the remaining arguments go to the command
 * together with a context of folder, streams and clock. Commands can therefore report misuse or
 * failure by throwing, and the message is written here.
 */
#include "mixorder/cli/commandline.h"

#include "common/core/programfolder.h"

#include <charconv>
#include <exception>

namespace mixorder::cli {

std::string usageText(std::span<const Command> commands)
{
    std::string text = "Usage: mixorder-cli [--dir FOLDER] COMMAND [OPTIONS]\n\nCommands:\n";
    for (const Command& command : commands) {
        text += "  " + std::string(command.name);
        if (!command.options.empty()) {
            text += " " + std::string(command.options);
        }
        text += "\n      " + std::string(command.summary) + "\n";
    }
    text += "\nOptions:\n"
            "  --dir FOLDER  the program folder (default: the folder of mixorder-cli)\n"
            "  --help        show this text\n";
    return text;
}

int runCommandLine(std::span<const std::string> arguments, std::span<const Command> commands, std::ostream& out,
                   std::ostream& err, const Clock& today)
{
    try {
        // Options before the command belong to the program; everything after it to the command.
        common::ProgramArguments line = common::readProgramArguments(arguments);
        // Tested before the lookup, so --help works without a command name.
        if (line.help) {
            out << usageText(commands);
            return 0;
        }
        const Command* command = nullptr;
        for (const Command& candidate : commands) {
            if (candidate.name == line.command) {
                command = &candidate;
            }
        }
        if (command == nullptr) {
            throw UsageError("Unknown command \"" + line.command + "\"");
        }
        ArgumentList& rest = line.rest;
        // Taken before the command sees its arguments, so help wins even when other options are
        // wrong.
        if (rest.takeFlag("--help")) {
            out << usageText(commands);
            return 0;
        }
        const CommandContext context{line.folder ? *line.folder : common::SettingsFolder(), out, err, today};
        return command->run(context, rest);
    } catch (const UsageError& error) {
        err << "mixorder-cli: " << error.what() << "\n\n" << usageText(commands);
        return kExitUsage;
    } catch (const std::exception& error) {
        err << "mixorder-cli: " << error.what() << "\n";
        return kExitFailure;
    }
}

} // namespace mixorder::cli
