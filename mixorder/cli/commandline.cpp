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
    std::optional<std::filesystem::path> folder;
    std::size_t i = 0;
    try {
        // Options before the command belong to the program; everything after it to the command.
        for (; i < arguments.size() && arguments[i].starts_with("--"); ++i) {
            const std::string& argument = arguments[i];
            if (argument == "--help") {
                out << usageText(commands);
                return 0;
            }
            if (argument == "--dir") {
                if (i + 1 >= arguments.size()) {
                    throw UsageError("--dir needs a folder");
                }
                folder = arguments[++i];
            } else if (argument.starts_with("--dir=")) {
                folder = argument.substr(6);
            } else {
                throw UsageError("Unknown option \"" + argument + "\"");
            }
            if (folder->empty()) {
                throw UsageError("--dir needs a folder");
            }
        }
        if (i >= arguments.size()) {
            throw UsageError("No command given");
        }
        const std::string& name = arguments[i];
        const Command* command = nullptr;
        for (const Command& candidate : commands) {
            if (candidate.name == name) {
                command = &candidate;
            }
        }
        if (command == nullptr) {
            throw UsageError("Unknown command \"" + name + "\"");
        }
        ArgumentList rest(
            std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(i + 1), arguments.end()));
        if (rest.takeFlag("--help")) {
            out << usageText(commands);
            return 0;
        }
        const CommandContext context{folder ? *folder : common::SettingsFolder(), out, err, today};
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
