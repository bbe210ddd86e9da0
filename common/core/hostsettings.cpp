#include "common/core/hostsettings.h"

#include "common/core/inifile.h"
#include "common/core/settingskeys.h"

namespace common {

std::string SystemName;
std::string DataLibrary;

void LoadHostSettings(const std::filesystem::path& iniPath)
{
    const IniFile ini(iniPath);
    SystemName = ini.read(keys::Host);
    DataLibrary = ini.read(keys::DataLib);
}

} // namespace common
