#pragma once

#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "mixorder/core/hostconnection.h"

#include <filesystem>
#include <functional>
#include <string>

namespace mixorder {

// The file that the start-up deletes when no host system is configured. On Windows it sits in the
// root of drive C:; here it lives in the root of the file system.
std::filesystem::path defaultSysnameFile();

inline constexpr const char* kApplicationTitle = "Tillgrove Feed to SABREpc/plc Production Interface";
inline constexpr const char* kMissingSystemMessage = "Cannot connect to system when system name is missing.";

// The decisions of the program's start-up after its windows exist: load the host settings, let the
// setup dialog complete them when the system is missing, and then connect or give up.
struct StartupSteps
{
    std::filesystem::path settingsFile; // "Mixorder.INI" in the program folder
    std::filesystem::path sysnameFile = defaultSysnameFile();
    HostConnection::StatusLine splashStatus; // the splash window's status line
    // Shows the setup dialog over the splash window with empty system and library fields, on the host
    // settings loaded, and returns the host settings it leaves. Without it the system stays missing.
    std::function<common::HostSettings(const common::HostSettings&)> configure;
    // After the setup dialog closed: it may have written the settings file (OK writes the batch size,
    // the mixer type and the output), so the program's state reads it again.
    std::function<void()> settingsWritten;
    // The owner of the host settings (the session) takes them, once they are loaded and configured and
    // before the start-up connects or gives up.
    std::function<void(const common::HostSettings&)> useSettings;
    // newconnect with the given status line; its result does not matter to the start-up.
    std::function<void(const HostConnection::StatusLine&)> connect;
};

enum class StartupResult
{
    Running, // connected (or tried to): the main window runs
    Aborted, // no system name: the message was shown, the program ends without its main window
};

StartupResult connectAtStartup(const StartupSteps& steps, common::Prompts& prompts);

} // namespace mixorder
