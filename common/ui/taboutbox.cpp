/*
 * Builds a fixed-size about box and refreshes its two texts each time it is shown. The constructor
 * sets the layout and starting texts; showEvent calls FormShow, which reads the program file's
 * texts and centres the labels for their new widths.
 */
#include "common/ui/taboutbox.h"

#include "common/ui/objectnames.h"
#include "common/ui/productlogo.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace common {

// Panel1 must be initialised before the labels, which take it as their parent. The Qt parents own
// the widgets, so nothing here deletes them.
TAboutBox::TAboutBox(Prompts& prompts, std::filesystem::path programFile, QWidget* parent)
    : QDialog(parent), Panel1(new QFrame(this)), ProgramIcon(new QLabel(Panel1)),
      ProductName(new QLabel(QStringLiteral("Tillgrove Interface"), Panel1)),
      Version(new QLabel(QStringLiteral("Version 1.0"), Panel1)),
      OKButton(new QPushButton(QStringLiteral("&OK"), this)), m_prompts(prompts), m_programFile(std::move(programFile))
{
    setObjectName(QStringLiteral("AboutBox"));
    setObjectNames({{Panel1, "Panel1"},
                    {ProgramIcon, "ProgramIcon"},
                    {ProductName, "ProductName"},
                    {Version, "Version"},
                    {OKButton, "OKButton"}});
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(304, 237);
    Panel1->setGeometry(8, 8, 289, 185);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ProgramIcon->setGeometry(12, 10, 265, 105);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setAttribute(Qt::WA_TranslucentBackground);
    ProgramIcon->setPixmap(productLogo());
    QFont bold = font();
    bold.setBold(true);
    ProductName->setFont(bold);
    Version->setFont(bold);
    ProductName->move(0, 124);
    Version->move(0, 152);
    OKButton->setGeometry(114, 202, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Half the box's size is taken off the screen's centre: for 304 x 237 that is 151 and 118.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TAboutBox::FormShow()
{
    try {
        // An empty path stands for the running program. If an Error is thrown, the labels keep the
        // texts they had and are still centred below.
        const AboutTexts texts = aboutTextsFor(m_programFile.empty() ? RunningExecutablePath() : m_programFile,
                                               {ProductName->text().toStdString(), Version->text().toStdString()});
        Version->setText(QString::fromStdString(texts.version));
        ProductName->setText(QString::fromStdString(texts.productName));
    } catch (const Error& error) {
        m_prompts.showError(error.what());
    }
    for (QLabel* label : {ProductName, Version}) {
        // The size is adjusted first because centring uses the new width; the height set in the
        // constructor stays.
        label->adjustSize();
        label->move(centredLeft(Panel1->width(), label->width()), label->y());
    }
}

void TAboutBox::reject()
{
    // Escape and closing the window both arrive here, so the dialog ends as accepted either way.
    accept();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

} // namespace common
