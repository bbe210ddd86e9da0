/*
 * Prepares what the client needs at start, the user's number and the archive folder, and wraps the
 * setup dialog while the client runs. FILEHOP.INI is the shared source: allotUserPort reads and
 * updates it, and runSetupCommand takes the interval and data library from it after the dialog.
 * The cycle timer is held from setupOpened until setupClosed, also when the dialog throws.
 */
#include "filehop/core/startup.h"

#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"
#include "filehop/core/cycletimer.h"

#include <climits>
#include <cstdlib>
#include <system_error>

namespace filehop {

std::string startupUserName()
{
    for (const char* name : {"USERNAME", "USER"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as missing, so "USER" still gets its turn.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

int allotUserPort(common::IniFile& ini, std::string_view userName)
{
    namespace keys = common::keys;
    const std::string userKey = keys::userPortKeyName(userName);
    int port = ini.readInteger(keys::ConnectSection, userKey, keys::UserPortDefault);
    if (port != 0) {
        return port;
    }
    const int last = ini.read(keys::LastPort);
    // A "LastPort" of 5000 gives 5001. At INT_MAX adding one would overflow, so the count restarts
    // just above the default.
    port = last < INT_MAX ? last + 1 : keys::LastPort.defaultValue + 1;
    ini.writeInteger(keys::ConnectSection, userKey, port);
    ini.write(keys::LastPort, port);
    return port;
}

FilehopStartup startFilehop(const std::filesystem::path& programFolder, const std::string& userName)
{
    FilehopStartup startup;
    startup.programFolder = programFolder;
    common::IniFile ini(common::FilehopIniPath(programFolder));
    startup.userPort = allotUserPort(ini, userName);
    startup.archiveDir = programFolder / ArchiveFolderName;
    std::error_code ignored;
    std::filesystem::create_directories(startup.archiveDir, ignored);
    return startup;
}

void runSetupCommand(CycleTimer& timer, const common::IniFile& ini, std::string& dataLibrary,
                     const std::function<bool()>& runDialog)
{
    // A refusal returns without setupClosed, because that call belongs to the dialog already open.
    if (!timer.setupOpened()) {
        return;
    }
    bool ok = false;
    try {
        ok = runDialog();
    } catch (...) {
        // The dialog may have changed the library before it failed, so it is restored and the
        // timer released before the exception travels on.
        dataLibrary = ini.read(common::keys::TransferDataLib);
        timer.setupClosed();
        throw;
    }
    if (ok) {
        timer.setIntervalSeconds(ini.read(common::keys::TransferInterval));
    }
    // The dialog loads and edits the export program's settings, which have a "DataLib" of their own:
    // whichever button closed it, the transfers take theirs from FILEHOP.INI again.
    dataLibrary = ini.read(common::keys::TransferDataLib);
    timer.setupClosed();
}

std::string helpPageAddress(const common::IniFile& ini)
{
    std::string server = ini.read(common::keys::TransferHelpServer);
    // Trailing slashes go so that "host//" gives "host/html/TransferClient.htm" with single
    // slashes.
    while (!server.empty() && server.back() == '/') {
        server.pop_back();
    }
    return server + "/html/TransferClient.htm";
}

} // namespace filehop
