#include "mixorder/ui/tform2.h"

#include <QLabel>
#include <QPixmap>
#include <QStatusBar>

namespace mixorder {

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Image1(new QLabel(this)), StatusBar1(new QStatusBar(this)), m_statusText(new QLabel(StatusBar1))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Connect Status"));
    setFixedSize(283, 99);
    setCursor(Qt::WaitCursor);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 288, 81);
    Image1->setAlignment(Qt::AlignCenter);

    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 99 - 19, 283, 19);
    StatusBar1->addWidget(m_statusText, 1);
}

void TForm2::loadPicture(const std::filesystem::path& file)
{
    QPixmap picture;
    if (picture.load(QString::fromStdString(file.string()))) {
        Image1->setPixmap(picture);
    }
}

void TForm2::setStatus(const std::string& text)
{
    m_statusText->setText(QString::fromStdString(text));
    // The connection blocks the event loop, so the text is painted now or not at all.
    m_statusText->repaint();
}

QString TForm2::status() const
{
    return m_statusText->text();
}

HostConnection::StatusLine TForm2::statusLine()
{
    return [this](const std::string& text) { setStatus(text); };
}

} // namespace mixorder
