/*
 * Overlays connection parameters with those kept in an ini file. The checks for the folder, file
 * and section come before the first change, so a false return leaves the list untouched; after
 * that, each usable line replaces or appends one entry.
 */
#include "host/odbc/dbxconnections.h"

#include "common/core/inifile.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <system_error>

namespace host {

bool readDbxConnectionParams(const std::filesystem::path& windowsFolder, ConnectionParams& params)
{
    if (windowsFolder.empty()) {
        return false;
    }
    const std::filesystem::path file = windowsFolder / kDbxConnectionsFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    const common::IniFile ini(file);
    if (!ini.sectionExists(kDbxConnectionName)) {
        return false;
    }
    for (const std::string& line : ini.readSection(kDbxConnectionName)) {
        // The first "=" splits the line, so a value may hold more of them: "A=b=c" gives "b=c".
        // The name is trimmed below, the value is not.
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view name = common::trimBlanks(std::string_view(line).substr(0, equals));
        if (name.empty()) {
            continue;
        }
        const std::string value = line.substr(equals + 1);
        const auto known = std::find_if(params.begin(), params.end(),
                                        [&](const auto& param) { return common::equalsNoCase(param.first, name); });
        if (known != params.end()) {
            known->second = value;
        } else {
            params.emplace_back(std::string(name), value);
        }
    }
    return true;
}

} // namespace host
