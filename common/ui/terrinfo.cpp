/*
 * Shows an error's details in a modal window whose content is copied from an ErrorInfoState.
 * showModal first mirrors the state into the labels and the message list, then blocks until the
 * window is closed. The dialog can be shown again: labels are overwritten, while messages are only
 * added.
 */
#include "common/ui/terrinfo.h"

#include "common/ui/objectnames.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

namespace common {

namespace {

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

TerrInfo::TerrInfo(QWidget* parent)
    : QDialog(parent), errNumber(new QLabel(QStringLiteral("Error Help Context:"), this)),
      errDesc(new QLabel(QStringLiteral("Error description:"), this)),
      caRC(new QLabel(QStringLiteral("Client Access return code:"), this)),
      Label1(new QLabel(QStringLiteral("Client Access Messages:"), this)), caMessages(new QListWidget(this)),
      okBtn(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("errInfo"));
    setObjectNames({{errNumber, "errNumber"},
                    {errDesc, "errDesc"},
                    {caRC, "caRC"},
                    {Label1, "Label1"},
                    {caMessages, "caMessages"},
                    {okBtn, "okBtn"}});
    setWindowTitle(QStringLiteral("Error Information"));
    resize(491, 302);
    // Fixed sizes: the labels do not grow with their text.
    errNumber->setGeometry(8, 8, 326, 26);
    errDesc->setGeometry(8, 38, 473, 24);
    caRC->setGeometry(8, 66, 331, 16);
    Label1->setGeometry(8, 90, 200, 16);
    caMessages->setGeometry(8, 110, 467, 106);
    okBtn->setGeometry(208, 232, 75, 25);
    okBtn->setDefault(true);
    connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Centres the window on the primary screen's free area; without a screen it stays where Qt
    // puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TerrInfo::resetCursor()
{
    // Override cursors form a stack and each restore removes one, so the loop runs until none is
    // left and the normal cursor is back.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void TerrInfo::mirror(const ErrorInfoState& state)
{
    errNumber->setText(text(state.errNumber));
    errDesc->setText(text(state.errDesc));
    caRC->setText(text(state.caRC));
    // The list only grows: add the messages it does not show yet.
    for (auto i = static_cast<std::size_t>(caMessages->count()); i < state.caMessages.size(); ++i) {
        caMessages->addItem(text(state.caMessages[i]));
    }
}

void TerrInfo::showModal(const ErrorInfoState& state)
{
    // Must come before exec, which does not return until the dialog is closed.
    mirror(state);
    exec();
}

} // namespace common
