// Saves a picture of the transfer settings dialog on a program folder's "FILEHOP.INI", for the
// documentation: transfer-settings-screenshot PROGRAM_FOLDER OUT.png
#include "common/core/prompts.h"
#include "filehop/ui/tfrmtransfersettings.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: transfer-settings-screenshot PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::ScriptedPrompts prompts;
    int result = 1;
    try {
        // No secret store: the picture does not depend on the desktop it is taken on.
        filehop::TfrmTransferSettings dialog(argv[1], nullptr, prompts);
        dialog.show();
        QTimer::singleShot(300, &application, [&] {
            result = dialog.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
            QApplication::quit();
        });
        QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return result;
}
