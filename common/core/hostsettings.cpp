/*
 * Loads the host name and the data library from the settings file through IniFile.
 */
#include "common/core/hostsettings.h"

#include "common/core/inifile.h"
#include "common/core/settingskeys.h"

namespace common {

HostSettings LoadHostSettings(const std::filesystem::path& iniPath)
{
    const IniFile ini(iniPath);
    return HostSettings{ini.read(keys::Host), ini.read(keys::DataLib)};
}

} // namespace common
