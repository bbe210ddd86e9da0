#include "common/ui/messageboxprompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace common {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window a box stands over: the active one or, while the program has no focus, the visible window
// the operator sees.
QWidget* ownerWindow()
{
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !widget->windowTitle().isEmpty()) {
            return widget;
        }
    }
    return nullptr;
}

// The operator sees which window speaks: the box carries that window's title.
QString titleOf(const QWidget* window)
{
    if (window != nullptr && !window->windowTitle().isEmpty()) {
        return window->windowTitle();
    }
    return QApplication::applicationName();
}

} // namespace

void MessageBoxPrompts::showMessage(std::string_view text)
{
    // Messages tell why a command was refused or what it left undone.
    QWidget* window = ownerWindow();
    QMessageBox::warning(window, titleOf(window), toQString(text));
}

void MessageBoxPrompts::showError(std::string_view text)
{
    QWidget* window = ownerWindow();
    QMessageBox::critical(window, titleOf(window), toQString(text));
}

void MessageBoxPrompts::showFailure(std::string_view cause, std::string_view details)
{
    QWidget* window = ownerWindow();
    QMessageBox box(QMessageBox::Critical, titleOf(window), toQString(cause), QMessageBox::Ok, window);
    box.setDetailedText(toQString(details));
    box.exec();
}

bool MessageBoxPrompts::confirm(std::string_view question)
{
    QWidget* window = ownerWindow();
    return QMessageBox::question(window, titleOf(window), toQString(question), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace common
