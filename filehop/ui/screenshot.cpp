// Starts the main window on a program folder and saves a picture after the first tick, for the
// documentation:
//   filehop-screenshot PROGRAM_FOLDER OUT.png              the window
//   filehop-screenshot --tray-error PROGRAM_FOLDER OUT.png the tray icon in its error state, with its
//                                                          tooltip and notification (the folder's
//                                                          server must refuse the connection)
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "filehop/core/filehopsession.h"
#include "filehop/ui/tfrmserver.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The tray icon as a panel shows it, its tooltip below, and the notification of the outage.
QWidget* trayPicture(const QSystemTrayIcon& tray, const QString& title, const QString& notice)
{
    // The picture has no parent, so it belongs to the caller, which deletes it after the grab; the
    // labels and the panel are its children and go with it.
    auto* picture = new QWidget;
    picture->setAutoFillBackground(true);
    picture->setPalette(QPalette(QColor(0xf3, 0xf3, 0xf3)));
    auto* layout = new QVBoxLayout(picture);
    layout->setContentsMargins(12, 12, 12, 12);
    picture->setFixedWidth(480);

    auto* panel = new QFrame(picture);
    panel->setAutoFillBackground(true);
    panel->setPalette(QPalette(QColor(0x30, 0x30, 0x30)));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 4, 8, 4);
    // The stretch comes before the icon and pushes it to the right end of the panel.
    panelLayout->addStretch(1);
    auto* icon = new QLabel(panel);
    icon->setPixmap(tray.icon().pixmap(24, 24));
    panelLayout->addWidget(icon);
    layout->addWidget(panel);

    auto* tip = new QLabel(tray.toolTip(), picture);
    tip->setFrameShape(QFrame::Box);
    tip->setMargin(4);
    tip->setAutoFillBackground(true);
    tip->setPalette(QToolTip::palette());
    tip->setWordWrap(true);
    tip->setFixedWidth(420);
    layout->addWidget(tip, 0, Qt::AlignRight);

    // The texts are escaped before the line breaks become tags; the other way round the "<br>"
    // itself would show as text. "a<b", a newline and "c" become "a&lt;b<br>c". Both go into one
    // arg() call, so a "%2" inside the title is not taken for a placeholder.
    auto* note = new QLabel(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(title.toHtmlEscaped(), notice.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))),
        picture);
    note->setFrameShape(QFrame::StyledPanel);
    note->setMargin(8);
    note->setAutoFillBackground(true);
    note->setPalette(QPalette(Qt::white));
    note->setWordWrap(true);
    note->setFixedWidth(420);
    layout->addWidget(note, 0, Qt::AlignRight);
    return picture;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // With the option argc is 4 and without it 3, so the folder and the picture are read from the
    // end: argv[2] and argv[3], or argv[1] and argv[2]. Four arguments with any other first word
    // get the usage text.
    const bool trayError = argc == 4 && std::strcmp(argv[1], "--tray-error") == 0;
    if (argc != 3 && !trayError) {
        std::fprintf(stderr, "usage: filehop-screenshot [--tray-error] PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    const char* folder = argv[argc - 2];
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts prompts;
    // Stays 1 unless a picture is saved, so an exception, a tick that shows no fault and the time
    // limit below all end with a failure status.
    int result = 1;
    try {
        filehop::SystemClock clock;
        filehop::FilehopSessionOptions options;
        options.programName = "filehop-screenshot";
        options.userName = filehop::startupUserName();
        filehop::FilehopSession session(folder, clock, std::move(options));
        filehop::TfrmServer::Hooks hooks;
        // Declared before the window, so they outlive it: the message hook writes to them by
        // reference.
        QString title;
        QString notice;
        if (trayError) {
            // The icon, its tooltip and the notification are the window's own; the desktop's tray is not
            // needed to draw them.
            hooks.trayAvailable = [] { return true; };
            hooks.trayMessage = [&](const QString& t, const QString& text) {
                title = t;
                notice = text;
            };
        }
        filehop::TfrmServer window(session, prompts, std::move(hooks));
        window.show();
        QObject::connect(&window, &filehop::TfrmServer::tickFinished, &application, [&] {
            // The delay lets the event loop deliver pending paints and reports before the picture
            // is taken.
            QTimer::singleShot(200, &application, [&] {
                if (!trayError) {
                    result = window.grab().save(out) ? 0 : 1;
                } else if (window.fault() && window.TrayIcon != nullptr) {
                    QWidget* picture = trayPicture(*window.TrayIcon, title, notice);
                    // The picture is never shown, so it is given the size its layout asks for
                    // before it is drawn.
                    picture->adjustSize();
                    result = picture->grab().save(out) ? 0 : 1;
                    delete picture;
                } else {
                    std::fprintf(stderr, "the first tick did not fail: no error state to show\n");
                }
                QApplication::quit();
            });
        });
        // Minimise first, then tick: the window passes on an outage only while it is in the tray
        // and has an icon. The tick is started by hand here; the plain picture waits for the
        // window's own timer.
        if (trayError) {
            window.BtnMinClick();
            window.Timer1Timer();
        }
        // Ends the program after 30 seconds if no tick finishes.
        QTimer::singleShot(30'000, &application, [] { QApplication::quit(); });
        QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return result;
}
