#pragma once

#include "common/core/prompts.h"
#include "filehop/core/cycletimer.h"
#include "filehop/core/moment.h"
#include "filehop/core/startup.h"
#include "filehop/core/transfercycle.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <atomic>
#include <functional>
#include <memory>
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

// The main window of the transfer client: the log, the status bar, the time of the last tick, the
// "&Minimize" button that sends the program to the notification area, and the menu commands. Each
// tick of the cycle timer runs on a worker thread, so the window stays responsive during transfers;
// the worker reports through queued calls, and the cycle timer stays stopped until the tick ends.
class TfrmServer final : public QMainWindow
{
    Q_OBJECT

public:
    // The pieces that other windows or the desktop provide; tests replace them.
    struct Hooks
    {
        // The setup dialog; true when it closed with OK.
        std::function<bool(QWidget* owner)> setupDialog;
        // The about box.
        std::function<void(QWidget* owner)> aboutBox;
        // Opens a web page in the desktop's browser.
        std::function<void(const QUrl& address)> openUrl;
        // Whether the desktop has a notification area.
        std::function<bool()> trayAvailable;
        // The transfer settings dialog (File > "&Transfer Settings..."); true when it closed with OK.
        std::function<bool(QWidget* owner)> transferSettingsDialog;
    };

    TfrmServer(FilehopStartup startup, common::Prompts& prompts, const Clock& clock, Hooks hooks = {},
               QWidget* parent = nullptr);
    ~TfrmServer() override;

    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BtnMin = nullptr;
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

    void BtnMinClick();
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void Timer1Timer();
    void Timer2Timer();
    void Setup1Click();
    void TransferSettings1Click();
    void Exit1Click();
    void ServerHelp1Click();
    void About1Click();

    CycleTimer& cycleTimer() noexcept { return m_cycleTimer; }
    TransferCycle& cycle() noexcept { return *m_cycle; }
    // A tick of the cycle is running on the worker thread.
    bool tickRunning() const noexcept { return m_worker.joinable(); }
    bool inTray() const noexcept { return m_inTray; }
    QString statusText() const;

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
    void addLogLine(const QString& line);
    void restoreFromTray();

    FilehopStartup m_startup;
    common::Prompts& m_prompts;
    const Clock& m_clock;
    Hooks m_hooks;
    CycleTimer m_cycleTimer;
    std::unique_ptr<WindowEvents> m_events;
    std::unique_ptr<TransferCycle> m_cycle;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
    bool m_inTray = false;
    bool m_toldNoTray = false;
};

} // namespace filehop
