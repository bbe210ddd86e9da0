#include "filehop/ui/tfrmserver.h"

#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"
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
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <future>

namespace filehop {

namespace {

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr auto kTrayTip = "File transfer client - Double-click to restore the application";
constexpr auto kNoTrayText = "There is no notification area on this desktop: \"&Minimize\" minimises the window to "
                             "the task bar instead.";

// The program's icon, drawn so that the program needs no resource files.
QIcon programIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x5f, 0x9f));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 2, 28, 28, 5, 5);
    painter.setBrush(Qt::white);
    const QPointF arrow[] = {{16, 6}, {26, 17}, {20, 17}, {20, 26}, {12, 26}, {12, 17}, {6, 17}};
    painter.drawPolygon(arrow, 7);
    return QIcon(pixmap);
}

} // namespace

// The cycle's reports from the worker thread, handed to the window's thread. Calls that need an
// answer wait for it, but give up when the window is closing.
class TfrmServer::WindowEvents final : public TransferEvents
{
public:
    WindowEvents(TfrmServer& window, const std::atomic<bool>& stop) : m_window(window), m_stop(stop) {}

    void clearLog() override
    {
        post([w = &m_window] { w->Memo1->clear(); });
    }
    void addLog(std::string_view line) override
    {
        post([w = &m_window, text = qtext(line)] { w->addLogLine(text); });
    }
    void setStatus(std::string_view text) override
    {
        post([w = &m_window, t = qtext(text)] { w->statusBar()->showMessage(t); });
    }
    void setTimeLabel(std::string_view text) override
    {
        post([w = &m_window, t = qtext(text)] { w->Label1->setText(t); });
    }
    void setProgress(std::uint64_t total, std::uint64_t position) override
    {
        // The bar holds kilobytes so that large files fit its int range.
        post([w = &m_window, total, position] {
            w->ProgressBar1->setMaximum(static_cast<int>(total / 1024));
            w->ProgressBar1->setValue(static_cast<int>(position / 1024));
        });
    }
    void openSetup(SetupReason, std::string_view) override
    {
        call<bool>([w = &m_window] {
            w->Setup1Click();
            return true;
        });
    }
    void showError(std::string_view text) override
    {
        call<bool>([w = &m_window, t = std::string(text)] {
            w->m_prompts.showError(t);
            return true;
        });
    }
    std::string dataLibrary() override
    {
        return call<std::string>([] { return common::DataLibrary; });
    }

private:
    template <class F> void post(F function)
    {
        QMetaObject::invokeMethod(&m_window, std::move(function), Qt::QueuedConnection);
    }

    template <class R, class F> R call(F function)
    {
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, function]() mutable { promise->set_value(function()); });
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (m_stop) {
                return R{};
            }
        }
        return future.get();
    }

    TfrmServer& m_window;
    const std::atomic<bool>& m_stop;
};

TfrmServer::TfrmServer(FilehopStartup startup, common::Prompts& prompts, const Clock& clock, Hooks hooks,
                       QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_startup(std::move(startup)), m_prompts(prompts), m_clock(clock), m_hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral("File Transfer Client"));
    setWindowIcon(programIcon());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMaximumBlockCount(5000);
    layout->addWidget(Memo1, 1);
    auto* bottom = new QHBoxLayout;
    BtnMin = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarMinButton), QStringLiteral("&Minimize"), central);
    BtnMin->setObjectName(QStringLiteral("BtnMin"));
    BtnMin->setDefault(true);
    bottom->addWidget(BtnMin);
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

    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    Setup1 = File1->addAction(QStringLiteral("&Setup"));
    TransferSettings1 = File1->addAction(QStringLiteral("&Transfer Settings..."));
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    ServerHelp1 = Help1->addAction(QStringLiteral("Server Help"));
    Help1->addSeparator();
    About1 = Help1->addAction(QStringLiteral("About..."));

    Timer1 = new QTimer(this);
    Timer2 = new QTimer(this);
    Timer2->setSingleShot(true);

    connect(BtnMin, &QPushButton::clicked, this, &TfrmServer::BtnMinClick);
    connect(Setup1, &QAction::triggered, this, &TfrmServer::Setup1Click);
    connect(TransferSettings1, &QAction::triggered, this, &TfrmServer::TransferSettings1Click);
    connect(Exit1, &QAction::triggered, this, &TfrmServer::Exit1Click);
    connect(ServerHelp1, &QAction::triggered, this, &TfrmServer::ServerHelp1Click);
    connect(About1, &QAction::triggered, this, &TfrmServer::About1Click);
    connect(Timer1, &QTimer::timeout, this, &TfrmServer::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TfrmServer::Timer2Timer);

    m_events = std::make_unique<WindowEvents>(*this, m_stop);
    m_cycle = std::make_unique<TransferCycle>(m_startup.programFolder, m_startup.archiveDir, *m_events, m_clock);
    m_cycle->setCancelFlag(&m_stop);
    m_cycleTimer = CycleTimer([this](bool running, int intervalMs) {
        if (running) {
            Timer1->start(intervalMs);
        } else {
            Timer1->stop();
        }
    });

    // The client area is 414 x 245 below the menu.
    resize(414, 245 + menuBar()->sizeHint().height());
    move(589, 17);
    FormCreate();
}

TfrmServer::~TfrmServer()
{
    m_stop = true;
    if (m_worker.joinable()) {
        m_worker.join();
    }
    if (TrayIcon != nullptr) {
        TrayIcon->hide();
    }
}

void TfrmServer::FormCreate()
{
    const common::IniFile ini(common::FilehopIniPath(m_startup.programFolder));
    m_cycleTimer.setIntervalSeconds(ini.read(common::keys::TransferInterval));
    common::DataLibrary = ini.read(common::keys::TransferDataLib);
    m_cycleTimer.start();
    if (ini.read(common::keys::TransferMinimize)) {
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

void TfrmServer::Timer1Timer()
{
    if (m_worker.joinable() || m_cycleTimer.jobRunning()) {
        return; // a tick is still running: never two at once
    }
    m_cycleTimer.jobStarted();
    m_worker = std::thread([this] {
        try {
            m_cycle->Timer1Timer();
        } catch (const std::exception& error) {
            m_events->addLog(error.what());
        }
        QMetaObject::invokeMethod(this, &TfrmServer::endTick, Qt::QueuedConnection);
    });
}

void TfrmServer::endTick()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_cycleTimer.jobEnded();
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
        if (!m_toldNoTray) {
            m_toldNoTray = true;
            addLogLine(QString::fromUtf8(kNoTrayText));
        }
        showMinimized();
        return;
    }
    if (TrayIcon == nullptr) {
        TrayIcon = new QSystemTrayIcon(windowIcon(), this);
        TrayIcon->setToolTip(QString::fromUtf8(kTrayTip));
        connect(TrayIcon, &QSystemTrayIcon::activated, this, &TfrmServer::TrayIconActivated);
    }
    TrayIcon->show();
    hide();
    m_inTray = true;
}

void TfrmServer::TrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a double-click of the left button brings the window back.
    if (reason == QSystemTrayIcon::DoubleClick) {
        restoreFromTray();
    }
}

void TfrmServer::restoreFromTray()
{
    if (TrayIcon != nullptr) {
        TrayIcon->hide();
    }
    m_inTray = false;
    showNormal();
    raise();
    activateWindow();
}

void TfrmServer::Setup1Click()
{
    const common::IniFile ini(common::FilehopIniPath(m_startup.programFolder));
    filehop::Setup1Click(m_cycleTimer, ini, common::DataLibrary, [this] {
        if (m_hooks.setupDialog) {
            return m_hooks.setupDialog(this);
        }
        m_prompts.showMessage("The transfer settings are kept in " +
                              common::FilehopIniPath(m_startup.programFolder).string() +
                              " (section \"Transfer\"); the jobs in Tlgxfer.dat (filehop-cli jobs).");
        return false;
    });
}

void TfrmServer::TransferSettings1Click()
{
    // As the setup dialog: the cycle waits while it is open, and the interval and the data library are
    // read again after OK.
    const common::IniFile ini(common::FilehopIniPath(m_startup.programFolder));
    filehop::Setup1Click(m_cycleTimer, ini, common::DataLibrary, [this] {
        if (m_hooks.transferSettingsDialog) {
            return m_hooks.transferSettingsDialog(this);
        }
        TfrmTransferSettings dialog(m_startup.programFolder, nullptr, m_prompts, this);
        return dialog.exec() == QDialog::Accepted;
    });
}

void TfrmServer::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    emit closed();
}

void TfrmServer::Exit1Click()
{
    close();
}

void TfrmServer::ServerHelp1Click()
{
    const common::IniFile ini(common::FilehopIniPath(m_startup.programFolder));
    const QUrl address(QString::fromStdString(helpPageAddress(ini)));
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

} // namespace filehop
