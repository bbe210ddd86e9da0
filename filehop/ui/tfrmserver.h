#pragma once

#include "common/core/prompts.h"
#include "filehop/core/filehopsession.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QUrl;

namespace filehop {

class TfrmTransferHistory;

// The main window of the transfer client over its FilehopSession: the log, the status bar, the time of
// the last tick, the "&Minimize" button that sends the program to the notification area, the tray icon
// with its menu and its error state, and the menu commands. Each tick of the cycle timer runs on a
// worker thread, so the window stays responsive during transfers; the session's reports come through
// queued calls, and the cycle timer stays stopped until the tick ends.
class TfrmServer final : public QMainWindow
{
    Q_OBJECT

public:
    // The pieces that other windows or the desktop provide; tests replace them.
    struct Hooks
    {
        // The setup dialog; true when it closed with OK.
        std::function<bool(QWidget* owner)> setupDialog;
        // The transfer settings dialog; true when it closed with OK. Opens by itself only when no FTP
        // host is set at all; none: nothing opens.
        std::function<bool(QWidget* owner)> transferSettingsDialog;
        // The about box.
        std::function<void(QWidget* owner)> aboutBox;
        // Opens a web page in the desktop's browser.
        std::function<void(const QUrl& address)> openUrl;
        // Whether the desktop has a notification area.
        std::function<bool()> trayAvailable;
        // A notification from the tray icon (by default its balloon message).
        std::function<void(const QString& title, const QString& text)> trayMessage;
    };

    // Lines of earlier jobs the log keeps at most; the running job's lines are all kept.
    static constexpr int kKeptLogLines = 5000;

    TfrmServer(FilehopSession& session, common::Prompts& prompts, Hooks hooks = {}, QWidget* parent = nullptr);
    ~TfrmServer() override;

    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BtnMin = nullptr;
    // "Hi&story...": the transfer history (TfrmTransferHistory), beside the window.
    QPushButton* BtnHistory = nullptr;
    // In the status bar while the transfer history cannot be written.
    QLabel* LabelHistory = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Setup1 = nullptr;
    QAction* TransferSettings1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ServerHelp1 = nullptr;
    QAction* About1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    // The tray icon's menu: "Show Filehop", "Send Now", "Quit".
    QMenu* TrayMenu = nullptr;
    QAction* TrayShow = nullptr;
    QAction* TraySendNow = nullptr;
    QAction* TrayQuit = nullptr;

    void BtnMinClick();
    void BtnHistoryClick();
    // The history view while it is open.
    TfrmTransferHistory* historyView() const;
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    // "Send Now": a tick at once, unless one runs.
    void SendNowClick();
    void Timer1Timer();
    void Timer2Timer();
    void Setup1Click();
    void TransferSettings1Click();
    void Exit1Click();
    void ServerHelp1Click();
    void About1Click();

    FilehopSession& session() noexcept { return m_session; }
    CycleTimer& cycleTimer() noexcept { return m_session.timer(); }
    TransferCycle& cycle() noexcept { return m_session.cycle(); }
    // A tick of the cycle is running on the worker thread.
    bool tickRunning() const noexcept { return m_worker.joinable(); }
    bool inTray() const noexcept { return m_inTray; }
    QString statusText() const;
    // The error state as the session last reported it.
    const std::optional<TransferFault>& fault() const noexcept { return m_fault; }
    // The log's rule: a job begins (lines of earlier jobs beyond kKeptLogLines go, and a first line
    // says how many went), and a line.
    void startJobLog();
    void addLogLine(const QString& line);

signals:
    void tickFinished();
    // The window was closed (the program ends then, also while a message box of its own is open).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class WindowEvents;

    void FormCreate();
    void endTick();
    void restoreFromTray();
    void showFault(const std::optional<TransferFault>& fault);
    void notifyOutage(const TransferFault& fault);
    void openTransferSettings();
    void showTrayState();
    void showHistoryProblem(const QString& text);

    FilehopSession& m_session;
    common::Prompts& m_prompts;
    Hooks m_hooks;
    std::unique_ptr<WindowEvents> m_events;
    std::thread m_worker;
    std::optional<TransferFault> m_fault;
    QPointer<TfrmTransferHistory> m_historyView;
    int m_droppedLogLines = 0;
    bool m_inTray = false;
    bool m_toldNoTray = false;
};

} // namespace filehop
