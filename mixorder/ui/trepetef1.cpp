/*
 * Turns the main window's events into commands of the session and shows what came of them. A
 * handler typically hands the control's value to the view, runs the command through run() and then
 * calls mirror(). run() raises the command depth, and as long as it is above zero sessionChanged()
 * holds back, so a new handler has to call mirror() itself once run() has returned. In the other
 * direction the session reports through the observer methods, from the constructor until the
 * destructor withdraws the window.
 */
#include "mixorder/ui/trepetef1.h"

#include "setup/ui/shareddialogs.h"

#include "mixorder/core/updatecheck.h"
#include "mixorder/ui/datasetmodel.h"
#include "mixorder/ui/exporthistorydialog.h"
#include "mixorder/ui/formulalistmodel.h"
#include "mixorder/ui/gridcolumns.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableView>

#include <exception>
#include <optional>

namespace mixorder {

namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An invalid QDate gives 0 for year, month and day.
common::Date fromQDate(const QDate& date)
{
    return common::Date{date.year(), date.month(), date.day()};
}

} // namespace

TRepeteF1::TRepeteF1(MixorderSession& session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_connection(session.connection()), m_state(session.state()),
      m_prompts(session.prompts()), m_view(session.view()), m_selection(session.selection())
{
    setObjectName(QStringLiteral("RepeteF1"));
    setWindowTitle(QStringLiteral("Tillgrove Feed Mixer Interface"));
    createControls();
    createMenus();
    // Comes after createControls(), because the observer methods use the labels, grids and models
    // made there.
    m_session.setObserver(this);

    connectEvents();
    mirror();
    restorePlacement();
}

TRepeteF1::~TRepeteF1()
{
    // Withdrawn first, so that the session no longer calls into a window that is being taken
    // apart.
    m_session.setObserver(nullptr);
    // The grid goes before the list it shows, so that nothing it does while it is destroyed reaches
    // the list afterwards.
    delete StringGrid1;
    StringGrid1 = nullptr;
    // An exception that leaves a destructor ends the program, so a failed write is shown instead.
    try {
        m_state.writeOnDestroy();
    } catch (const std::exception& error) {
        m_prompts.showError(error.what());
    }
}

// While a command runs, the copies may change once per order; the window shows the outcome once,
// when the command has ended.
void TRepeteF1::sessionChanged()
{
    if (m_commandDepth == 0) {
        mirror();
    }
}

void TRepeteF1::currentRecordChanged()
{
    syncCurrentRows();
}

void TRepeteF1::statusText(const std::string& text)
{
    m_statusText->setText(QString::fromStdString(text));
    // Painted at once: a command that reports its progress holds this thread, and a queued paint
    // would wait until it ends.
    m_statusText->repaint();
}

void TRepeteF1::copiesReopened()
{
    updateOrderTitles();
    applyColumnWidths(DBGrid1, *m_ordersModel);
    prepareSelectionList();
}

void TRepeteF1::formulaListChanged(int emptyRows)
{
    m_formulaModel->reload(emptyRows);
}

// Commands may nest, so the depth is a counter and not a flag. A std::exception ends here as an
// error prompt and run() returns normally; callers go on with whatever their result variables held
// before.
void TRepeteF1::run(const std::function<void()>& command)
{
    ++m_commandDepth;
    try {
        command();
    } catch (const std::exception& error) {
        // Lowered before the prompt, so that a change reported while the prompt is open is
        // mirrored again.
        --m_commandDepth;
        m_prompts.showError(error.what());
        return;
    }
    --m_commandDepth;
}

HostConnection::StatusLine TRepeteF1::statusLine()
{
    return [this](const std::string& text) { statusText(text); };
}

QString TRepeteF1::statusText() const
{
    return m_statusText->text();
}

void TRepeteF1::FormShow()
{
    run([this] { m_session.shown(); });
    mirror();
}

void TRepeteF1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not repeat the opening steps.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TRepeteF1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Read after the base class has handled the event: a refused close leaves the saved placement
    // as it was.
    if (event->isAccepted()) {
        savePlacement();
    }
}

void TRepeteF1::ComboBox1Change()
{
    m_view.setLocationIndex(ComboBox1->currentIndex());
    run([this] { m_view.viewChange(); });
    mirror();
}

void TRepeteF1::DateTimePicker1Change()
{
    m_view.setDeliveryDate(fromQDate(DateTimePicker1->date()));
    run([this] { m_view.viewChange(); });
    mirror();
}

void TRepeteF1::CheckBox1Click()
{
    m_view.setShowExported(CheckBox1->isChecked());
    run([this] { m_view.viewChange(); });
    mirror();
}

void TRepeteF1::MaskEdit1Change()
{
    m_view.batchSizeChanged(MaskEdit1->text().toStdString());
}

void TRepeteF1::MaskEdit1Exit()
{
    const QString text = QString::fromStdString(m_view.batchSizeLeft(MaskEdit1->text().toStdString()));
    // setText() moves the cursor, clears the undo history and can lead back into
    // MaskEdit1Change(), so it is called only for a text that differs.
    if (MaskEdit1->text() != text) {
        MaskEdit1->setText(text);
    }
}

void TRepeteF1::btRemoveClick()
{
    std::optional<RemovedOrder> removed;
    run([&] { removed = m_view.removeOrder(); });
    DBGrid1->viewport()->update();
    mirror();
    // Empty when nothing was removed or the command failed; the status text is then left alone.
    if (removed) {
        m_statusText->setText(qs(removedOrderStatus(*removed)));
    }
}

void TRepeteF1::btRefreshClick()
{
    run([this] { m_session.refresh(); });
    mirror();
}

void TRepeteF1::Remove1Click()
{
    run([this] { m_view.removeLine(); });
    mirror();
}

void TRepeteF1::btSelAllClick()
{
    run([this] { m_selection.selectAll(); });
    mirror();
}

void TRepeteF1::btSelCurClick()
{
    run([this] { m_selection.selectCurrent(); });
    mirror();
}

void TRepeteF1::btRmvCurClick()
{
    run([this] { m_selection.removeCurrent(); });
    mirror();
}

void TRepeteF1::btRmvAllClick()
{
    run([this] { m_selection.removeAll(); });
    mirror();
}

void TRepeteF1::btMoveUpClick()
{
    run([this] { m_selection.moveUp(); });
    mirror();
}

void TRepeteF1::btMoveDownClick()
{
    run([this] { m_selection.moveDown(); });
    mirror();
}

void TRepeteF1::btExportClick()
{
    ExportResult result;
    run([&] { result = m_session.exportOrders(); });
    // Puts the cursor where the operator has to type before exporting again.
    if (result.outcome == ExportOutcome::BatchSizeMissing) {
        MaskEdit1->setFocus(Qt::OtherFocusReason);
    }
    updateOrderTitles();
    mirror();
    if (result.outcome == ExportOutcome::Completed) {
        m_statusText->setText(qs(exportSummary(result)));
    }
}

void TRepeteF1::BitBtn2Click()
{
    // run() catches a failure of the command, so the window is closed even then.
    run([this] { m_session.closeCommand(); });
    close();
}

void TRepeteF1::Exit1Click()
{
    BitBtn2Click();
}

void TRepeteF1::ClearAppendData1Click()
{
    run([this] { m_session.clearAppendData(); });
    mirror();
}

void TRepeteF1::ExportHistory1Click()
{
    ExportHistoryDialog dialog(m_session.history().file(), this);
    dialog.exec();
}

void TRepeteF1::Setup1Click()
{
    if (m_dialogs == nullptr) {
        return;
    }
    const setup::SetupOutcome outcome = m_dialogs->setupCommand(m_session.hostSettings());
    // After Cancel too: a library chosen in the dialog was written to the settings at once.
    m_session.setHostSettings(outcome.settings);
    if (!outcome.accepted) {
        return;
    }
    // Reached only after the dialog was accepted; the dialog's answer decides whether a reconnect
    // is asked for.
    run([&] { m_session.setupConfirmed(outcome.reconnect); });
    mirror();
}

void TRepeteF1::About1Click()
{
    if (m_dialogs != nullptr) {
        m_dialogs->about();
    }
}

// Runs on this thread, so the window does not respond while the check talks to the server.
void TRepeteF1::CheckForUpdates1Click()
{
    run([this] {
        const UpdateCheckSetup setup = runningProgramUpdateCheck(m_state.SettingsFile());
        if (checkForUpdates(setup, m_prompts) == UpdateCheckOutcome::HandedOff) {
            QCoreApplication::exit(0); // the program ends once this command has returned
        }
    });
}

} // namespace mixorder
