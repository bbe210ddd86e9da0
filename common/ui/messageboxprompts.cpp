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

} // namespace

void MessageBoxPrompts::showMessage(std::string_view text)
{
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), toQString(text));
}

void MessageBoxPrompts::showError(std::string_view text)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), toQString(text));
}

bool MessageBoxPrompts::confirm(std::string_view question)
{
    return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(), toQString(question),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace common
