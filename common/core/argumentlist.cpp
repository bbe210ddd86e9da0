/*
 * Splits a command line into program options, a command and the command's own arguments, and lets
 * a command pick its arguments out by name. The take methods remove what they recognise from the
 * shared list, so the order of calls matters: options first, then positionals, and expectEmpty
 * last to report what nobody took.
 */
#include "common/core/argumentlist.h"

#include <charconv>

namespace common {

ArgumentList::ArgumentList(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

// Accepts "--name value" and "--name=value". All occurrences are removed and the last one wins;
// the separate form takes the next argument whatever it looks like.
std::optional<std::string> ArgumentList::takeValue(std::string_view option)
{
    std::optional<std::string> value;
    for (std::size_t i = 0; i < m_arguments.size();) {
        const std::string& argument = m_arguments[i];
        if (argument == option) {
            if (i + 1 >= m_arguments.size()) {
                throw UsageError(std::string(option) + " needs a value");
            }
            // The value is copied before the erase, which invalidates the argument reference. i
            // stays put because the next argument moves into its place.
            value = m_arguments[i + 1];
            m_arguments.erase(m_arguments.begin() + static_cast<std::ptrdiff_t>(i),
                              m_arguments.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else if (argument.size() > option.size() && argument.starts_with(option) && argument[option.size()] == '=') {
            value = argument.substr(option.size() + 1);
            m_arguments.erase(m_arguments.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return value;
}

std::optional<long long> ArgumentList::takeInteger(std::string_view option, long long minimum, long long maximum)
{
    const auto text = takeValue(option);
    if (!text) {
        return std::nullopt;
    }
    long long value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text has to be a number within both limits: "12x" stops before end, and an empty
    // text or a leading space or plus sign fails to parse.
    if (text->empty() || ec != std::errc() || ptr != end || value < minimum || value > maximum) {
        throw UsageError(std::string(option) + " must be a whole number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum) + " (got \"" + *text + "\")");
    }
    return value;
}

// Removes repeated flags too. A form such as "--flag=x" does not match and stays in the list.
bool ArgumentList::takeFlag(std::string_view option)
{
    bool found = false;
    for (std::size_t i = 0; i < m_arguments.size();) {
        if (m_arguments[i] == option) {
            found = true;
            m_arguments.erase(m_arguments.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return found;
}

std::string ArgumentList::takeRequired(std::string_view option)
{
    auto value = takeValue(option);
    if (!value || value->empty()) {
        throw UsageError(std::string(option) + " is required");
    }
    return *value;
}

std::optional<bool> ArgumentList::takeYesNo(std::string_view option)
{
    const auto value = takeValue(option);
    if (!value) {
        return std::nullopt;
    }
    if (*value != "yes" && *value != "no") {
        throw UsageError(std::string(option) + " must be yes or no (got \"" + *value + "\")");
    }
    return *value == "yes";
}

// Options with separate values must be taken earlier: in "--port 5" the 5 would otherwise be
// returned here. An argument with a single dash counts as positional.
std::optional<std::string> ArgumentList::takePositional()
{
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        if (!m_arguments[i].starts_with("--")) {
            std::string value = m_arguments[i];
            m_arguments.erase(m_arguments.begin() + static_cast<std::ptrdiff_t>(i));
            return value;
        }
    }
    return std::nullopt;
}

void ArgumentList::expectEmpty() const
{
    if (!m_arguments.empty()) {
        throw UsageError("Unknown argument \"" + m_arguments.front() + "\"");
    }
}

ProgramArguments readProgramArguments(std::span<const std::string> arguments)
{
    ProgramArguments result;
    std::size_t i = 0;
    // Program options end at the first argument without "--", which becomes the command. For
    // "--dir data run --x" the folder is "data", the command "run" and the rest "--x".
    for (; i < arguments.size() && arguments[i].starts_with("--"); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            result.help = true;
            // Help ends the parsing at once, so neither a command nor valid later arguments are
            // required.
            return result;
        }
        if (argument == "--dir") {
            if (i + 1 >= arguments.size()) {
                throw UsageError("--dir needs a folder");
            }
            result.folder = arguments[++i];
        } else if (argument.starts_with("--dir=")) {
            result.folder = argument.substr(6);
        } else {
            throw UsageError("Unknown option \"" + argument + "\"");
        }
        if (result.folder->empty()) {
            throw UsageError("--dir needs a folder");
        }
    }
    if (i >= arguments.size()) {
        throw UsageError("No command given");
    }
    result.command = arguments[i];
    result.rest =
        ArgumentList(std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(i + 1), arguments.end()));
    return result;
}

} // namespace common
