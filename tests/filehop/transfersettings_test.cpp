/*
 * Checks how transfer settings are validated, written to FILEHOP.INI and read back, and where the
 * FTP password comes from. A change object collects "name=value" assignments and throws on a bad
 * one, naming the setting; a separate call then writes the collected values to the file. The
 * password is looked for in a credential file first and in the settings file after that, and it is
 * checked again when read. The last test runs whole cycles against a test FTP server to show that
 * both the login and the refusal work end to end.
 */
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "filehop/core/transfersettings.h"
#include "tests/filehop/cyclefixture.h"
#include "tests/support/ftptestserver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using filehop::PasswordPlace;
using filehop::PasswordSources;
using filehop::TransferSetting;
using filehop::TransferSettingError;
using filehop::TransferSettingsChange;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

// The message of the refusal of `assignment`, and the setting it names.
std::pair<std::string, std::optional<TransferSetting>> refusal(std::string_view assignment)
{
    TransferSettingsChange change;
    try {
        change.set(assignment);
    } catch (const TransferSettingError& error) {
        return {error.what(), error.setting()};
    }
    // An accepted assignment gives an empty message and no setting, so a case that should have
    // been refused fails both checks of the caller.
    return {"", std::nullopt};
}

TEST(TransferSettings, EveryRefusedValueNamesItsSetting)
{
    TempFolder folder;
    const fs::path fifo = folder.path() / "fifo.pem";
    // Opening a named pipe for reading normally waits until someone writes to it. The check
    // therefore has to look at the kind of file before opening it, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder.path() / "certs");
    struct Case
    {
        // A std::string and not a C string, because one case carries a NUL in the middle.
        std::string assignment;
        TransferSetting setting;
        std::string words; // part of the message
    };
    const std::string dir = folder.path().string();
    const Case cases[] = {
        {"host=10.0.0.1\r\nDELE x", TransferSetting::Host, "\"host\" holds a carriage return (character 9)"},
        {std::string("host=a\0b", 8), TransferSetting::Host, "a NUL character"},
        {"host=", TransferSetting::Host, "must not be empty"},
        {"host=ibm i", TransferSetting::Host, "must not hold \" \""},
        {"host=user@ibmi", TransferSetting::Host, "must not hold \"@\""},
        {"host=ibmi:2121", TransferSetting::Host, "must not hold \":\""},
        {"host=ibmi/x", TransferSetting::Host, "must not hold \"/\""},
        {"port=0", TransferSetting::Port, "from 1 to 65535, not \"0\""},
        {"port=65536", TransferSetting::Port, "from 1 to 65535"},
        {"port=21x", TransferSetting::Port, "not \"21x\""},
        {"port=+21", TransferSetting::Port, "from 1 to 65535"},
        {"port=0x15", TransferSetting::Port, "from 1 to 65535"},
        {"port=", TransferSetting::Port, "from 1 to 65535"},
        {"user=", TransferSetting::User, "\"user\" must not be empty"},
        {"user=TILLGROV\rPASS x", TransferSetting::User, "\"user\" holds a carriage return (character 9)"},
        {"password=secret\r\nDELE victim.txt", TransferSetting::Password, "\"password\" holds a carriage return"},
        {"password=\x7F", TransferSetting::Password, "the control character 0x7F"},
        {"password=caf\xC3", TransferSetting::Password, "not valid UTF-8"},
        {"interval=0", TransferSetting::Interval, "from 1 to 86400"},
        {"interval=86401", TransferSetting::Interval, "from 1 to 86400"},
        {"interval=-5", TransferSetting::Interval, "from 1 to 86400"},
        {"area=ELEVENCHARS", TransferSetting::Area, "at most 10 characters"},
        {"area=A\tB", TransferSetting::Area, "a tab"},
        {"data-library=COYDATA\n", TransferSetting::DataLibrary, "a line feed (character 8)"},
        {"data-library=ABCDEFGHIJK", TransferSetting::DataLibrary, "at most 10 characters"},
        {"tls=maybe", TransferSetting::Tls, "\"tls\" must be yes or no"},
        {"passive=", TransferSetting::Passive, "\"passive\" must be yes or no"},
        {"ca-file=certs/ca.pem", TransferSetting::CaFile, "must be an absolute path"},
        {"ca-file=" + dir + "/none.pem", TransferSetting::CaFile, "there is no file " + dir + "/none.pem"},
        {"ca-file=" + fifo.string(), TransferSetting::CaFile, "is a named pipe, not a regular file"},
        {"ca-file=" + dir + "/certs", TransferSetting::CaFile, "is a folder, not a regular file"},
        {"ca-file=/dev/zero", TransferSetting::CaFile, "not a regular file"},
        {"ca-file=" + dir + "/\n.pem", TransferSetting::CaFile, "a line feed"},
        {"host", TransferSetting::Host, "Give the setting as host=VALUE"},
    };
    for (const Case& c : cases) {
        const auto [message, setting] = refusal(c.assignment);
        // Only a part of the message is compared, so the wording around it can change without
        // touching the table.
        EXPECT_NE(message.find(c.words), std::string::npos) << c.assignment << ": " << message;
        EXPECT_EQ(setting, c.setting) << c.assignment;
    }

    // "PWD" is the key in the settings file, while the setting is called "password"; the key is
    // not accepted in its place. With no known setting to name, the error carries none.
    const auto [unknown, none] = refusal("pwd=x");
    EXPECT_EQ(unknown, "There is no setting \"pwd\"; the settings are host, port, user, password, interval, area, "
                       "data-library, tls, ca-file, passive");
    EXPECT_EQ(none, std::nullopt);

    TransferSettingsChange twice;
    twice.set("port=21");
    // A setting can be given once per change, and names are compared without regard to case. The
    // value itself would be fine; the repetition is what is refused.
    EXPECT_THROW(twice.set("PORT=2121"), TransferSettingError);
}

TEST(TransferSettings, GoodValuesTakeTheirStoredForm)
{
    TempFolder folder;
    // The file holds just the first line of a certificate, which is enough here: the setting is
    // accepted without a complete certificate.
    writeBytes(folder.path() / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
    TransferSettingsChange change;
    // The value starts after the first "=", so the password keeps its own "=" as well as its
    // blanks. The area has ten characters but eleven bytes, which shows that the limit counts
    // characters. An empty data library is allowed, unlike an empty host.
    for (const std::string& assignment : std::vector<std::string>{
             "host=ibmi.mill.example", "port=02121", "user=J\xC3\xB6rg", "password= p\xC3\xA4ss=word ",
             "interval=86400", "area=\xC3\x84REA-NORD1", "data-library=", "tls=YES",
             "ca-file=" + (folder.path() / "ca.pem").string(), "passive=no"}) {
        change.set(assignment);
    }
    using V = std::vector<std::pair<TransferSetting, std::string>>;
    // Numbers lose their leading zeros and yes or no, in any case, become 1 or 0. Text values are
    // kept byte for byte.
    EXPECT_EQ(change.values(), (V{{TransferSetting::Host, "ibmi.mill.example"},
                                  {TransferSetting::Port, "2121"},
                                  {TransferSetting::User, "J\xC3\xB6rg"},
                                  {TransferSetting::Password, " p\xC3\xA4ss=word "},
                                  {TransferSetting::Interval, "86400"},
                                  {TransferSetting::Area, "\xC3\x84REA-NORD1"},
                                  {TransferSetting::DataLibrary, ""},
                                  {TransferSetting::Tls, "1"},
                                  {TransferSetting::CaFile, (folder.path() / "ca.pem").string()},
                                  {TransferSetting::Passive, "0"}}));
}

TEST(TransferSettings, WrittenAtOnceKeepingEverythingElse)
{
    TempFolder folder;
    const fs::path path = folder.path() / "FILEHOP.INI";
    // The file has a comment line, keys that no setting of this change touches, a second section
    // and CRLF line ends, so the byte comparison below notices anything that is lost or reordered.
    const std::string before = "; mill 3\r\n[Transfer]\r\nHost=old\r\nInterval=5\r\nMinimize=1\r\nPWD=wjiym}\r\n"
                               "HelpServer=http://help\r\n\r\n[Connect]\r\nannPort=27850\r\nLastPort=27850\r\n";
    writeBytes(path, before);
    common::IniFile ini(path);

    // One bad value among good ones: nothing is written.
    TransferSettingsChange refused;
    refused.set("host=new");
    // set works on the change object alone and is never given the file; only applyTransferSettings
    // writes. That is why the good host before the bad port leaves no trace on disk.
    EXPECT_THROW(refused.set("port=99999"), TransferSettingError);
    EXPECT_EQ(readBytes(path), before);

    TransferSettingsChange change;
    for (const char* assignment :
         {"host=ibmi", "port=2121", "data-library=COYDATA", "passive=no", "tls=no", "password=n\xC3\xA9w"}) {
        change.set(assignment);
    }
    filehop::applyTransferSettings(ini, change, nullptr);
    // Keys already present are replaced where they stand. New ones follow the last key of
    // [Transfer], before the blank line, in the order they were set: Passive comes before TLS
    // because it was assigned first.
    EXPECT_EQ(readBytes(path), "; mill 3\r\n[Transfer]\r\nHost=ibmi\r\nInterval=5\r\nMinimize=1\r\nPWD=" +
                                   common::EncodeStoredPassword(std::string_view("n\xC3\xA9w")) +
                                   "\r\nHelpServer=http://help\r\nFTPPort=2121\r\nDataLib=COYDATA\r\nPassive=0\r\n"
                                   "TLS=0\r\n\r\n[Connect]\r\nannPort=27850\r\nLastPort=27850\r\n");
    const auto settings = filehop::TransferSettings::read(ini);
    EXPECT_EQ(settings.host, "ibmi");
    EXPECT_EQ(settings.port, 2121);
    // No line of the file gives a user or an area, so this name and the area "DEFAULT" below are
    // fallback values.
    EXPECT_EQ(settings.user, "TILLGROV");
    EXPECT_EQ(settings.interval, 5);
    EXPECT_FALSE(settings.passive);
    // The stored 0 is turned back into the word that an assignment would use.
    EXPECT_EQ(settings.text(TransferSetting::Passive), "no");
    EXPECT_EQ(settings.text(TransferSetting::Area), "DEFAULT");

    // An empty password takes "PWD" out.
    TransferSettingsChange clear;
    clear.set("password=");
    filehop::applyTransferSettings(ini, clear, nullptr);
    EXPECT_FALSE(ini.valueExists("Transfer", "PWD"));
    // No value at all means that no place holds a password. An empty credential is different: it
    // gives a found password with empty text.
    EXPECT_EQ(filehop::readTransferPassword(ini, {}), std::nullopt);

    // A file that cannot be read is never written over.
    const fs::path folderInItsPlace = folder.path() / "sub" / "FILEHOP.INI";
    // A folder with the file's name makes reading fail for every user, whereas withdrawn
    // permissions would not stop root.
    fs::create_directories(folderInItsPlace);
    common::IniFile unreadable(folderInItsPlace);
    try {
        filehop::applyTransferSettings(unreadable, change, nullptr);
        ADD_FAILURE() << "written";
    } catch (const common::SettingsError& error) {
        // The message promises that nothing was changed, so callers can show it as it stands and
        // keep the collected change for another attempt.
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write to " + folderInItsPlace.string() + "; no setting was changed");
    }
}

TEST(TransferPassword, CredentialFirstThenTheSettingsFile)
{
    TempFolder folder;
    common::IniFile ini(folder.path() / "FILEHOP.INI");
    const fs::path credentials = folder.path() / "credentials";
    fs::create_directories(credentials);
    const std::string pwdWhere = "\"PWD\" of " + ini.path().string();
    const std::string credentialWhere = "the systemd credential " + (credentials / "ftp-password").string();
    const PasswordSources sources{credentials, nullptr};

    EXPECT_EQ(filehop::readTransferPassword(ini, sources), std::nullopt);
    ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("from-file")));
    EXPECT_EQ(filehop::readTransferPassword(ini, sources),
              (filehop::FoundPassword{"from-file", PasswordPlace::SettingsFile, pwdWhere}));

    // One trailing line end is dropped, as `echo` or an editor leaves it; blanks stay.
    for (const auto& [content, password] : std::vector<std::pair<std::string, std::string>>{
             {"cred\n", "cred"}, {"cred\r\n", "cred"}, {" cred ", " cred "}, {"", ""}}) {
        // "PWD" holds "from-file" all along, so each round shows the credential winning. The last
        // round shows that its presence decides, not its content: an empty credential is still
        // used and does not fall through to the settings file.
        writeBytes(credentials / "ftp-password", content);
        EXPECT_EQ(filehop::readTransferPassword(ini, sources),
                  (filehop::FoundPassword{password, PasswordPlace::Credential, credentialWhere}))
            << content;
    }
    const auto places = filehop::passwordPlaces(ini, sources);
    ASSERT_EQ(places.size(), 2U);
    EXPECT_EQ(places[0], (filehop::FoundPassword{"", PasswordPlace::Credential, credentialWhere}));
    // The password text is empty here although "PWD" holds one: this list tells where passwords
    // are found and does not give them out.
    EXPECT_EQ(places[1], (filehop::FoundPassword{"", PasswordPlace::SettingsFile, pwdWhere}));

    // Two line ends are a line end too many; a credential that is no regular file is refused, never
    // waited on.
    writeBytes(credentials / "ftp-password", "cred\n\n");
    // The settings file still holds a usable password at this point. A bad credential is thus an
    // error and not a reason to try the next place.
    EXPECT_THROW(filehop::readTransferPassword(ini, sources), TransferSettingError);
    // mkfifo fails if the name already exists, so the regular file has to go first.
    fs::remove(credentials / "ftp-password");
    ASSERT_EQ(::mkfifo((credentials / "ftp-password").c_str(), 0600), 0);
    try {
        filehop::readTransferPassword(ini, sources);
        ADD_FAILURE() << "a FIFO was read";
    } catch (const TransferSettingError& error) {
        EXPECT_EQ(std::string(error.what()), "The systemd credential " + (credentials / "ftp-password").string() +
                                                 " cannot be read: it is a named pipe, not a regular file");
    }
    fs::remove(credentials / "ftp-password");
    // The device delivers zero bytes without end, so simply reading the credential to its end
    // would never finish.
    fs::create_symlink("/dev/zero", credentials / "ftp-password");
    EXPECT_THROW(filehop::readTransferPassword(ini, sources), TransferSettingError);
}

TEST(TransferPassword, ControlCharactersInAStoredPasswordAreRefused)
{
    TempFolder folder;
    common::IniFile ini(folder.path() / "FILEHOP.INI");
    // Writing straight to the file goes around the check in TransferSettingsChange, as someone
    // editing it by hand would. Reading has to check again, because an FTP command ends at a line
    // end and the rest would go out as a command of its own.
    ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("secret\r\nDELE victim.txt")));
    try {
        filehop::readTransferPassword(ini, {});
        ADD_FAILURE() << "taken";
    } catch (const TransferSettingError& error) {
        // "secret" has six characters, so the carriage return is number 7. The message names the
        // place of the password but not its text.
        EXPECT_EQ(std::string(error.what()), "The FTP password from \"PWD\" of " + ini.path().string() +
                                                 " holds a carriage return (character 7); control characters are "
                                                 "refused");
        EXPECT_EQ(error.setting(), TransferSetting::Password);
    }
}

TEST(TransferPassword, TheCycleLogsInWithTheCredentialAndSendsNothingWithABadPassword)
{
    testsupport::FtpTestServer::Options options;
    // The server expects this password, and the credential file is the one place set up here that
    // supplies it, so a stored file below proves where the login came from.
    options.password = "from-credential";
    filehop::test::CycleFixture fixture(options);
    const fs::path credentials = fixture.program() / "credentials";
    writeBytes(credentials / "ftp-password", "from-credential\n");
    fixture.cycle().setPasswordSources({credentials, nullptr});
    // With passive mode off the client tells the server where to connect for data, using PORT or
    // EPRT. The checks below accept either of the two but neither PASV nor EPSV.
    fixture.settings().writeBool("Transfer", "Passive", false);
    writeBytes(fixture.local("feed.csv"), "orders");
    fixture.setJobs({{fixture.localPath("feed.csv"), "/", "", "", "", true, false}});
    fixture.cycle().tick();
    EXPECT_EQ(fixture.server().commands("STOR").size(), 1U) << fixture.events.allLog();
    EXPECT_TRUE(fixture.server().commands("PASV").empty() && fixture.server().commands("EPSV").empty())
        << "active data connections";
    EXPECT_FALSE(fixture.server().commands("PORT").empty() && fixture.server().commands("EPRT").empty());

    // Without the credential the next cycle falls back to "PWD", which now gets a password with a
    // line feed in it.
    fs::remove(credentials / "ftp-password");
    fixture.settings().writeString("Transfer", "PWD",
                                   common::EncodeStoredPassword(std::string_view("from-credential\nDELE feed")));
    // Written anew, so that the second cycle has a file to send whatever the first one did with
    // it.
    writeBytes(fixture.local("feed.csv"), "orders");
    const std::size_t commandsBefore = fixture.server().commands().size();
    fixture.cycle().tick();
    // All commands are counted, not only STOR, so this also rules out a login attempt that stops
    // halfway.
    EXPECT_EQ(fixture.server().commands().size(), commandsBefore) << "nothing is sent";
    // The file stays where it is, ready for a later cycle once the password is put right.
    EXPECT_EQ(fixture.localFiles(), std::vector<std::string>{"feed.csv"});
    EXPECT_EQ(fixture.events.setups.back(), filehop::SetupReason::JobFailed);
}

} // namespace
