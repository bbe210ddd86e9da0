/*
 * Sees the events of other widgets before they do and turns some of them into button clicks or
 * calls on the form. A matching double click or key press ends here with true, so the grid does
 * not get it, even when the button is disabled and nothing is clicked. Everything else, including
 * the resize, hide and focus events acted on here, goes on to QMainWindow::eventFilter.
 */
#include "mixorder/ui/trepetef1.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace mixorder {

// Keys and mouse clicks on the grids that stand for a button, the focus leaving the location and the
// batch size, and the height of the list "Orders to Export".
bool TRepeteF1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && StringGrid1 != nullptr && watched == StringGrid1->viewport()) {
        // Only rows that fit whole count: a viewport 200 high with sections of 24 gives 8. The
        // lower bound of 1 keeps a section size of zero from dividing by zero.
        m_selection.setVisibleRowCount(StringGrid1->viewport()->height() /
                                       std::max(1, StringGrid1->verticalHeader()->defaultSectionSize()));
    }
    if (event->type() == QEvent::MouseButtonDblClick && DBGrid1 != nullptr && watched == DBGrid1->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && DBGrid1->indexAt(mouse->position().toPoint()).isValid()) {
            if (btSelCur->isEnabled()) {
                btSelCur->click();
            }
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == DBGrid1 || watched == StringGrid1)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool control = key->modifiers() == Qt::ControlModifier;
        // Enter on the numeric keypad carries KeypadModifier, which must be masked out or that key
        // would not count as plain.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const auto click = [](QAbstractButton* button) {
            if (button->isEnabled()) {
                button->click();
            }
            return true;
        };
        if (watched == DBGrid1 && plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            return click(btSelCur);
        }
        if (watched == StringGrid1 && plain && key->key() == Qt::Key_Delete) {
            return click(btRmvCur);
        }
        if (watched == StringGrid1 && control && key->key() == Qt::Key_Up) {
            return click(btMoveUp);
        }
        if (watched == StringGrid1 && control && key->key() == Qt::Key_Down) {
            return click(btMoveDown);
        }
    }
    if (event->type() == QEvent::Hide && watched == m_formulasWindow) {
        Formulas1->setChecked(false);
    }
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup, such as a drop-down list or a context menu, takes the focus only for a while,
        // so the entry is not finished yet.
        if (watched == ComboBox1 && reason != Qt::PopupFocusReason) {
            ComboBox1Change();
        } else if (watched == MaskEdit1 && reason != Qt::PopupFocusReason) {
            MaskEdit1Exit();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace mixorder
