/*
 * Checks, stores and looks up the FTP settings of the settings file, and treats the password apart
 * from the rest. A new value passes through checkedTransferSetting on its way into a
 * TransferSettingsChange, so applyTransferSettings writes text that is already checked. One table
 * ties each setting to the name users type and to its key in the file. findPasswords serves both
 * password readers and asks the credential file, the secret store and the settings file in that
 * order. When a password goes to the store, the store is written before the file and set back if
 * the file cannot be written.
 */
#include "filehop/core/transfersettings.h"

#include "common/core/codepage.h"
#include "common/core/filesafety.h"
#include "common/core/password.h"
#include "common/core/settingskeys.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filehop {

namespace fs = std::filesystem;
namespace keys = common::keys;

namespace {

// One row of the table below. The views do not own their text, so a row must name text that lives
// as long as the program.
struct SettingInfo
{
    TransferSetting setting;
    std::string_view name;
    std::string_view iniKey;
};

// A new TransferSetting needs a row here: without one, nameOf() and iniKeyOf() give an empty text
// and transferSettingNamed() cannot find it. The order of the rows is the order in which
// allNames() lists the names in an error message.
constexpr SettingInfo Settings[] = {
    {TransferSetting::Host, "host", keys::TransferHost.name},
    {TransferSetting::Port, "port", keys::TransferFtpPort.name},
    {TransferSetting::User, "user", keys::TransferUser.name},
    {TransferSetting::Password, "password", keys::TransferPwd.name},
    {TransferSetting::Interval, "interval", keys::TransferInterval.name},
    {TransferSetting::Area, "area", keys::TransferArea.name},
    {TransferSetting::DataLibrary, "data-library", keys::TransferDataLib.name},
    {TransferSetting::Tls, "tls", keys::TransferTls.name},
    {TransferSetting::CaFile, "ca-file", keys::TransferCaFile.name},
    {TransferSetting::Passive, "passive", keys::TransferPassive.name},
};

std::string_view iniKeyOf(TransferSetting setting)
{
    for (const SettingInfo& info : Settings) {
        if (info.setting == setting) {
            return info.iniKey;
        }
    }
    return {};
}

// Credentials are short; anything longer is not one.
constexpr std::size_t MaxCredentialBytes = 64 * 1024;

std::string quotedName(TransferSetting setting)
{
    return "\"" + std::string(nameOf(setting)) + "\"";
}

std::string allNames()
{
    std::string names;
    for (const SettingInfo& info : Settings) {
        // The separator goes before each name but the first, which gives "host, port, user" with
        // no comma at the end.
        names += names.empty() ? "" : ", ";
        names += info.name;
    }
    return names;
}

// Takes an unsigned char so that "%02X" gives two digits: 0x1B becomes "the control character
// 0x1B". A negative char would be widened to a long row of F digits.
std::string controlName(unsigned char c)
{
    switch (c) {
    case '\0':
        return "a NUL character";
    case '\t':
        return "a tab";
    case '\n':
        return "a line feed";
    case '\r':
        return "a carriage return";
    default:
        char code[8];
        std::snprintf(code, sizeof code, "%02X", c);
        return "the control character 0x" + std::string(code);
    }
}

bool isControl(char c)
{
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would count
    // as below 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void refuseInvalidUtf8(std::string_view text, TransferSetting setting)
{
    for (std::string_view rest = text; !rest.empty();) {
        char32_t character = 0;
        const std::size_t length = common::decodeUtf8Char(rest, character);
        // A length of 0 marks bytes that cannot be decoded. It has to end the loop, because `rest`
        // would not get shorter.
        if (length == 0) {
            throw TransferSettingError(quotedName(setting) + " is not valid UTF-8 text", setting);
        }
        rest.remove_prefix(length);
    }
}

// Takes the text only when all of it is digits: " 21" and "21x" give nothing, "021" gives 21. A
// sign is refused here because from_chars would take the "-" itself. For digits too large for an
// int, from_chars leaves `value` at 0 and still reaches the end; checkedNumber() then refuses that
// 0, since its callers pass a minimum of 1.
std::optional<int> parseDecimal(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() == '-' || text.front() == '+' ||
        std::from_chars(text.data(), end, value).ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string checkedNumber(TransferSetting setting, std::string_view text, int minimum, int maximum)
{
    const std::optional<int> value = parseDecimal(text);
    if (!value || *value < minimum || *value > maximum) {
        throw TransferSettingError(quotedName(setting) + " must be a whole number from " + std::to_string(minimum) +
                                       " to " + std::to_string(maximum) + ", not \"" + std::string(text) + "\"",
                                   setting);
    }
    // Written anew from the number, so leading zeros do not reach the file: "0021" is stored as
    // "21".
    return std::to_string(*value);
}

// Takes the words in any letter case, and also the stored digits, so a value copied from the file
// is accepted: "Yes" and "1" both give "1".
std::string checkedSwitch(TransferSetting setting, std::string_view text)
{
    if (common::equalsNoCase(text, "yes") || text == "1") {
        return "1";
    }
    if (common::equalsNoCase(text, "no") || text == "0") {
        return "0";
    }
    throw TransferSettingError(quotedName(setting) + " must be yes or no, not \"" + std::string(text) + "\"", setting);
}

// The base check for the text settings. Callers with further rules call it for its exception and
// ignore the copy it returns.
std::string checkedText(TransferSetting setting, std::string_view text)
{
    refuseControlCharacters(text, quotedName(setting), setting);
    refuseInvalidUtf8(text, setting);
    return std::string(text);
}

std::string checkedHost(std::string_view text)
{
    constexpr TransferSetting setting = TransferSetting::Host;
    checkedText(setting, text);
    if (text.empty()) {
        throw TransferSettingError("\"host\" must not be empty: it is the FTP server's name or address", setting);
    }
    // The host becomes part of the server's address ("ftp://HOST:PORT/"): these would change its meaning.
    constexpr std::string_view Reserved = " /\\:@?#[]%";
    // The ":" in the list also refuses "server:2121" and IPv6 addresses; the port is a setting of
    // its own. The message shows the first reserved character found.
    if (const std::size_t at = text.find_first_of(Reserved); at != std::string_view::npos) {
        throw TransferSettingError("\"host\" must be a host name or an IPv4 address; it must not hold \"" +
                                       std::string(1, text[at]) + "\"",
                                   setting);
    }
    return std::string(text);
}

std::string checkedHostParameter(TransferSetting setting, std::string_view text)
{
    checkedText(setting, text);
    // Counted with characterCount() and not size(), so a character that takes several bytes in
    // UTF-8 uses up one place. The UTF-8 check has to come first, so that the count runs on valid
    // text.
    if (common::characterCount(text) > HostParameterCapacity) {
        throw TransferSettingError(quotedName(setting) + " must be at most " + std::to_string(HostParameterCapacity) +
                                       " characters long, not \"" + std::string(text) + "\"",
                                   setting);
    }
    return std::string(text);
}

std::string checkedCaFile(std::string_view text)
{
    constexpr TransferSetting setting = TransferSetting::CaFile;
    checkedText(setting, text);
    // Empty is a valid value here and skips the file checks below.
    if (text.empty()) {
        return {};
    }
    const fs::path path(text);
    // A relative path would depend on the working directory of whichever process reads the setting
    // later.
    if (!path.is_absolute()) {
        throw TransferSettingError("\"ca-file\" must be an absolute path, not \"" + std::string(text) + "\"", setting);
    }
    // The kind is settled before access() is asked, because a readable folder would pass that
    // check too.
    switch (common::nodeKindOf(path)) {
    case common::NodeKind::Missing:
        throw TransferSettingError("\"ca-file\": there is no file " + path.string(), setting);
    case common::NodeKind::Other:
        throw TransferSettingError(
            "\"ca-file\": " + path.string() + " is " + common::describeNode(path) + ", not a regular file", setting);
    case common::NodeKind::RegularFile:
        break;
    }
    // access() answers for the real user of the process that makes the setting, and for this
    // moment only; the file can still be gone or closed to another user when a transfer needs it.
    if (::access(path.c_str(), R_OK) != 0) {
        throw TransferSettingError(
            "\"ca-file\": " + path.string() + " cannot be read: " + common::systemErrorText(errno), setting);
    }
    return std::string(text);
}

// The credential file; nothing when the service has none of that name.
std::optional<std::string> readCredential(const fs::path& file)
{
    // Non-blocking, so that a FIFO in its place cannot hang the program; checked for a regular file
    // before anything is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only a missing file means "no password here" and lets the search go on. Any other error
        // throws, so a credential that exists but cannot be opened is not passed over in favour of
        // another place.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw TransferSettingError("The systemd credential " + file.string() +
                                   " cannot be read: " + common::systemErrorText(errno));
    }
    struct stat info
    {};
    std::string bytes;
    // Failures from here on are collected and not thrown at once, so that they all pass the one
    // close() before the exception is raised.
    std::string failure;
    if (::fstat(fd, &info) != 0) {
        failure = common::systemErrorText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        failure = "it is " + common::describeNode(file) + ", not a regular file";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            // A signal can interrupt read() before any byte has come; that is no failure, and the
            // read is tried again.
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                failure = common::systemErrorText(errno);
                break;
            }
            if (count == 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
            // Checked after each block, so an oversized file stops the loop with at most one
            // buffer more than the limit in memory: 65536 + 4096 bytes.
            if (bytes.size() > MaxCredentialBytes) {
                failure = "it is longer than any password";
                break;
            }
        }
    }
    ::close(fd);
    if (!failure.empty()) {
        throw TransferSettingError("The systemd credential " + file.string() + " cannot be read: " + failure);
    }
    // Drops one line end, as an editor or `echo` leaves it: "secret\n" and "secret\r\n" both give
    // "secret". A "\r" goes only together with its "\n". With "secret\n\n" one "\n" stays, and
    // findPasswords() then refuses it as a control character.
    if (bytes.ends_with('\n')) {
        bytes.pop_back();
        if (bytes.ends_with('\r')) {
            bytes.pop_back();
        }
    }
    return bytes;
}

std::string credentialWhere(const fs::path& file)
{
    return "the systemd credential " + file.string();
}

std::string settingsFileWhere(const common::IniFile& ini)
{
    return "\"PWD\" of " + ini.path().string();
}

// Every place that holds a password, in order; with `all` false only the first.
std::vector<FoundPassword> findPasswords(const common::IniFile& ini, const PasswordSources& sources, bool all,
                                         const std::atomic<bool>* cancel)
{
    std::vector<FoundPassword> found;
    // True once a single answer is enough. The later places are then not read at all, so a
    // password in the credential file spares the call to the secret store.
    const auto done = [&] { return !all && !found.empty(); };
    if (!sources.credentialsDirectory.empty()) {
        const fs::path file = sources.credentialsDirectory / PasswordCredentialName;
        if (std::optional<std::string> password = readCredential(file)) {
            found.push_back({std::move(*password), PasswordPlace::Credential, credentialWhere(file)});
        }
    }
    // The null check has to come before running(), since a caller may leave the store out.
    if (!done() && sources.secretStore != nullptr && sources.secretStore->running()) {
        if (std::optional<std::string> password = sources.secretStore->read(passwordKeyOf(ini), cancel)) {
            found.push_back({std::move(*password), PasswordPlace::SecretStore, sources.secretStore->description()});
        }
    }
    if (!done()) {
        const std::string stored = ini.read(keys::TransferPwd);
        // Tested in the stored form, before decoding: an empty "PWD" counts as no password and
        // adds no entry.
        if (!stored.empty()) {
            found.push_back({common::DecodeStoredPassword(std::string_view(stored)), PasswordPlace::SettingsFile,
                             settingsFileWhere(ini)});
        }
    }
    // Applies to passwords from all three places. A refused one throws and does not fall back to
    // the next place; when all places are asked for, one bad password ends the whole listing.
    for (const FoundPassword& password : found) {
        refuseControlCharacters(password.password, "The FTP password from " + password.where,
                                TransferSetting::Password);
    }
    return found;
}

} // namespace

std::string_view nameOf(TransferSetting setting)
{
    for (const SettingInfo& info : Settings) {
        if (info.setting == setting) {
            return info.name;
        }
    }
    return {};
}

std::optional<TransferSetting> transferSettingNamed(std::string_view name)
{
    for (const SettingInfo& info : Settings) {
        // Ignores letter case, so "Host=..." and "host=..." name the same setting.
        if (common::equalsNoCase(info.name, name)) {
            return info.setting;
        }
    }
    return std::nullopt;
}

// The values are taken as IniFile gives them, without checkedTransferSetting(); what was typed
// into the file by hand has not met the checks of this code.
TransferSettings TransferSettings::read(const common::IniFile& ini)
{
    TransferSettings settings;
    settings.host = ini.read(keys::TransferHost);
    settings.port = ini.read(keys::TransferFtpPort);
    settings.user = ini.read(keys::TransferUser);
    settings.interval = ini.read(keys::TransferInterval);
    settings.area = ini.read(keys::TransferArea);
    settings.dataLibrary = ini.read(keys::TransferDataLib);
    settings.tls = ini.read(keys::TransferTls);
    settings.caFile = ini.read(keys::TransferCaFile);
    settings.passive = ini.read(keys::TransferPassive);
    return settings;
}

std::string TransferSettings::text(TransferSetting setting) const
{
    switch (setting) {
    case TransferSetting::Host:
        return host;
    case TransferSetting::Port:
        return std::to_string(port);
    case TransferSetting::User:
        return user;
    case TransferSetting::Password:
        // The password has no field in this struct, so a listing built from text() shows it as
        // empty even when one is stored.
        return {};
    case TransferSetting::Interval:
        return std::to_string(interval);
    case TransferSetting::Area:
        return area;
    case TransferSetting::DataLibrary:
        return dataLibrary;
    case TransferSetting::Tls:
        return tls ? "yes" : "no";
    case TransferSetting::CaFile:
        return caFile;
    case TransferSetting::Passive:
        return passive ? "yes" : "no";
    }
    return {};
}

// The message names the character and its place counted from 1, but does not repeat the text,
// which may be a password. For "ab\tc" it reports a tab at character 3.
void refuseControlCharacters(std::string_view text, std::string_view what, std::optional<TransferSetting> setting)
{
    const auto at = std::find_if(text.begin(), text.end(), isControl);
    // Has to return before `*at` is read below, as the end position holds no character.
    if (at == text.end()) {
        return;
    }
    const std::string_view before = text.substr(0, static_cast<std::size_t>(at - text.begin()));
    throw TransferSettingError(std::string(what) + " holds " + controlName(static_cast<unsigned char>(*at)) +
                                   " (character " + std::to_string(common::characterCount(before) + 1) +
                                   "); control characters are refused",
                               setting);
}

// The one gate for new values: it returns the stored form or throws.
std::string checkedTransferSetting(TransferSetting setting, std::string_view text)
{
    switch (setting) {
    case TransferSetting::Host:
        return checkedHost(text);
    case TransferSetting::Port:
        return checkedNumber(setting, text, 1, 65535);
    case TransferSetting::User:
        checkedText(setting, text);
        if (text.empty()) {
            throw TransferSettingError("\"user\" must not be empty", setting);
        }
        return std::string(text);
    case TransferSetting::Password:
        // An empty password passes on purpose of applyTransferSettings(), which takes it as the
        // order to remove the stored one.
        return checkedText(setting, text);
    case TransferSetting::Interval:
        return checkedNumber(setting, text, 1, MaxIntervalSeconds);
    case TransferSetting::Area:
    case TransferSetting::DataLibrary:
        return checkedHostParameter(setting, text);
    case TransferSetting::Tls:
    case TransferSetting::Passive:
        return checkedSwitch(setting, text);
    case TransferSetting::CaFile:
        return checkedCaFile(text);
    }
    return std::string(text);
}

void TransferSettingsChange::set(TransferSetting setting, std::string_view text)
{
    if (contains(setting)) {
        throw TransferSettingError(quotedName(setting) + " is given twice", setting);
    }
    // The check runs before anything is appended, so a refused value leaves the change as it was.
    m_values.emplace_back(setting, checkedTransferSetting(setting, text));
}

void TransferSettingsChange::set(std::string_view assignment)
{
    // Split at the first "=", so the value may hold more of them: "password=a=b" sets "a=b".
    // Without any "=", substr() takes the whole text as the name, and an unknown name is reported
    // before the missing "=".
    const std::size_t equals = assignment.find('=');
    const std::string_view name = assignment.substr(0, equals);
    const std::optional<TransferSetting> setting = transferSettingNamed(name);
    if (!setting) {
        throw TransferSettingError("There is no setting \"" + std::string(common::controlsToBlanks(name)) +
                                   "\"; the settings are " + allNames());
    }
    if (equals == std::string_view::npos) {
        throw TransferSettingError("Give the setting as " + std::string(nameOf(*setting)) + "=VALUE", *setting);
    }
    set(*setting, assignment.substr(equals + 1));
}

std::optional<std::string> TransferSettingsChange::value(TransferSetting setting) const
{
    // set() refuses a second value for a setting, so the first match is the only one.
    const auto at =
        std::find_if(m_values.begin(), m_values.end(), [setting](const auto& v) { return v.first == setting; });
    if (at == m_values.end()) {
        return std::nullopt;
    }
    return at->second;
}

// Reading and writing the store must use the same key, and a change to its form would leave
// secrets already stored under the old one out of reach. The path is tidied as text only:
// "/opt/a/../FILEHOP.INI" gives "/opt/FILEHOP.INI", while symbolic links are not followed.
std::string passwordKeyOf(const common::IniFile& ini)
{
    return ini.path().lexically_normal().string();
}

std::optional<FoundPassword> readTransferPassword(const common::IniFile& ini, const PasswordSources& sources,
                                                  const std::atomic<bool>* cancel)
{
    std::vector<FoundPassword> found = findPasswords(ini, sources, false, cancel);
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

std::vector<FoundPassword> passwordPlaces(const common::IniFile& ini, const PasswordSources& sources)
{
    // The passwords are really read and checked here, so this can fail just as
    // readTransferPassword() does; they are cleared before the list goes out.
    std::vector<FoundPassword> found = findPasswords(ini, sources, true, nullptr);
    for (FoundPassword& place : found) {
        place.password.clear();
    }
    return found;
}

void applyTransferSettings(common::IniFile& ini, const TransferSettingsChange& change, SecretStore* store)
{
    // Nothing here means that the change leaves the password alone; an empty text means that it is
    // to be removed.
    const std::optional<std::string> password = change.value(TransferSetting::Password);
    const bool toStore = password && store != nullptr && store->running();
    // Used by both ways below, so that all settings reach the file in a single rewrite.
    const auto edit = [&](common::IniText& text) {
        for (const auto& [setting, value] : change.values()) {
            // The password is the one setting that may not go into the file as it stands: it is
            // removed when the store takes it, so no second copy stays behind, and encoded
            // otherwise.
            if (setting != TransferSetting::Password) {
                text.setValue(keys::TransferSection, iniKeyOf(setting), value);
            } else if (toStore || value.empty()) {
                text.removeValue(keys::TransferSection, keys::TransferPwd.name);
            } else {
                text.setValue(keys::TransferSection, keys::TransferPwd.name,
                              common::EncodeStoredPassword(std::string_view(value)));
            }
        }
    };
    // Without a password to put into a running store, only the file changes and there is nothing
    // to undo.
    if (!toStore) {
        try {
            ini.rewrite(edit);
        } catch (const common::SettingsError& error) {
            throw common::SettingsError(std::string(error.what()) + "; no setting was changed");
        }
        return;
    }

    // The store first, so that a store that refuses leaves the file as it was; a file that cannot be
    // written then gets the store's earlier secret put back.
    const std::string key = passwordKeyOf(ini);
    // Read before the store is written, as the undo below needs it. If this read throws, neither
    // place has been touched.
    const std::optional<std::string> earlier = store->read(key);
    // Serves both the change and the undo. A missing or empty secret removes the entry, so putting
    // back "there was none" leaves none.
    const auto storePassword = [&](const std::optional<std::string>& secret) {
        if (secret && !secret->empty()) {
            store->write(key, *secret);
        } else {
            store->remove(key);
        }
    };
    try {
        storePassword(password);
    } catch (const SecretStoreError& error) {
        throw SecretStoreError(std::string(error.what()) + "; no setting was changed");
    }
    try {
        ini.rewrite(edit);
    } catch (const common::SettingsError& error) {
        // The undo can fail as well. The message then has to say that the store keeps the new
        // password while the file still has its old settings.
        try {
            storePassword(earlier);
        } catch (const SecretStoreError& undo) {
            throw common::SettingsError(std::string(error.what()) +
                                        "; no setting was changed in the file, but the password in " +
                                        store->description() + " could not be put back: " + undo.what());
        }
        // Reached only when the earlier secret is back in place, which makes "no setting was
        // changed" true for both.
        throw common::SettingsError(std::string(error.what()) + "; no setting was changed");
    }
}

} // namespace filehop
