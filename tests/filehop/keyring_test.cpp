// The desktop's secret store against a real one: a GNOME keyring on a private session bus, started by
// withkeyring.sh around this program.
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/programfolder.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/transfersettings.h"
#include "filehop/keychain/desktopsecretstore.h"
#include "tests/support/filehopcli.h"
#include "tests/support/ftptestserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using filehop::SecretStore;
using testsupport::CliRun;
using testsupport::FtpTestServer;
using testsupport::readBytes;
using testsupport::runFilehopCli;
using testsupport::TempFolder;
using testsupport::writeBytes;

// Does not own the store: main holds it and sets this pointer before any test runs.
SecretStore* g_store = nullptr;

// The program's one store, as each program has one.
SecretStore& store()
{
    return *g_store;
}

// Gives the key under which a program folder's password is stored, so that a test can look up what
// the separate filehop process wrote.
std::string keyOf(const fs::path& folder)
{
    return filehop::passwordKeyOf(common::IniFile(common::FilehopIniPath(folder)));
}

TEST(DesktopSecretStore, KeepsReplacesAndRemovesSecrets)
{
    ASSERT_TRUE(store().running()) << "withkeyring.sh starts a keyring";
    EXPECT_EQ(store().description(), "the desktop's secret store");
    const std::string key = "/keyring-test/one/FILEHOP.INI";
    EXPECT_EQ(store().read(key), std::nullopt);
    // The literal is split because "c" is a hex digit: written in one piece, it would be read as
    // part of the escape before it. The text mixes two-byte and four-byte UTF-8 characters.
    store().write(key, "s\xC3\xA9"
                       "cret \xF0\x9F\x94\x91");
    // A second key, which must keep its value while the first one is replaced and removed.
    store().write("/keyring-test/two/FILEHOP.INI", "other");
    EXPECT_EQ(store().read(key), "s\xC3\xA9"
                                 "cret \xF0\x9F\x94\x91");
    store().write(key, "newer");
    EXPECT_EQ(store().read(key), "newer");
    store().remove(key);
    EXPECT_EQ(store().read(key), std::nullopt);
    // Removing a key that is already gone is not an error.
    EXPECT_NO_THROW(store().remove(key));
    EXPECT_EQ(store().read("/keyring-test/two/FILEHOP.INI"), "other");
}

TEST(DesktopSecretStore, AnswersTheWindowsWorkerThreadAndLetsItStop)
{
    const std::string key = "/keyring-test/worker/FILEHOP.INI";
    store().write(key, "from the worker");
    // The window's transfer worker asks while the window's thread runs its events.
    std::optional<std::string> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = store().read(key);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The worker's question is answered through this thread's event loop, so the loop has to keep
    // turning until the answer is there. Each pass handles events for at most 20 ms, and the whole
    // wait is limited to 20 seconds.
    while (!done && timer.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // After the join the answer can be read without a lock, since the worker has finished writing
    // it.
    worker.join();
    EXPECT_EQ(answer, "from the worker");

    // The window stops the worker and waits for it without running its events: the worker gives up.
    std::atomic<bool> cancel{false};
    std::atomic<bool> stopped{false};
    std::thread waiting([&] {
        try {
            store().read(key, &cancel);
        } catch (const filehop::SecretStoreError&) {
            stopped = true;
        }
    });
    // This thread deliberately sleeps instead of processing events, so the read stays unanswered
    // and is still waiting when the flag is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
    // Returns only if the read notices the flag by itself, as no events run here; it then has to
    // report SecretStoreError rather than an empty answer.
    waiting.join();
    EXPECT_TRUE(stopped);
    QCoreApplication::processEvents(); // the question left behind is answered to nobody
}

TEST(DesktopSecretStore, FilehopCliKeepsThePasswordThereAndLogsInWithIt)
{
    TempFolder folder;
    const fs::path program = folder.path() / "prog";
    const fs::path ini = program / "FILEHOP.INI";
    FtpTestServer server(folder.path());
    // Starts with an old password in the file, so that the move to the store can be seen to remove
    // it.
    writeBytes(ini, "[Transfer]\nUser=TILLGROV\nPWD=" + common::EncodeStoredPassword(std::string_view("old")) +
                        "\nArea=NORTH\n[Connect]\nLastPort=27850\n");

    // With "password=-" the password is read from standard input, and the line end is not part of
    // it: the store must hold exactly "secret".
    CliRun r = runFilehopCli(
        program, "settings set host=127.0.0.1 port=" + std::to_string(server.port()) + " password=-", "secret\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("The password is kept in the desktop's secret store"), std::string::npos) << r.out;
    EXPECT_EQ(store().read(keyOf(program)), "secret");
    // The new keys go to the end of their own section, before [Connect], and not to the end of the
    // file.
    EXPECT_EQ(readBytes(ini), "[Transfer]\nUser=TILLGROV\nArea=NORTH\nHost=127.0.0.1\nFTPPort=" +
                                  std::to_string(server.port()) + "\n[Connect]\nLastPort=27850\n")
        << "\"PWD\" is taken out, everything else kept";

    // A "PWD" put back by hand comes after the store.
    common::IniFile(ini).writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("wrong")));
    r = runFilehopCli(program, "settings show");
    EXPECT_NE(r.out.find("password: set, in the desktop's secret store\n  also in \"PWD\" of " + ini.string() +
                         ", not used\n  a new password goes to the desktop's secret store\n"),
              std::string::npos)
        << r.out;
    // Searching with the line end matters: the words "secret store" are in the output, but the
    // password alone at the end of a line must not be.
    EXPECT_EQ(r.out.find("secret\n"), std::string::npos);

    writeBytes(folder.path() / "out" / "feed.csv", "orders");
    ASSERT_EQ(
        runFilehopCli(program, "jobs add --pc-file '" + (folder.path() / "out" / "feed.csv").string() + "' --ifs-dir /")
            .exitCode,
        0);
    // The file holds a wrong password at this point, so a successful run proves that the login
    // used the one from the store.
    r = runFilehopCli(program, "run-once");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(server.commands("STOR").size(), 1U) << r.err;

    // Under systemd the service's credential comes first.
    store().remove(keyOf(program));
    common::IniFile(ini).writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("wrong")));
    writeBytes(folder.path() / "credentials" / "ftp-password", "secret\n");
    // Written again so that the second run has a file to send, whatever the first one did with it.
    // The server's log goes on counting, hence 2 uploads at the end.
    writeBytes(folder.path() / "out" / "feed.csv", "orders");
    r = runFilehopCli(program, "run-once", "",
                      "CREDENTIALS_DIRECTORY='" + (folder.path() / "credentials").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(server.commands("STOR").size(), 2U) << r.err;
}

TEST(DesktopSecretStore, AFileThatCannotBeWrittenPutsTheStoresPasswordBack)
{
    TempFolder folder;
    const fs::path ini = folder.path() / "FILEHOP.INI";
    // Larger than the one block of file size the run below may write.
    const std::string before = "[Transfer]\nHost=ibmi\n; " + std::string(3000, '-') + "\n";
    writeBytes(ini, before);
    store().write(keyOf(folder.path()), "earlier");

    // The shell prefix limits the size of files the program may write. Exceeding the limit
    // normally kills the process with SIGXFSZ; with the signal ignored, which the child inherits,
    // the write fails with an error the program can handle.
    const CliRun r =
        runFilehopCli(folder.path(), "settings set host=other password=later", "", "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to write to " + ini.string() + "; no setting was changed"), std::string::npos)
        << r.err;
    EXPECT_EQ(readBytes(ini), before);
    // The command also set a new password, so the store must be back at the earlier value:
    // settings and password change together or not at all.
    EXPECT_EQ(store().read(keyOf(folder.path())), "earlier");
    store().remove(keyOf(folder.path()));
}

TEST(DesktopSecretStore, WithoutASessionBusThePasswordGoesIntoTheFile)
{
    TempFolder folder;
    // The address applies only to the child process. This test program keeps its own connection,
    // so it can check below that nothing reached the real store.
    const CliRun r = runFilehopCli(folder.path(), "settings set password=secret", "",
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const common::IniFile ini(folder.path() / "FILEHOP.INI");
    // The file holds the password in encoded form, so it is decoded before the comparison.
    EXPECT_EQ(common::DecodeStoredPassword(std::string_view(ini.readString("Transfer", "PWD", ""))), "secret");
    EXPECT_EQ(store().read(keyOf(folder.path())), std::nullopt);
}

} // namespace

// As the window: the application object first, then the store.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // Declared after the application and so destroyed before it: the store never outlives the
    // application object whose events it depends on.
    const std::unique_ptr<SecretStore> theStore = filehop::openDesktopSecretStore();
    g_store = theStore.get();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
