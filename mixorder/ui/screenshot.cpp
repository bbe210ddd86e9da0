// Starts the program on a program folder, as an operator would, and saves a picture of its main
// window. Used to keep the picture in the documentation true to the program.
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "mixorder/ui/mixorderprogram.h"

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mixorder-screenshot PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts prompts;
    int result = 1;
    try {
        mixorder::MixorderProgram program(argv[1], prompts, mixorder::systemClock());
        if (program.start()) {
            mixorder::TRepeteF1* window = program.mainWindow();
            window->DBGrid1->setFocus();
            QTimer::singleShot(500, &application, [&] {
                result = window->grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
                QApplication::quit();
            });
            QApplication::exec();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    for (const auto& text : prompts.texts()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    return result;
}
