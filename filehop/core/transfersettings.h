#pragma once

#include "common/core/error.h"
#include "common/core/inifile.h"
#include "filehop/core/secretstore.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace filehop {

// The FTP settings of section "Transfer" of "FILEHOP.INI" that an administrator sets with
// `filehop-cli settings` or the transfer settings dialog, by the names both use, in the order they are
// listed. The keys in the file keep their names ("Host", "FTPPort", "User", "PWD", "Interval", "Area",
// "DataLib", "TLS", "CAFile", "Passive").
enum class TransferSetting
{
    Host,
    Port,
    User,
    Password,
    Interval,
    Area,
    DataLibrary,
    Tls,
    CaFile,
    Passive,
};

inline constexpr std::array AllTransferSettings = {
    TransferSetting::Host,     TransferSetting::Port,    TransferSetting::User,        TransferSetting::Password,
    TransferSetting::Interval, TransferSetting::Area,    TransferSetting::DataLibrary, TransferSetting::Tls,
    TransferSetting::CaFile,   TransferSetting::Passive,
};

// "host", "port", "user", "password", "interval", "area", "data-library", "tls", "ca-file", "passive".
std::string_view nameOf(TransferSetting setting);
std::optional<TransferSetting> transferSettingNamed(std::string_view name);

// Limits of the values.
inline constexpr int MaxIntervalSeconds = 86'400;
// Area and data library: what the host program call takes of them.
inline constexpr std::size_t HostParameterCapacity = 10;

// A value is refused; the message names the setting (or the unknown name). Nothing was written.
class TransferSettingError final : public common::Error
{
public:
    explicit TransferSettingError(const std::string& message, std::optional<TransferSetting> setting = std::nullopt)
        : common::Error(message), m_setting(setting)
    {}

    // The setting refused; nothing for a name that is no setting.
    std::optional<TransferSetting> setting() const noexcept { return m_setting; }

private:
    std::optional<TransferSetting> m_setting;
};

// The settings as "FILEHOP.INI" holds them now, read as the transfer cycle reads them (a missing or
// unreadable key gives its default). The password is apart: see readTransferPassword.
struct TransferSettings
{
    std::string host;
    int port = 21;
    std::string user;
    int interval = 2;
    std::string area;
    std::string dataLibrary;
    bool tls = false;
    std::string caFile;
    bool passive = true;

    static TransferSettings read(const common::IniFile& ini);
    // The value as `filehop-cli settings show` lists it and `settings set` takes it ("yes"/"no" for
    // the switches); empty for the password.
    std::string text(TransferSetting setting) const;
};

// Checks `text` as the value of `setting`: no control character in a text (host, user, password,
// area, data library, CA file), nothing in the host name that would change the server's address, a
// port from 1 to 65535, an interval from 1 to MaxIntervalSeconds, at most HostNameCapacity characters
// of area and data library (HostParameterCapacity), "yes" or "no" for a switch, and a CA file that is empty or the
// absolute path of a readable regular file. Returns the value as "FILEHOP.INI" stores it (numbers in decimal, switches
// as "1" and "0"; the password as given). Throws TransferSettingError.
std::string checkedTransferSetting(TransferSetting setting, std::string_view text);

// A text that comes from outside, refused when it holds a control character, with a message that names
// `what` ("\"user\"", "the password from ...") and the character. Throws TransferSettingError.
void refuseControlCharacters(std::string_view text, std::string_view what,
                             std::optional<TransferSetting> setting = std::nullopt);

// New values for some settings, each checked as it is taken.
class TransferSettingsChange final
{
public:
    // Throws TransferSettingError for a refused value or a setting given twice.
    void set(TransferSetting setting, std::string_view text);
    // "KEY=VALUE" with a name of nameOf(); also TransferSettingError for an unknown name or a missing "=".
    void set(std::string_view assignment);

    bool empty() const noexcept { return m_values.empty(); }
    bool contains(TransferSetting setting) const { return value(setting).has_value(); }
    // The stored form of the value taken for `setting`.
    std::optional<std::string> value(TransferSetting setting) const;
    // The stored form of each value taken, in the order given.
    const std::vector<std::pair<TransferSetting, std::string>>& values() const noexcept { return m_values; }

private:
    std::vector<std::pair<TransferSetting, std::string>> m_values;
};

// Where the FTP password may be kept, in the order it is looked for.
enum class PasswordPlace
{
    Credential,   // a systemd credential of the service that runs the program
    SecretStore,  // the desktop's secret store
    SettingsFile, // "PWD" of "FILEHOP.INI", in its stored form
};

// The places beyond "FILEHOP.INI" to look for the password in. Either may be left out.
struct PasswordSources
{
    // The folder of a systemd service's credentials ($CREDENTIALS_DIRECTORY).
    std::filesystem::path credentialsDirectory;
    SecretStore* secretStore = nullptr;
};

// The name of the credential in the credentials folder.
inline constexpr std::string_view PasswordCredentialName = "ftp-password";

// The key of a settings file's password in a secret store: the file's absolute path.
std::string passwordKeyOf(const common::IniFile& ini);

struct FoundPassword
{
    std::string password;
    PasswordPlace place = PasswordPlace::SettingsFile;
    // The place for messages: "the systemd credential /run/...", "the desktop's secret store", "\"PWD\" of
    // /opt/.../FILEHOP.INI".
    std::string where;

    friend bool operator==(const FoundPassword&, const FoundPassword&) = default;
};

// The FTP password from the first place that holds one: the credential file (a regular file; one
// trailing line end dropped), the secret store when it runs, then "PWD" of the settings file
// (decoded). An empty "PWD" counts as no password. Throws TransferSettingError when a place cannot be
// read or the password holds a control character, and SecretStoreError when the store fails.
std::optional<FoundPassword> readTransferPassword(const common::IniFile& ini, const PasswordSources& sources,
                                                  const std::atomic<bool>* cancel = nullptr);

// Every place that holds a password now, in the order they are looked in: the first is the one used.
// The passwords themselves are left out. Throws as readTransferPassword.
std::vector<FoundPassword> passwordPlaces(const common::IniFile& ini, const PasswordSources& sources);

// Writes the change into section "Transfer" of the settings file in one replacement of the file; every
// other key and section stays as it is. A password goes into the secret store when one runs (and
// "PWD" is taken out of the file), else into "PWD" in its stored form; an empty password takes the
// password out of both. All or nothing: when the file cannot be written, the store gets its earlier
// secret back. Throws common::SettingsError or SecretStoreError; the message says that nothing changed.
void applyTransferSettings(common::IniFile& ini, const TransferSettingsChange& change, SecretStore* store);

} // namespace filehop
