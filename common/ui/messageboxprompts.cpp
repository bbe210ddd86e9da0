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

void MessageBoxPrompts::showFailure(std::string_view cause, std::string_view details)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), toQString(cause), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setDetailedText(toQString(details));
    box.exec();
}

bool MessageBoxPrompts::confirm(std::string_view question)
{
    return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(), toQString(question),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace common
