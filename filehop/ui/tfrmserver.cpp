/*
 * Runs the main window around a transfer session: a timer or "Send Now" starts a tick, which runs
 * on a worker thread so that the window stays responsive. What the session reports on the way
 * comes back through WindowEvents, which moves each report to the window's thread before a widget
 * is touched. When the tick is done, a queued endTick joins the worker, and only then can the next
 * one start. The current fault is kept in m_fault, from which the tray icon is drawn whenever it
 * exists. The session must outlive the window, whose destructor stops it, waits for the worker and
 * detaches itself.
 */
#include "filehop/ui/tfrmserver.h"

#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"
#include "common/ui/objectnames.h"
#include "filehop/ui/tfrmtransferhistory.h"
#include "filehop/ui/tfrmtransfersettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <future>

namespace filehop {

namespace {

// Takes the length from the view, which need not end in a zero byte, and copies the characters.
// The posted reports rely on the copy: they may run after the caller's text has gone.
QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr auto kNoTrayText = "There is no notification area on this desktop: \"&Minimize\" minimises the window to "
                             "the task bar instead.";

// The program's icon, drawn so that the program needs no resource files: a white arrow up on blue, or
// in the error state a white "!" on red.
QIcon programIcon(bool error = false)
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents; without this the corners outside the rounded square
    // could show anything.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(error ? QColor(0xc6, 0x28, 0x28) : QColor(0x1f, 0x5f, 0x9f));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 2, 28, 28, 5, 5);
    painter.setBrush(Qt::white);
    if (error) {
        painter.drawRoundedRect(QRectF(13, 5, 6, 15), 2, 2);
        painter.drawEllipse(QRectF(12.5, 21.5, 7, 7));
    } else {
        // Seven corners from the tip at (16, 6) clockwise: the head spans x 6 to 26, the shaft x
        // 12 to 20 down to y 26.
        const QPointF arrow[] = {{16, 6}, {26, 17}, {20, 17}, {20, 26}, {12, 26}, {12, 17}, {6, 17}};
        painter.drawPolygon(arrow, 7);
    }
    return QIcon(pixmap);
}

} // namespace

// The session's reports, handed to the window's thread (at once when they come on it). Calls that need
// an answer wait for it, but give up when the window is closing.
class TfrmServer::WindowEvents final : public FilehopObserver
{
public:
    explicit WindowEvents(TfrmServer& window) : m_window(window) {}

    void jobLogStarted() override
    {
        // Goes the same way as the log lines, so the memo is trimmed in its turn: after the lines
        // reported before it and before those that follow.
        post([w = &m_window] { w->startJobLog(); });
    }
    void logLine(std::string_view line) override
    {
        post([w = &m_window, text = qtext(line)] { w->addLogLine(text); });
    }
    void statusText(std::string_view text) override
    {
        post([w = &m_window, t = qtext(text)] { w->statusBar()->showMessage(t); });
    }
    void tickTime(std::string_view text) override
    {
        post([w = &m_window, t = qtext(text)] { w->Label1->setText(t); });
    }
    void progress(std::uint64_t total, std::uint64_t position) override
    {
        // The bar holds kilobytes so that large files fit its int range.
        post([w = &m_window, total, position] {
            // The maximum is set before the value, because the bar ignores a value outside its
            // range. A file of 5,368,709,120 bytes gives 5,242,880 here, while the byte count
            // itself would not fit an int.
            w->ProgressBar1->setMaximum(static_cast<int>(total / 1024));
            w->ProgressBar1->setValue(static_cast<int>(position / 1024));
        });
    }
    void faultChanged(const std::optional<TransferFault>& fault) override
    {
        // The capture copies the fault, since the reference need not be valid by the time a queued
        // report runs.
        post([w = &m_window, fault] { w->showFault(fault); });
    }
    void outageBegan(const TransferFault& fault) override
    {
        post([w = &m_window, fault] { w->notifyOutage(fault); });
    }
    void transferSettingsWanted(std::string_view) override
    {
        // Posted, not called: a worker that reports this does not wait for the dialog to be
        // closed.
        post([w = &m_window] { w->openTransferSettings(); });
    }
    void historyProblem(std::string_view text) override
    {
        post([w = &m_window, t = qtext(text)] { w->showHistoryProblem(t); });
    }
    void errorMessage(std::string_view text) override
    {
        // The one report that waits: the worker goes on after the message has been dealt with, or
        // when a stop is requested. The text is copied because the function can still be queued
        // after an early return.
        call([w = &m_window, t = std::string(text)] { w->m_prompts.showError(t); });
    }

private:
    // On the window's thread the function runs before post returns; from the worker it is queued,
    // and queued reports keep their order. It must own its data, so the lambdas capture copies.
    // The window pointer is no risk to a queued one, as Qt drops the events of an object that is
    // destroyed.
    template <class F> void post(F function)
    {
        if (QThread::currentThread() == m_window.thread()) {
            function();
        } else {
            QMetaObject::invokeMethod(&m_window, std::move(function), Qt::QueuedConnection);
        }
    }

    template <class F> void call(F function)
    {
        // Shared with the queued function, which may outlive this call when the wait is given up;
        // a promise on the stack would be gone by then.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        post([done, function]() mutable {
            function();
            done->set_value();
        });
        // On the window's thread the answer is there already and the loop is skipped. From the
        // worker the wait looks for a stop every 50 ms: the destructor blocks the window's thread
        // in join, so the queued function could not run and both threads would wait for each
        // other.
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (m_window.m_session.stopRequested()) {
                return;
            }
        }
    }

    TfrmServer& m_window;
};

// Builds the widgets, menus and timers first, then connects them, then attaches to the session,
// and starts the timer last through FormCreate. A report on this thread runs at once and uses the
// widgets directly, so they must exist before the observer is set.
TfrmServer::TfrmServer(FilehopSession& session, common::Prompts& prompts, Hooks hooks, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_session(session), m_prompts(prompts), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(QStringLiteral("File Transfer Client"));
    setWindowIcon(programIcon());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1, 1);
    auto* bottom = new QHBoxLayout;
    BtnMin = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarMinButton), QStringLiteral("&Minimize"), central);
    BtnMin->setObjectName(QStringLiteral("BtnMin"));
    BtnMin->setDefault(true);
    bottom->addWidget(BtnMin);
    BtnHistory = new QPushButton(QStringLiteral("Hi&story..."), central);
    BtnHistory->setObjectName(QStringLiteral("BtnHistory"));
    BtnHistory->setToolTip(QStringLiteral("The files sent and not sent, newest first"));
    bottom->addWidget(BtnHistory);
    bottom->addStretch(1);
    Label1 = new QLabel(central);
    Label1->setObjectName(QStringLiteral("Label1"));
    bottom->addWidget(Label1);
    layout->addLayout(bottom);
    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(false);
    LabelHistory = new QLabel(QStringLiteral("History not written"), this);
    LabelHistory->setObjectName(QStringLiteral("LabelHistory"));
    LabelHistory->setStyleSheet(QStringLiteral("color: #b00020"));
    statusBar()->addPermanentWidget(LabelHistory);
    // Asks for a problem the session met before this window became its observer; later ones arrive
    // through historyProblem.
    showHistoryProblem(QString::fromStdString(m_session.historyProblem()));

    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    Setup1 = File1->addAction(QStringLiteral("&Setup"));
    TransferSettings1 = File1->addAction(QStringLiteral("&Transfer Settings..."));
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    ServerHelp1 = Help1->addAction(QStringLiteral("Server Help"));
    Help1->addSeparator();
    About1 = Help1->addAction(QStringLiteral("About..."));

    // Made here although the icon comes only with the first minimising, which then takes this menu
    // as its context menu.
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    TrayShow = TrayMenu->addAction(QStringLiteral("Show Filehop"));
    TraySendNow = TrayMenu->addAction(QStringLiteral("Send Now"));
    TrayMenu->addSeparator();
    TrayQuit = TrayMenu->addAction(QStringLiteral("Quit"));

    Timer1 = new QTimer(this);
    Timer2 = new QTimer(this);
    common::setObjectNames({{File1, "File1"},
                            {Setup1, "Setup1"},
                            {TransferSettings1, "TransferSettings1"},
                            {Exit1, "Exit1"},
                            {Help1, "Help1"},
                            {ServerHelp1, "ServerHelp1"},
                            {About1, "About1"},
                            {TrayShow, "TrayShow"},
                            {TraySendNow, "TraySendNow"},
                            {TrayQuit, "TrayQuit"},
                            {Timer1, "Timer1"},
                            {Timer2, "Timer2"}});
    Timer2->setSingleShot(true);

    connect(BtnMin, &QPushButton::clicked, this, &TfrmServer::BtnMinClick);
    connect(BtnHistory, &QPushButton::clicked, this, &TfrmServer::BtnHistoryClick);
    connect(Setup1, &QAction::triggered, this, &TfrmServer::Setup1Click);
    connect(TransferSettings1, &QAction::triggered, this, &TfrmServer::TransferSettings1Click);
    connect(Exit1, &QAction::triggered, this, &TfrmServer::Exit1Click);
    connect(ServerHelp1, &QAction::triggered, this, &TfrmServer::ServerHelp1Click);
    connect(About1, &QAction::triggered, this, &TfrmServer::About1Click);
    connect(TrayShow, &QAction::triggered, this, &TfrmServer::restoreFromTray);
    connect(TraySendNow, &QAction::triggered, this, &TfrmServer::SendNowClick);
    // The same slot as "Exit", so both end the program through closeEvent and the closed signal.
    connect(TrayQuit, &QAction::triggered, this, &TfrmServer::Exit1Click);
    connect(Timer1, &QTimer::timeout, this, &TfrmServer::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TfrmServer::Timer2Timer);

    m_events = std::make_unique<WindowEvents>(*this);
    m_session.setObserver(m_events.get());

    // The client area is 414 x 245 below the menu.
    resize(414, 245 + menuBar()->sizeHint().height());
    move(589, 17);
    FormCreate();
}

TfrmServer::~TfrmServer()
{
    // The order matters. The stop request comes first, because it frees a worker that waits in
    // WindowEvents::call; joining before it could block for good. The observer is removed only
    // after the join, as the worker reports through it until then and m_events is destroyed after
    // this body.
    m_session.requestStop();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_session.setObserver(nullptr);
    // Replaces the function given in FormCreate, which captures this window and would otherwise be
    // left with a dangling pointer.
    m_session.timer().setApply({});
    if (TrayIcon != nullptr) {
        TrayIcon->hide();
    }
}

void TfrmServer::FormCreate()
{
    // The session decides when the timer runs and how often; this function only applies that to
    // Timer1.
    m_session.startTimer([this](bool running, int intervalMs) {
        if (running) {
            Timer1->start(intervalMs);
        } else {
            Timer1->stop();
        }
    });
    // Timer2 fires from the event loop, hence after the caller has shown the window. Minimising
    // right here would be undone by that show().
    if (m_session.minimizeAtStart()) {
        Timer2->start(10);
    }
}

QString TfrmServer::statusText() const
{
    return statusBar()->currentMessage();
}

void TfrmServer::addLogLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TfrmServer::startJobLog()
{
    // Trims the memo when a job log starts and not at each line, so it may grow past kKeptLogLines
    // in between. Once lines have been dropped, the first line is the note about them and is not
    // counted as a log line.
    QTextDocument* document = Memo1->document();
    const int mark = m_droppedLogLines > 0 ? 1 : 0;
    // An empty document still has one block, so it is counted as 0 lines here.
    const int lines = document->isEmpty() ? 0 : document->blockCount() - mark;
    const int excess = lines - kKeptLogLines;
    if (excess <= 0) {
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    // Selects whole lines from the top, the old note included. First trim with 30 lines too many:
    // mark is 0, 30 lines go and the note says 30. Next trim with 5 too many: 5 + 1 lines go, and
    // the new note says 35.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess + mark);
    cursor.removeSelectedText();
    m_droppedLogLines += excess;
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QStringLiteral("[%1 earlier lines left out here; %2 has every line]")
                          .arg(m_droppedLogLines)
                          .arg(QString::fromStdString(m_session.logFile().string())));
    cursor.insertBlock();
}

void TfrmServer::Timer1Timer()
{
    // The worker stays joinable from its start until endTick has joined it, so this also covers a
    // finished tick whose endTick is still queued. The test comes first so that startTick is not
    // called then. Once startTick has returned true, endTick has to follow.
    if (m_worker.joinable() || !m_session.startTick()) {
        return; // a tick is still running, or the setup is open: never two at once
    }
    m_worker = std::thread([this] {
        m_session.runTick();
        // Queued because a thread cannot join itself: endTick must run on the window's thread.
        QMetaObject::invokeMethod(this, &TfrmServer::endTick, Qt::QueuedConnection);
    });
}

void TfrmServer::SendNowClick()
{
    // Under the same guard as the timer: a click during a running tick is dropped, not remembered
    // for later.
    Timer1Timer();
}

void TfrmServer::endTick()
{
    // Waits only for the last moments of the worker, which queued this call as its final step. The
    // join comes before the session's endTick, so runTick is over by then, and it frees m_worker
    // for the next tick.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_session.endTick();
    // Sent last, so a receiver finds the tick closed and may start another.
    emit tickFinished();
}

void TfrmServer::Timer2Timer()
{
    Timer2->stop();
    BtnMinClick();
}

void TfrmServer::BtnMinClick()
{
    const bool trayAvailable =
        m_hooks.trayAvailable ? m_hooks.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!trayAvailable) {
        // The explanation is logged once per window, while the window is minimised to the task bar
        // each time.
        if (!m_toldNoTray) {
            m_toldNoTray = true;
            m_session.log(kNoTrayText);
        }
        showMinimized();
        return;
    }
    // Made at the first minimising and kept from then on. A fault may have been reported before
    // that, so showTrayState is needed here to draw the icon from m_fault.
    if (TrayIcon == nullptr) {
        TrayIcon = new QSystemTrayIcon(this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        TrayIcon->setContextMenu(TrayMenu);
        connect(TrayIcon, &QSystemTrayIcon::activated, this, &TfrmServer::TrayIconActivated);
        showTrayState();
    }
    TrayIcon->show();
    hide();
    m_inTray = true;
}

void TfrmServer::TrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a double-click of the left button brings the window back; the menu does where the desktop
    // reports no double-click.
    if (reason == QSystemTrayIcon::DoubleClick) {
        restoreFromTray();
    }
}

void TfrmServer::restoreFromTray()
{
    // Only hidden, so the next minimising uses it again; showTrayState keeps its picture and
    // tooltip current meanwhile.
    if (TrayIcon != nullptr) {
        TrayIcon->hide();
    }
    m_inTray = false;
    // Also undoes a minimised state, which show() alone would keep.
    showNormal();
    raise();
    activateWindow();
}

void TfrmServer::showTrayState()
{
    if (TrayIcon == nullptr) {
        return;
    }
    TrayIcon->setIcon(programIcon(m_fault.has_value()));
    TrayIcon->setToolTip(qtext(trayToolTip(m_fault)));
}

void TfrmServer::showFault(const std::optional<TransferFault>& fault)
{
    // Remembered even without an icon, so that one made later starts in the right state.
    m_fault = fault;
    showTrayState();
}

void TfrmServer::notifyOutage(const TransferFault& fault)
{
    // The window itself, when shown, has it in its status bar.
    if (!m_inTray || TrayIcon == nullptr) {
        return;
    }
    const QString title = QStringLiteral("File transfer client");
    const QString text = qtext(outageNotice(fault));
    if (m_hooks.trayMessage) {
        m_hooks.trayMessage(title, text);
    } else {
        TrayIcon->showMessage(title, text, QSystemTrayIcon::Warning);
    }
}

void TfrmServer::openTransferSettings()
{
    // Without the hook a request from the session opens nothing; only the menu entry falls back to
    // a dialog of its own.
    if (m_hooks.transferSettingsDialog) {
        m_session.setup([this] { return m_hooks.transferSettingsDialog(this); });
    }
}

void TfrmServer::Setup1Click()
{
    m_session.setup([this] {
        if (m_hooks.setupDialog) {
            return m_hooks.setupDialog(this);
        }
        m_prompts.showMessage("The transfer settings are kept in " +
                              common::FilehopIniPath(m_session.programFolder()).string() +
                              " (section \"Transfer\"); the jobs in Tlgxfer.dat (filehop-cli jobs).");
        // No dialog was shown, so the session is told that nothing was accepted.
        return false;
    });
}

void TfrmServer::TransferSettings1Click()
{
    // As the setup dialog: the cycle waits while it is open, and the settings are read again after it.
    m_session.setup([this] {
        if (m_hooks.transferSettingsDialog) {
            return m_hooks.transferSettingsDialog(this);
        }
        // Opened without a secret store, which the window does not have; a caller that has one
        // passes it through the hook.
        TfrmTransferSettings dialog(m_session.programFolder(), nullptr, m_prompts, this);
        return dialog.exec() == QDialog::Accepted;
    });
}

void TfrmServer::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The program's main function quits on this signal, since it has turned off quitting when the
    // last window closes.
    emit closed();
}

void TfrmServer::Exit1Click()
{
    close();
}

void TfrmServer::ServerHelp1Click()
{
    const QUrl address(QString::fromStdString(m_session.helpPage()));
    if (m_hooks.openUrl) {
        m_hooks.openUrl(address);
    } else {
        QDesktopServices::openUrl(address); // a failure is not reported
    }
}

void TfrmServer::About1Click()
{
    if (m_hooks.aboutBox) {
        m_hooks.aboutBox(this);
        return;
    }
    m_prompts.showMessage("Interface Client Transfer\nFile transfer client");
}

void TfrmServer::BtnHistoryClick()
{
    // One view at a time, beside the window: the cycle goes on while it is open.
    if (m_historyView == nullptr) {
        m_historyView = new TfrmTransferHistory(m_session.historyFile(), this);
        // The view is deleted when the user closes it. The test above relies on m_historyView
        // being null again after that, so that the next click makes a new one.
        m_historyView->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_historyView->Refresh();
    }
    m_historyView->show();
    m_historyView->raise();
    m_historyView->activateWindow();
}

TfrmTransferHistory* TfrmServer::historyView() const
{
    return m_historyView;
}

void TfrmServer::showHistoryProblem(const QString& text)
{
    // An empty text means no problem and hides the label; otherwise the label keeps its fixed
    // wording and the details are in its tooltip.
    LabelHistory->setToolTip(text);
    LabelHistory->setVisible(!text.isEmpty());
}

} // namespace filehop
