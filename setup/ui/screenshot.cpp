// Saves pictures of the shared dialogs as a program shows them on a program folder: the setup
// dialog (Mixorder's variant, on the folder's "Mixorder.INI" and configured systems), the about box
// of the folder's mixorder, and the product logo. Keeps the pictures in the documentation true.
#include "common/core/prompts.h"
#include "common/ui/picturerun.h"
#include "common/ui/productlogo.h"
#include "host/hostfactory.h"
#include "setup/ui/shareddialogs.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <filesystem>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: shared-dialogs-screenshot PROGRAM_FOLDER OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path out = argv[2];
    common::ScriptedPrompts prompts;
    return common::runPictureProgram(prompts, [&] {
        int result = 1;
        const auto programs = host::createHostPrograms(folder);
        setup::SharedDialogs dialogs(setup::mixorderSetupVariant(), folder, *programs, prompts, nullptr,
                                     folder / "mixorder");
        const auto save = [&](QWidget& widget, const char* name) {
            return widget.grab().save(QString::fromStdString((out / name).string()));
        };
        dialogs.setupForm().show();
        QTimer::singleShot(500, &application, [&] {
            bool saved = save(dialogs.setupForm(), "setup-dialog.png");
            dialogs.setupForm().hide();
            dialogs.aboutBox().show();
            QTimer::singleShot(300, &application, [&, saved]() mutable {
                saved = save(dialogs.aboutBox(), "about-box.png") && saved;
                saved =
                    common::productLogo().save(QString::fromStdString((out / "tillgrove-logo.png").string())) && saved;
                result = saved ? 0 : 1;
                QApplication::quit();
            });
        });
        QApplication::exec();
        return result;
    });
}
