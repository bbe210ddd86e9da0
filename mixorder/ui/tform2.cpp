/*
 * Shows the progress of the start-up and lets the operator give up while a blocking open is
 * running. waitFor() puts the open on a worker thread and runs a local event loop, which ends when
 * a 50 ms poll finds the worker done or when reject() signals a cancel. statusLine() and
 * openRunner() return callbacks that hold a pointer to this window, so the window has to outlive
 * them.
 */
#include "mixorder/ui/tform2.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace mixorder {

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Image1(new QLabel(this)), lbWaited(new QLabel(this)), btCancel(new QPushButton(QStringLiteral("Cancel"), this)),
      StatusBar1(new QStatusBar(this)), m_statusText(new QLabel(StatusBar1))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Connect Status"));
    setFixedSize(283, 132);
    setCursor(Qt::WaitCursor);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 283, 81);
    Image1->setAlignment(Qt::AlignCenter);

    lbWaited->setObjectName(QStringLiteral("lbWaited"));
    lbWaited->setGeometry(8, 85, 180, 25);
    lbWaited->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(283 - 83, 85, 75, 25);
    btCancel->setCursor(Qt::ArrowCursor);
    btCancel->setEnabled(false);
    connect(btCancel, &QPushButton::clicked, this, &TForm2::reject);

    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 132 - 19, 283, 19);
    StatusBar1->addWidget(m_statusText, 1);
}

void TForm2::loadPicture(const std::filesystem::path& file)
{
    QPixmap picture;
    if (picture.load(QString::fromStdString(file.string()))) {
        Image1->setPixmap(picture);
    }
}

void TForm2::setStatus(const std::string& text)
{
    m_statusText->setText(QString::fromStdString(text));
    // Outside a wait the start-up blocks the event loop, so the text is painted now or not at all.
    m_statusText->repaint();
}

QString TForm2::status() const
{
    return m_statusText->text();
}

HostConnection::StatusLine TForm2::statusLine()
{
    return [this](const std::string& text) { setStatus(text); };
}

// The base reject() is not called, so Cancel, Escape and the close box do not hide the window
// themselves.
void TForm2::reject()
{
    // Only a wait for the host can be given up; the other steps of the start-up end on their own.
    if (m_waiting) {
        m_cancelled = true;
        emit cancelRequested();
    }
}

// The thread holds its own copy of `open`, but whatever `open` refers to has to stay alive until
// the thread ends, which may be long after a cancel.
bool TForm2::waitFor(const std::function<void()>& open)
{
    struct Outcome
    {
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    // Owned by the thread and by this call together, so a thread that ends after a cancel still
    // writes into live memory.
    const auto outcome = std::make_shared<Outcome>();
    // Detached: after Cancel the driver may hold the thread until its timeout, and the program does
    // not wait for it.
    std::thread([outcome, open] {
        try {
            open();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Set last: a reader that sees `done` also sees the finished `error`.
        outcome->done = true;
    }).detach();

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QElapsedTimer waited;
    waited.start();
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (outcome->done) {
            loop.quit();
            return;
        }
        lbWaited->setText(QStringLiteral("Waited %1 s").arg(waited.elapsed() / 1000));
    });
    const QMetaObject::Connection cancel = connect(this, &TForm2::cancelRequested, &loop, &QEventLoop::quit);
    m_waiting = true;
    m_cancelled = false;
    btCancel->setEnabled(true);
    lbWaited->setText(QStringLiteral("Waited 0 s"));
    poll.start();
    if (!outcome->done) {
        loop.exec();
    }
    poll.stop();
    disconnect(cancel);
    m_waiting = false;
    btCancel->setEnabled(false);
    lbWaited->clear();
    // A cancel wins even if the open ended at the same moment; its exception is then dropped.
    if (m_cancelled || !outcome->done) {
        return false;
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    return true;
}

HostConnection::OpenRunner TForm2::openRunner()
{
    return [this](const std::function<void()>& open) { return waitFor(open); };
}

} // namespace mixorder
