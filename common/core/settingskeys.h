#pragma once

#include <string>
#include <string_view>

namespace common {

// A key of a settings file with the default it reads as when it is missing or unreadable.
struct StringKey
{
    std::string_view section;
    std::string_view name;
    std::string_view defaultValue;
};

struct IntKey
{
    std::string_view section;
    std::string_view name;
    int defaultValue;
};

struct BoolKey
{
    std::string_view section;
    std::string_view name;
    bool defaultValue;
};

// Every settings key of both programs. Administrators' notes: docs/administration.md.
namespace keys {

// The setup file of both programs, next to each program's executable.
inline constexpr std::string_view MixorderIniName = "Mixorder.INI";
// The transfer client's own settings, next to its executable.
inline constexpr std::string_view FilehopIniName = "FILEHOP.INI";

inline constexpr std::string_view RepeteSection = "REPETE";
inline constexpr std::string_view TransferSection = "Transfer";
inline constexpr std::string_view ConnectSection = "Connect";
inline constexpr std::string_view UpdateSection = "Update";
inline constexpr std::string_view MainWindowSection = "MainWindow";

// Section "REPETE" of "Mixorder.INI".
inline constexpr StringKey Host{RepeteSection, "Host", ""};
inline constexpr StringKey DataLib{RepeteSection, "DataLib", ""};
inline constexpr IntKey ExpType{RepeteSection, "ExpType", 0};
inline constexpr IntKey BatchSize{RepeteSection, "BatchSize", 0};
inline constexpr StringKey ExportFile{RepeteSection, "ExportFile", "FeedOrd.csv"};
inline constexpr BoolKey Formulas{RepeteSection, "Formulas", true};
inline constexpr BoolKey LoadLbs{RepeteSection, "LoadLbs", false};
inline constexpr BoolKey UpdateBaseFormula{RepeteSection, "updateBaseFormula", true};
inline constexpr BoolKey ExportDrugs{RepeteSection, "ExportDrugs", true};
inline constexpr StringKey MicroCode{RepeteSection, "MicroCode", "MI"};
inline constexpr IntKey DftLoc{RepeteSection, "DftLoc", 0};
// Days the export history keeps a run (history.sqlite beside Mixorder.INI); 0, negative or no number: 400.
inline constexpr IntKey MixorderHistoryDays{RepeteSection, "HistoryDays", 400};
inline constexpr BoolKey Capacity{RepeteSection, "Capacity", false};
// Seconds the host may take to answer a connection (ODBC login and connection timeouts); below 1 the
// default, so that a start never waits for ever.
inline constexpr IntKey ConnectTimeout{RepeteSection, "ConnectTimeout", 30};

// Section "Update" of "Mixorder.INI": the maker's update server (Help > "Check for updates"). The
// password is stored scrambled like "PWD" of "FILEHOP.INI". None of these is ever shown or logged.
inline constexpr StringKey UpdateHost{UpdateSection, "Host", ""};
inline constexpr IntKey UpdateFtpPort{UpdateSection, "FTPPort", 21};
inline constexpr StringKey UpdateUser{UpdateSection, "User", ""};
inline constexpr StringKey UpdatePwd{UpdateSection, "PWD", ""};

// Section "Transfer" of "FILEHOP.INI"; `filehop-cli settings set` and the transfer settings dialog
// write them (filehop/core/transfersettings.h), the rest of the system only reads them.
inline constexpr IntKey TransferInterval{TransferSection, "Interval", 2};
inline constexpr BoolKey TransferMinimize{TransferSection, "Minimize", false};
inline constexpr StringKey TransferHost{TransferSection, "Host", ""};
inline constexpr StringKey TransferUser{TransferSection, "User", "TILLGROV"};
// Scrambled: turn it into the password with DecodeStoredPassword (password.h).
inline constexpr StringKey TransferPwd{TransferSection, "PWD", ""};
inline constexpr StringKey TransferDataLib{TransferSection, "DataLib", ""};
inline constexpr StringKey TransferArea{TransferSection, "Area", "DEFAULT"};
// Added settings of the transfer client (docs/administration.md): the FTP server's port, FTP over
// explicit TLS with the certificate authorities to check the server against (the system's when
// empty), and the web server of the help page.
inline constexpr IntKey TransferFtpPort{TransferSection, "FTPPort", 21};
inline constexpr BoolKey TransferTls{TransferSection, "TLS", false};
inline constexpr StringKey TransferCaFile{TransferSection, "CAFile", ""};
// Passive data connections (PASV); 0: active (PORT), the server connects back.
inline constexpr BoolKey TransferPassive{TransferSection, "Passive", true};
inline constexpr StringKey TransferHelpServer{TransferSection, "HelpServer", "http://www.tillgrove.com"};
// Seconds a local file must stand unchanged before it is sent; below 0 (not set): the longer of
// "Interval" and 2 s (filehop::settleSeconds).
inline constexpr IntKey TransferSettleSeconds{TransferSection, "SettleSeconds", -1};
// Seconds a reply of the FTP server may take, and an upload may stand still, before the step fails.
inline constexpr IntKey TransferReadTimeout{TransferSection, "ReadTimeout", 60};
// Days the transfer history (history.sqlite beside FILEHOP.INI) keeps its entries; 0 or a bad value
// reads as the default.
inline constexpr IntKey TransferHistoryDays{TransferSection, "HistoryDays", 400};

// Section "Connect" of "FILEHOP.INI": the port numbers allotted to the users of the machine.
inline constexpr IntKey LastPort{ConnectSection, "LastPort", 27849};
inline constexpr std::string_view UserPortSuffix = "Port";
inline constexpr int UserPortDefault = 0;

// The name of a user's port key: the user name followed by "Port".
inline std::string userPortKeyName(std::string_view userName)
{
    std::string name(userName);
    name += UserPortSuffix;
    return name;
}

// "MixorderWindow.ini" in the settings folder: where mixorder's main window was, as the user left it.
// The window reads it when it opens and writes it when it closes.
inline constexpr std::string_view MixorderWindowIniName = "MixorderWindow.ini";
// The normal (not maximized) place of the client area on the desktop.
inline constexpr StringKey WindowLeft{MainWindowSection, "Left", ""};
inline constexpr StringKey WindowTop{MainWindowSection, "Top", ""};
inline constexpr StringKey WindowWidth{MainWindowSection, "Width", ""};
inline constexpr StringKey WindowHeight{MainWindowSection, "Height", ""};
inline constexpr BoolKey WindowMaximized{MainWindowSection, "Maximized", false};
// The splitters as "first,second" pixels: the upper row (open orders, "Orders to Export") over the
// lower one (line items), and the open orders beside the list.
inline constexpr StringKey WindowRows{MainWindowSection, "Rows", ""};
inline constexpr StringKey WindowColumns{MainWindowSection, "Columns", ""};

} // namespace keys

} // namespace common
