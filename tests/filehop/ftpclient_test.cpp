/*
 * Drives a real FtpClient against a local FTP server and compares what both ends saw. Each test
 * creates a TempFolder, starts an FtpTestServer on it, takes matching settings from settingsFor
 * and then checks stored files, the commands the server logged, and the client's errors or
 * observer calls. The order of declarations matters: settingsFor needs a running server to ask for
 * its port, and the folder is declared before the server so that it is destroyed after it.
 */
#include "common/net/ftpclient.h"
#include "tests/support/ftptestserver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

using common::net::FtpClient;
using common::net::FtpError;
using common::net::FtpSettings;
using common::net::TransferType;
using testsupport::FtpTestServer;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

// Collects what the client reports so that a test can check it after the transfer. The text pieces
// are appended to one string per direction, so a search finds a line even if it arrived in several
// calls.
struct Recorder final : common::net::FtpObserver
{
    std::string sentText;
    std::string receivedText;
    std::vector<std::string> statuses;
    std::vector<std::uint64_t> progress;
    int begins = 0;
    int ends = 0;

    void sent(std::string_view data) override { sentText += data; }
    void received(std::string_view data) override { receivedText += data; }
    void status(std::string_view text) override { statuses.emplace_back(text); }
    void networkStatus(std::string_view) override {}
    void workBegin(bool, std::uint64_t) override { ++begins; }
    void work(bool, std::uint64_t bytes) override { progress.push_back(bytes); }
    // An unfinished transfer adds 100 instead of 1, so a check for ends == 1 proves both that
    // there was a single end and that it was a completed one.
    void workEnd(bool, bool completed) override { ends += completed ? 1 : 100; }
};

// The user and password here are the ones the server accepts; tests that need a refused login
// change a copy. TLS is left at its default, which the TLS test relies on for its plain client.
FtpSettings settingsFor(const FtpTestServer& server)
{
    FtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.user = "TILLGROV";
    settings.password = "secret";
    return settings;
}

TEST(FtpClient, UploadsIntoTheDirectoryAndSendsARawCommand)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    std::filesystem::create_directories(server.root() / "in dir");
    // The size makes the upload span many blocks, and the CR LF near the end shows that the
    // default transfer type leaves line ends alone: the stored file must equal these 300005 bytes
    // exactly.
    std::string content(300'000, 'x');
    content += "\r\nend";
    writeBytes(folder.path() / "local.bin", content);

    Recorder recorder;
    FtpClient client(settingsFor(server), &recorder);
    client.connect();
    EXPECT_TRUE(client.connected());
    client.changeDir("/in dir/");
    client.upload(folder.path() / "local.bin", "REMOTE 1.TLG");
    const std::string reply = client.sendCommand("RCMD CALL LIB/PGM PARM('a''b')");
    client.disconnect();

    EXPECT_EQ(readBytes(server.root() / "in dir" / "REMOTE 1.TLG"), content);
    EXPECT_EQ(reply, "250 RCMD accepted.\r\n");
    EXPECT_EQ(server.commands("RCMD"), std::vector<std::string>{"RCMD CALL LIB/PGM PARM('a''b')"});
    EXPECT_EQ(server.commands("USER").size(), 1U) << "one login for the whole connection";
    // A single CWD also shows that neither the upload nor the raw command changes the directory
    // again.
    EXPECT_EQ(server.commands("CWD"), std::vector<std::string>{"CWD /in dir/"}) << "the directory as given";
    EXPECT_EQ(recorder.begins, 1);
    EXPECT_EQ(recorder.ends, 1);
    ASSERT_FALSE(recorder.progress.empty());
    // The progress values are running totals, not block sizes, so the last one equals the whole
    // file: 300005 bytes.
    EXPECT_EQ(recorder.progress.back(), content.size());
    EXPECT_NE(recorder.sentText.find("USER TILLGROV\r\n"), std::string::npos) << "the client reports every line";
    EXPECT_NE(recorder.sentText.find("PASS ****\r\n"), std::string::npos);
    EXPECT_EQ(recorder.sentText.find("secret"), std::string::npos) << "but never the password";
    EXPECT_EQ(recorder.statuses.back(), "Disconnected.");
}

TEST(FtpClient, TextUploadSendsCrLfLineEndsOnce)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    // CR LF and LF alone both go out as one CR LF, also where a CR LF straddles two blocks.
    std::string content = "A\r\nB\nC\r\n";
    // The text so far is 8 bytes long, so 32759 more make 32767. The CR is then byte 32768, the
    // last of the first 32 KiB, and its LF opens the next block. A converter that forgets the CR
    // between blocks would send CR CR LF here.
    content += std::string(32'759, 'y') + "\r\n" + std::string(70'000, 'z');
    writeBytes(folder.path() / "text.txt", content);

    FtpClient client(settingsFor(server));
    client.connect();
    client.setTransferType(TransferType::Ascii);
    client.upload(folder.path() / "text.txt", "#TEXT.FILE");
    client.disconnect();

    std::string expected = "A\r\nB\r\nC\r\n" + std::string(32'759, 'y') + "\r\n" + std::string(70'000, 'z');
    // pyftpdlib stores text mode uploads with the line ends of its platform.
    std::string stored = readBytes(server.root() / "#TEXT.FILE");
    std::string normalized;
    // Drops each CR that stands directly before an LF, which turns the expected network form into
    // LF line ends. A doubled CR from the client would survive in the stored file and break the
    // comparison.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!(expected[i] == '\r' && i + 1 < expected.size() && expected[i + 1] == '\n')) {
            normalized += expected[i];
        }
    }
    EXPECT_EQ(stored, normalized);
    EXPECT_EQ(server.commands("TYPE").back(), "TYPE A");
}

TEST(FtpClient, DownloadsInActiveModeAndTextType)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    writeBytes(server.root() / "pub" / "version.txt", "2.0.7.1\r\n");
    FtpSettings settings = settingsFor(server);
    // In active mode the server opens the data connection to the client, which announces its
    // address with PORT; the checks below need PORT to appear and PASV to be absent.
    settings.passive = false;
    FtpClient client(settings);
    // There is no connect() before this: the first operation has to open the connection by itself.
    client.changeDir("pub");
    client.setTransferType(TransferType::Ascii);
    client.download("version.txt", folder.path() / "version.txt");
    // Compares only the 7 characters of the version, because the line end after a text mode
    // download may differ.
    EXPECT_EQ(readBytes(folder.path() / "version.txt").substr(0, 7), "2.0.7.1");
    EXPECT_FALSE(server.commands("PORT").empty());
    EXPECT_TRUE(server.commands("PASV").empty());
    // A failed download must leave neither the target file nor a partial one under the ".part"
    // name.
    EXPECT_THROW(client.download("missing.txt", folder.path() / "missing.txt"), FtpError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.txt.part"));
}

TEST(FtpClient, ExplicitTlsWhenSetUp)
{
    TempFolder folder;
    FtpTestServer::Options options;
    options.tls = true;
    FtpTestServer server(folder.path(), options);
    writeBytes(folder.path() / "local.bin", "secret payload");

    FtpSettings settings = settingsFor(server);
    settings.tls = true;
    settings.caFile = server.certificateFile().string();
    FtpClient client(settings);
    client.connect();
    client.upload(folder.path() / "local.bin", "X.TLG");
    client.disconnect();
    EXPECT_EQ(readBytes(server.root() / "X.TLG"), "secret payload");
    // Has to be counted before the further clients below connect, since they use the same server
    // and its command log.
    EXPECT_EQ(server.commands("AUTH").size(), 1U);
    EXPECT_FALSE(server.commands("PROT").empty());

    // Without TLS the server refuses the login; with TLS and an unknown certificate the client refuses.
    FtpClient plain(settingsFor(server));
    EXPECT_THROW(plain.connect(), FtpError);
    // This file holds plain text and no certificate, so there is nothing the server's certificate
    // could be verified against.
    settings.caFile = (folder.path() / "local.bin").string();
    FtpClient untrusting(settings);
    EXPECT_THROW(untrusting.connect(), FtpError);

    // A CA file or a file to send that is a named pipe would hold the client for good: refused unopened.
    const std::filesystem::path fifo = folder.path() / "pipe";
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // A client that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    settings.caFile = fifo.string();
    FtpClient piped(settings);
    try {
        piped.connect();
        FAIL() << "connected";
    } catch (const FtpError& error) {
        EXPECT_NE(std::string(error.what()).find("is a named pipe, not a regular file"), std::string::npos)
            << error.what();
    }
    // The valid CA file is put back so that connecting works and the exception can only come from
    // the pipe given as the file to upload.
    settings.caFile = server.certificateFile().string();
    FtpClient sending(settings);
    sending.connect();
    EXPECT_THROW(sending.upload(fifo, "P.TLG"), FtpError);
}

TEST(FtpClient, FailuresCarryTheirReason)
{
    TempFolder folder;
    FtpTestServer::Options options;
    options.readonlyFolders = {"locked"};
    FtpTestServer server(folder.path(), options);
    writeBytes(folder.path() / "local.bin", "data");

    FtpSettings wrong = settingsFor(server);
    wrong.password = "wrong";
    FtpClient refused(wrong);
    try {
        refused.connect();
        FAIL() << "login with a wrong password succeeded";
    } catch (const FtpError& error) {
        // The libcurl code for a denied login, which tells a wrong password from a network
        // failure.
        EXPECT_EQ(error.curlCode(), 67);
        // The password is itself the word "wrong", so an error text that merely used this word
        // would fail here too.
        EXPECT_EQ(std::string(error.what()).find("wrong"), std::string::npos) << "no password in messages";
    }
    EXPECT_FALSE(refused.connected());

    FtpClient client(settingsFor(server));
    client.connect();
    EXPECT_THROW(client.changeDir("/no/such/folder"), FtpError);
    // The name is relative, so this also shows that the failed change before it left the client in
    // its earlier directory.
    client.changeDir("locked");
    // Three different refusals follow: the server rejects writing to the read-only folder, while
    // the line breaks in a remote name and in a raw command would each start a second FTP command.
    EXPECT_THROW(client.upload(folder.path() / "local.bin", "A.TLG"), FtpError);
    EXPECT_THROW(client.upload(folder.path() / "local.bin", "A\r\nDELE x"), FtpError);
    EXPECT_THROW(client.sendCommand("NOOP\r\nDELE x"), FtpError);
    // The connection survives a refused upload.
    client.changeDir("/");
    client.upload(folder.path() / "local.bin", "B.TLG");
    EXPECT_EQ(readBytes(server.root() / "B.TLG"), "data");

    FtpSettings nowhere = settingsFor(server);
    nowhere.port = testsupport::unusedPort();
    FtpClient unreachable(nowhere);
    try {
        unreachable.connect();
        FAIL() << "connected to a port where nothing listens";
    } catch (const FtpError& error) {
        // The libcurl code for a connection that could not be made.
        EXPECT_EQ(error.curlCode(), 7);
        EXPECT_EQ(std::string(error.what()),
                  "Could not connect to 127.0.0.1:" + std::to_string(nowhere.port) + ": Connection refused");
    }
}

TEST(FtpClient, ControlCharactersAreRefusedBeforeAnythingIsSent)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    writeBytes(server.root() / "victim.txt", "keep me");
    writeBytes(folder.path() / "local.bin", "data");
    const std::string injected = "\r\nDELE victim.txt";
    struct Case
    {
        const char* what;
        FtpSettings settings;
    };
    // Four copies of valid settings, each then spoiled in one field, so that a refusal can only be
    // due to that field. The third uses a lone CR, because a check for CR LF pairs alone would
    // miss it.
    std::vector<Case> cases(4, {"", settingsFor(server)});
    cases[0].what = "host name";
    cases[0].settings.host += injected;
    cases[1].what = "user name";
    cases[1].settings.user += injected;
    cases[2].what = "user name";
    cases[2].settings.user += "\rDELE victim.txt";
    cases[3].what = "password";
    cases[3].settings.password += injected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpClient client(c.settings);
        try {
            client.connect();
            FAIL() << "connected";
        } catch (const FtpError& error) {
            // The message has to name the offending field but not repeat its value, which for the
            // password would be a secret.
            EXPECT_NE(std::string(error.what()).find(c.what), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find("victim"), std::string::npos) << "the value is not shown";
        }
    }
    EXPECT_TRUE(server.commands().empty()) << "not even a connection";

    FtpClient client(settingsFor(server));
    // This client has valid settings and is connected, so the refusals below come from the check
    // of each argument and not from a failed login.
    client.connect();
    EXPECT_THROW(client.changeDir("/\r\nDELE victim.txt"), FtpError);
    EXPECT_THROW(client.upload(folder.path() / "local.bin", "A\tB.TLG"), FtpError);
    // The explicit length of 20 keeps the NUL and the text behind it: 4 for NOOP, 1 for the NUL,
    // 15 for the rest. Built from the literal alone, the string would end at NOOP and be a valid
    // command.
    EXPECT_THROW(client.sendCommand(std::string("NOOP\0DELE victim.txt", 20)), FtpError);
    client.disconnect();
    EXPECT_EQ(readBytes(server.root() / "victim.txt"), "keep me");
    for (const std::string& line : server.commands()) {
        EXPECT_EQ(line.find("DELE"), std::string::npos) << line;
    }
}

} // namespace
