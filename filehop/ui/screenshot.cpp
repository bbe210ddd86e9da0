// Starts the main window on a program folder and saves a picture of it after the first tick, for the
// documentation: filehop-screenshot PROGRAM_FOLDER OUT.png
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "filehop/core/startup.h"
#include "filehop/ui/tfrmserver.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: filehop-screenshot PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts prompts;
    int result = 1;
    try {
        filehop::SystemClock clock;
        filehop::TfrmServer window(filehop::startFilehop(argv[1], filehop::startupUserName()), prompts, clock);
        window.show();
        QObject::connect(&window, &filehop::TfrmServer::tickFinished, &application, [&] {
            QTimer::singleShot(200, &application, [&] {
                result = window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
                QApplication::quit();
            });
        });
        QTimer::singleShot(30'000, &application, [] { QApplication::quit(); });
        QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return result;
}
