#pragma once

#include "common/core/prompts.h"
#include "mixorder/core/mixordersession.h"

#include <QMainWindow>
#include <QSize>

#include <array>
#include <functional>

class QAction;

namespace setup {
class SharedDialogs;
}
class QCheckBox;
class QComboBox;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolButton;

namespace mixorder {

class DataSetModel;
class FormulaListModel;
class SelectionListModel;

// The main window "Tillgrove Feed Mixer Interface": the open orders of one mix location with their
// lines, the list of orders to export and the commands around them. The rules live in
// the session (OpenOrdersView, SelectionList, ExportRun, MixorderState); the window shows their state
// and forwards its events.
class TRepeteF1 final : public QMainWindow, private SessionObserver
{
    Q_OBJECT

public:
    // The area between the menu bar and the status bar at design size, where the window opens when
    // it has no remembered place.
    static constexpr QSize kDesignClient{1014, 514};

    // Shows the session, which has run the creation steps (settings read, date at yesterday).
    explicit TRepeteF1(MixorderSession& session, QWidget* parent = nullptr);
    // Writes the batch size back to the settings.
    ~TRepeteF1() override;

    MixorderSession& session() noexcept { return m_session; }
    OpenOrdersView& view() noexcept { return m_view; }
    SelectionList& selection() noexcept { return m_selection; }
    // The status bar as the line that newconnect writes its progress into.
    HostConnection::StatusLine statusLine();
    QString statusText() const;

    // Handlers, as the controls' events call them.
    void FormShow();
    void ComboBox1Change();
    void DateTimePicker1Change();
    void CheckBox1Click();
    void MaskEdit1Change();
    void MaskEdit1Exit();
    void btRemoveClick();
    void btRefreshClick();
    void Remove1Click();
    void btSelAllClick();
    void btSelCurClick();
    void btRmvCurClick();
    void btRmvAllClick();
    void btMoveUpClick();
    void btMoveDownClick();
    void btExportClick();
    void BitBtn2Click();
    void Exit1Click();
    void Setup1Click();
    void ClearAppendData1Click();
    void ExportHistory1Click();
    void About1Click();

    // The setup dialog and the about box, which the program builds once; nothing: the commands do nothing.
    void setSharedDialogs(setup::SharedDialogs* dialogs) noexcept { m_dialogs = dialogs; }
    void CheckForUpdates1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenus();
    void connectEvents();
    void arrangeControls();
    void alignPanes();
    void restorePlacement();
    void savePlacement();
    void mirror();
    void syncCurrentRows();
    void updateOrderTitles();
    void prepareSelectionList();
    void mirrorSelection();
    void selectionGridChanged();
    void run(const std::function<void()>& command);

    // What the session tells the window.
    void sessionChanged() override;
    void currentRecordChanged() override;
    void statusText(const std::string& text) override;
    void copiesReopened() override;
    void formulaListChanged(int emptyRows) override;

    // The controls under their system names: support staff, scripts and tests find each by its
    // objectName().
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label5 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* btRemove = nullptr;
    QWidget* DBNavigator1 = nullptr;
    std::array<QToolButton*, 4> navigatorButtons{}; // first, prior, next, last
    QPushButton* btRefresh = nullptr;
    QTableView* DBGrid1 = nullptr;
    QToolButton* btSelAll = nullptr;
    QToolButton* btSelCur = nullptr;
    QToolButton* btRmvCur = nullptr;
    QToolButton* btRmvAll = nullptr;
    QLabel* Label4 = nullptr;
    QTableView* StringGrid1 = nullptr;
    QLabel* Label6 = nullptr;
    QTableView* DBGrid2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Remove1 = nullptr;
    QToolButton* btMoveUp = nullptr;
    QToolButton* btMoveDown = nullptr;
    QPushButton* btExport = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTableView* DBGrid3 = nullptr;     // ration headers, hidden
    QTableView* StringGrid2 = nullptr; // the formula list, hidden

    QMenu* File1 = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* Export1 = nullptr;
    QAction* Setup1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ClearAppendData1 = nullptr;
    QAction* ExportHistory1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* Formulas1 = nullptr;
    QDialog* m_formulasWindow = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QAction* CheckForUpdates1 = nullptr;

    setup::SharedDialogs* m_dialogs = nullptr;
    MixorderSession& m_session;
    HostConnection& m_connection;
    MixorderState& m_state;
    common::Prompts& m_prompts;
    OpenOrdersView& m_view;
    SelectionList& m_selection;
    // The open orders and the list above, the line items and the list's buttons below; the two rows
    // split their width alike, so that the list's buttons stay under the list.
    QSplitter* m_rows = nullptr;
    QSplitter* m_upperColumns = nullptr;
    QSplitter* m_lowerColumns = nullptr;
    QLabel* m_statusText = nullptr;
    DataSetModel* m_ordersModel = nullptr;
    DataSetModel* m_linesModel = nullptr;
    DataSetModel* m_rationModel = nullptr;
    SelectionListModel* m_selectionModel = nullptr;
    FormulaListModel* m_formulaModel = nullptr;
    bool m_mirroring = false;
    int m_commandDepth = 0; // commands running; the window is mirrored when the outermost ends
};

} // namespace mixorder
