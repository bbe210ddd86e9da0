// Starts the program on a program folder, as an operator would, and saves a picture of its main
// window. Used to keep the picture in the documentation true to the program.
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "common/ui/picturerun.h"
#include "mixorder/ui/mixorderprogram.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // --export N: the first N orders of the view are listed and exported before the picture is taken,
    // so that it shows what the status bar says after a run. It changes the host in the folder.
    int exportCount = 0;
    if (argc == 5 && std::strcmp(argv[1], "--export") == 0) {
        exportCount = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3 || exportCount < 0) {
        std::fprintf(stderr, "usage: mixorder-screenshot [--export N] PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts prompts;
    return common::runPictureProgram(prompts, [&] {
        int result = 1;
        mixorder::MixorderProgram program(argv[1], prompts, mixorder::systemClock());
        if (program.start()) {
            mixorder::TRepeteF1* window = program.mainWindow();
            // The controls as an operator's script finds them, by their names.
            auto* orders = window->findChild<QTableView*>(QStringLiteral("DBGrid1"));
            auto* selectCurrent = window->findChild<QToolButton*>(QStringLiteral("btSelCur"));
            if (exportCount > 0) {
                for (int i = 0; i < exportCount && selectCurrent->isEnabled(); ++i) {
                    orders->setCurrentIndex(orders->model()->index(0, 0));
                    selectCurrent->click();
                }
                window->findChild<QPushButton*>(QStringLiteral("btExport"))->click();
            }
            orders->setFocus();
            QTimer::singleShot(500, &application, [&] {
                result = window->grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
                QApplication::quit();
            });
            QApplication::exec();
        }
        return result;
    });
}
