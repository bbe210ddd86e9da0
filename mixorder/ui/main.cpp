/*
 * Starts the program and runs its event loop. A start-up that ends early returns 0 like a normal
 * exit; an exception that reaches this level is shown to the operator and returns 1.
 */
#include "common/core/programfolder.h"
#include "common/core/regional.h"
#include "common/ui/messageboxprompts.h"
#include "mixorder/ui/mixorderprogram.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    common::setRegionalFromSystemLocale();
    common::MessageBoxPrompts prompts;
    try {
        mixorder::MixorderProgram program(common::SettingsFolder(), prompts, mixorder::systemClock());
        if (!program.start()) {
            return 0;
        }
        return QApplication::exec();
    } catch (const std::exception& error) {
        prompts.showError(error.what());
        return 1;
    }
}
