#pragma once

#include "common/core/prompts.h"
#include "mixorder/core/mixordersession.h"
#include "mixorder/core/windowlayout.h"

#include <QMainWindow>

#include <array>
#include <functional>

class QAction;

namespace setup {
class SharedDialogs;
}
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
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
    // The smallest client area at which every control stays usable; the resize rules apply above it.
    static constexpr Size kMinimumClient{560, 400};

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
    void FormResize();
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
    void About1Click();

    // The setup dialog and the about box, which the program builds once; nothing: the commands do nothing.
    void setSharedDialogs(setup::SharedDialogs* dialogs) noexcept { m_dialogs = dialogs; }
    void CheckForUpdates1Click();

    const MainWindowLayout& layoutRules() const noexcept { return m_layout; }
    QWidget* control(Control which) const noexcept { return m_controls[static_cast<std::size_t>(which)]; }

    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label5;
    QDateEdit* DateTimePicker1;
    QLabel* Label3;
    QLineEdit* MaskEdit1;
    QCheckBox* CheckBox1;
    QLabel* Label2;
    QPushButton* btRemove;
    QWidget* DBNavigator1;
    std::array<QToolButton*, 4> navigatorButtons{}; // first, prior, next, last
    QPushButton* btRefresh;
    QTableView* DBGrid1;
    QToolButton* btSelAll;
    QToolButton* btSelCur;
    QToolButton* btRmvCur;
    QToolButton* btRmvAll;
    QLabel* Label4;
    QTableView* StringGrid1;
    QLabel* Label6;
    QTableView* DBGrid2;
    QMenu* PopupMenu1;
    QAction* Remove1;
    QToolButton* btMoveUp;
    QToolButton* btMoveDown;
    QPushButton* btExport;
    QPushButton* BitBtn2;
    QStatusBar* StatusBar1;
    QTableView* DBGrid3;     // ration headers, hidden
    QTableView* StringGrid2; // the formula list, hidden

    QMenu* File1;
    QAction* Setup1;
    QAction* Exit1;
    QAction* ClearAppendData1;
    QMenu* Help1;
    QAction* About1;
    QAction* CheckForUpdates1;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenus();
    void connectEvents();
    void placeControls();
    void mirror();
    void syncCurrentRows();
    void updateOrderTitles();
    void applyColumnWidths(QTableView* grid, const DataSetModel& model);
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

    setup::SharedDialogs* m_dialogs = nullptr;
    MixorderSession& m_session;
    HostConnection& m_connection;
    MixorderState& m_state;
    common::Prompts& m_prompts;
    OpenOrdersView& m_view;
    SelectionList& m_selection;
    MainWindowLayout m_layout;
    std::array<QWidget*, kControlCount> m_controls{};

    QScrollArea* m_scroll = nullptr;
    QWidget* m_client = nullptr;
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
