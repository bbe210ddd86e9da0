/*
 * Shows and changes the transfer settings of the INI file from the command line, and reads
 * passwords without echo. settingsCommand opens the INI file and hands it to show or set. show
 * reads the settings, prints them and checks them again; set gathers all assignments into one
 * change and applies it in a single call, so a refused value leaves nothing half written. Both
 * take the password's place from the same PasswordSources, in which a running secret store comes
 * before the INI file.
 */
#include "filehop/cli/settingscommand.h"

#include "common/core/inifile.h"
#include "common/core/programfolder.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace filehop::cli {

namespace {

constexpr int kExitFailure = 1;
// Also the exit code for usage errors in the main program, so a script sees 2 for both a bad
// command line and a refused value.
constexpr int kExitRefused = 2;

// A value as it stands in the file, with its control characters spelled out so that none reaches the
// terminal.
std::string visible(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20.
        // Converted first, the bytes of UTF-8 letters pass through unchanged, while an escape
        // byte, 27, becomes \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Four characters and the closing null are written, so eight bytes are enough.
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

// Where `settings set password=...` puts a password now.
std::string newPasswordPlace(const common::IniFile& ini, const PasswordSources& sources)
{
    if (sources.secretStore != nullptr && sources.secretStore->running()) {
        return sources.secretStore->description();
    }
    return "\"PWD\" of " + ini.path().string() + " (no desktop secret store runs)";
}

// Prints the settings as they stand, including values that set would refuse. Problems are warnings
// on err and the exit code stays 0, so a faulty file can still be looked at.
int show(const common::IniFile& ini, const PasswordSources& sources, std::ostream& out, std::ostream& err)
{
    const TransferSettings settings = TransferSettings::read(ini);
    out << "Transfer settings in " << ini.path().string() << ":\n";
    // Collected and printed after the list, so that the warnings do not land between the settings.
    std::vector<std::string> warnings;
    for (const TransferSetting setting : AllTransferSettings) {
        if (setting == TransferSetting::Password) {
            // The first place found is the one named as in use, and the rest are listed as not
            // used. With a password in two places there is one "set, in" line and one "also in"
            // line. The password itself is not printed.
            const std::vector<FoundPassword> places = passwordPlaces(ini, sources);
            if (places.empty()) {
                out << "password: not set\n";
            } else {
                out << "password: set, in " << places.front().where << "\n";
            }
            for (std::size_t i = 1; i < places.size(); ++i) {
                out << "  also in " << places[i].where << ", not used\n";
            }
            out << "  a new password goes to " << newPasswordPlace(ini, sources) << "\n";
            continue;
        }
        const std::string text = settings.text(setting);
        out << nameOf(setting) << "=" << visible(text) << "\n";
        if (setting == TransferSetting::Host && text.empty()) {
            warnings.push_back("\"host\" is not set: nothing is sent until it is");
            continue;
        }
        try {
            // Called for its exception alone: the value comes from the file, which can be edited
            // by hand, so it goes through the check again here.
            checkedTransferSetting(setting, text);
        } catch (const TransferSettingError& error) {
            warnings.push_back(visible(error.what()));
        }
    }
    for (const std::string& warning : warnings) {
        err << "filehop-cli: warning: " << warning << "\n";
    }
    return 0;
}

// Works in two stages: gather and check all assignments, then write. An error in the first stage
// returns 2 with nothing written, and one while writing returns 1.
int set(common::IniFile& ini, common::ArgumentList& args, const PasswordSources& sources, std::istream& in,
        std::ostream& out, std::ostream& err)
{
    TransferSettingsChange change;
    std::string names;
    try {
        while (const std::optional<std::string> assignment = args.takePositional()) {
            // The length test makes this an exact match, as "password=-" has 10 characters. A
            // longer text such as "password=-x" is an ordinary assignment of the password "-x".
            if (assignment->starts_with("password=-") && assignment->size() == 10) {
                change.set(TransferSetting::Password, readHiddenLine(in, err, "FTP password: "));
            } else {
                change.set(*assignment);
            }
            // Just the key is remembered for the closing message, so a password given as an
            // assignment does not show up there.
            names += (names.empty() ? "" : ", ") + std::string(nameOf(change.values().back().first));
        }
        args.expectEmpty();
    } catch (const TransferSettingError& error) {
        err << "filehop-cli: " << visible(error.what()) << "; nothing was changed\n";
        return kExitRefused;
    }
    if (change.empty()) {
        throw common::UsageError("settings set needs one or more KEY=VALUE");
    }
    // Determined before the change is applied, and used below for both keeping and removing a
    // password.
    const std::string passwordPlace = newPasswordPlace(ini, sources);
    try {
        applyTransferSettings(ini, change, sources.secretStore);
    } catch (const common::Error& error) {
        err << "filehop-cli: " << error.what() << "\n";
        return kExitFailure;
    }
    out << "Set " << names << " in " << ini.path().string() << "\n";
    // Has a value when the password was part of the change. An empty one means it was removed, so
    // the message differs.
    if (const std::optional<std::string> password = change.value(TransferSetting::Password)) {
        out << (password->empty() ? "The password is taken out of " + passwordPlace
                                  : "The password is kept in " + passwordPlace)
            << "\n";
    }
    return 0;
}

} // namespace

// Echo is switched off for one line and the saved terminal settings are put back afterwards. At
// the end of input the result is an empty string.
std::string readHiddenLine(std::istream& in, std::ostream& err, std::string_view prompt)
{
    // The terminal calls work on the process's standard input, so they apply only when in is that
    // same stream. For a pipe, a file or another stream the line is read plainly, without a
    // prompt.
    const bool terminal = ::isatty(STDIN_FILENO) != 0 && &in == &std::cin;
    termios saved{};
    if (terminal) {
        err << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(in, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // With echo off the user's Enter does not move the cursor, so the line break is written
        // here.
        err << "\n";
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The result holds store as a plain pointer, which may be null; the caller keeps the store alive
// for as long as the sources are used.
PasswordSources cliPasswordSources(SecretStore* store)
{
    PasswordSources sources;
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    // An empty variable counts as unset, so credentialsDirectory is not set to an empty path.
    if (credentials != nullptr && *credentials != '\0') {
        sources.credentialsDirectory = credentials;
    }
    sources.secretStore = store;
    return sources;
}

int settingsCommand(const std::filesystem::path& programFolder, common::ArgumentList& args,
                    const PasswordSources& sources, std::istream& in, std::ostream& out, std::ostream& err)
{
    const std::string sub = args.takePositional().value_or("");
    common::IniFile ini(common::FilehopIniPath(programFolder));
    if (sub == "show") {
        args.expectEmpty();
        return show(ini, sources, out, err);
    }
    if (sub == "set") {
        return set(ini, args, sources, in, out, err);
    }
    throw common::UsageError("settings needs show or set");
}

} // namespace filehop::cli
