/*
 * Builds the ODBC connection string and looks up connection parameters by name.
 * odbcConnectionString checks its three inputs, then writes the system part, the user and the
 * password in that order, each ended by ";", so the next part can be appended directly. A refused
 * input throws HostError before a string is returned.
 */
#include "host/odbc/odbcconnectionstring.h"

#include "common/core/connectionstring.h"
#include "common/core/textutil.h"

namespace host {

std::string odbcBracedValue(std::string_view value)
{
    return common::quoted(value, '{', '}');
}

std::string odbcConnectionString(std::string_view systemName, std::string_view user, std::string_view password)
{
    const auto refuseNul = [](std::string_view text, std::string_view what) {
        // C interfaces take NUL as the end of a string, so a NUL inside a value would cut off
        // whatever follows it.
        if (text.find('\0') != std::string_view::npos) {
            throw HostError("The " + std::string(what) + " holds a NUL character.");
        }
    };
    refuseNul(systemName, "system name");
    refuseNul(user, "user name");
    refuseNul(password, "password");

    const std::string_view name = common::trimBlanks(systemName);
    if (name.empty()) {
        throw HostError("No ODBC data source is named for the host system.");
    }
    std::string result;
    if (common::isConnectionString(name)) {
        result = name;
        // Strips the ending down to one separator: "DSN=A; ;" becomes "DSN=A;".
        while (!result.empty() && (result.back() == ';' || result.back() == ' ')) {
            result.pop_back();
        }
        result += ';';
    } else {
        constexpr std::string_view forbidden = "[]{}(),;?*=!@\\";
        const auto bad = name.find_first_of(forbidden);
        if (bad != std::string_view::npos) {
            throw HostError("\"" + std::string(name) + "\" is not a valid ODBC data source name (it holds \"" +
                            std::string(1, name[bad]) + "\").");
        }
        result = "DSN=" + std::string(name) + ';';
    }
    if (!user.empty()) {
        if (user.find_first_of(";{}=") != std::string_view::npos || common::trimBlanks(user) != user) {
            throw HostError("The user name \"" + std::string(user) + "\" cannot be a host user.");
        }
        result += "UID=" + std::string(user) + ';';
    }
    if (!password.empty()) {
        // Braces are used just where needed: "a=b" goes as it is, "a;b" becomes "{a;b}" and "a}b"
        // becomes "{a}}b}".
        const bool plain =
            password.find_first_of(";{}") == std::string_view::npos && common::trimBlanks(password) == password;
        result += "PWD=" + (plain ? std::string(password) : odbcBracedValue(password)) + ';';
    }
    return result;
}

namespace odbc {

std::string paramValue(const ConnectionParams& params, std::string_view name)
{
    // A later empty setting counts too and clears an earlier value.
    std::string value;
    for (const auto& [key, text] : params) {
        if (common::equalsNoCase(key, name)) {
            value = text; // the last setting wins, as the caller sets its values after any loaded ones
        }
    }
    return value;
}

} // namespace odbc

} // namespace host
