#include "filehop/keychain/desktopsecretstore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <clocale>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace filehop {

namespace {

const auto ServiceName = QStringLiteral("Tillgrove Interface Client Transfer");
const auto SecretServiceBusName = QStringLiteral("org.freedesktop.secrets");
constexpr auto StoreName = "the desktop's secret store";

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

SecretStoreError failure(const QKeychain::Job& job, std::string_view what)
{
    return SecretStoreError("The password could not be " + std::string(what) + " " + StoreName + ": " +
                            job.errorString().toStdString());
}

void runJob(QKeychain::Job& job, const QString& key)
{
    job.setAutoDelete(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

std::optional<std::string> readSecret(const QString& key)
{
    QKeychain::ReadPasswordJob job(ServiceName);
    runJob(job, key);
    if (job.error() == QKeychain::EntryNotFound) {
        return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        throw failure(job, "read from");
    }
    return job.textData().toStdString();
}

std::optional<std::string> writeSecret(const QString& key, const QString& secret)
{
    QKeychain::WritePasswordJob job(ServiceName);
    job.setTextData(secret);
    runJob(job, key);
    if (job.error() != QKeychain::NoError) {
        throw failure(job, "stored in");
    }
    return std::nullopt;
}

std::optional<std::string> removeSecret(const QString& key)
{
    QKeychain::DeletePasswordJob job(ServiceName);
    runJob(job, key);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throw failure(job, "removed from");
    }
    return std::nullopt;
}

// QtKeychain queues every job of the process on one object that lives in the thread of its first job
// and hands the queue on only through that thread's events: its jobs are run on the application's
// thread alone. A call from another thread (the window's transfer worker) waits there for the answer,
// and gives up when `cancel` is set, as the window sets it before it waits for that worker to end.
std::optional<std::string> onApplicationThread(std::function<std::optional<std::string>()> work,
                                               const std::atomic<bool>* cancel)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        throw SecretStoreError(std::string("There is no application to ask ") + StoreName + " from");
    }
    if (QThread::currentThread() == application->thread()) {
        return work();
    }
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> future = answer->get_future();
    QMetaObject::invokeMethod(
        application,
        [answer, work = std::move(work)] {
            try {
                answer->set_value(work());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    // Looked at between short sleeps rather than in one timed wait: a timed wait takes its deadline from
    // the clock, which a test may have moved (libfaketime), and would then not end when it should.
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (cancel != nullptr && cancel->load()) {
            throw SecretStoreError(std::string("The program stopped while it waited for ") + StoreName);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return future.get();
}

class KeychainSecretStore final : public SecretStore
{
public:
    KeychainSecretStore()
    {
        if (QCoreApplication::instance() != nullptr) {
            return;
        }
        // Qt takes the C library's locale from the environment as it starts; the program has set up
        // its regional settings already and keeps what it had.
        const std::string locale = std::setlocale(LC_ALL, nullptr);
        m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
        std::setlocale(LC_ALL, locale.c_str());
    }

    bool running() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || bus.interface() == nullptr) {
            return false;
        }
        const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(SecretServiceBusName);
        return registered.isValid() && registered.value();
    }

    std::optional<std::string> read(std::string_view key, const std::atomic<bool>* cancel) override
    {
        return onApplicationThread([k = qtext(key)] { return readSecret(k); }, cancel);
    }

    void write(std::string_view key, std::string_view secret) override
    {
        onApplicationThread([k = qtext(key), s = qtext(secret)] { return writeSecret(k, s); }, nullptr);
    }

    void remove(std::string_view key) override
    {
        onApplicationThread([k = qtext(key)] { return removeSecret(k); }, nullptr);
    }

    std::string description() const override { return StoreName; }

private:
    int m_argc = 1;
    char m_name[12] = "filehop-cli";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};

} // namespace

std::unique_ptr<SecretStore> openDesktopSecretStore()
{
    return std::make_unique<KeychainSecretStore>();
}

} // namespace filehop
