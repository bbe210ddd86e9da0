// Starts the program on a program folder, as an operator would, and saves a picture of its main
// window. Used to keep the picture in the documentation true to the program.
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "common/ui/picturerun.h"
#include "mixorder/ui/exporthistorydialog.h"
#include "mixorder/ui/mixorderprogram.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The first `count` orders of the view listed with Select Current and exported.
void exportFirstOrders(mixorder::TRepeteF1* window, int count)
{
    auto* orders = window->findChild<QTableView*>(QStringLiteral("DBGrid1"));
    auto* selectCurrent = window->findChild<QToolButton*>(QStringLiteral("btSelCur"));
    for (int i = 0; i < count && selectCurrent->isEnabled(); ++i) {
        orders->setCurrentIndex(orders->model()->index(0, 0));
        selectCurrent->click();
    }
    window->findChild<QPushButton*>(QStringLiteral("btExport"))->click();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // --export N: the first N orders of the view are listed and exported before the picture is taken,
    // so that it shows what the status bar says after a run. It changes the host in the folder.
    // --history: two such runs (N orders, then 2) and a Remove, and the picture is the one of File >
    // "Export History..." with the first run selected, whose file the second run has changed since.
    int exportCount = 0;
    bool history = false;
    std::vector<const char*> rest;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--export") == 0 && i + 1 < argc) {
            exportCount = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--history") == 0) {
            history = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rest.size() != 2 || exportCount < 0 || (history && exportCount == 0)) {
        std::fprintf(stderr, "usage: mixorder-screenshot [--export N [--history]] PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts prompts;
    return common::runPictureProgram(prompts, [&] {
        int result = 1;
        mixorder::MixorderProgram program(rest[0], prompts, mixorder::systemClock());
        if (program.start()) {
            mixorder::TRepeteF1* window = program.mainWindow();
            // The controls as an operator's script finds them, by their names.
            auto* orders = window->findChild<QTableView*>(QStringLiteral("DBGrid1"));
            if (exportCount > 0) {
                exportFirstOrders(window, exportCount);
            }
            QWidget* pictured = window;
            std::unique_ptr<mixorder::ExportHistoryDialog> dialog;
            if (history) {
                exportFirstOrders(window, 2);
                orders->setCurrentIndex(orders->model()->index(0, 0));
                window->findChild<QPushButton*>(QStringLiteral("btRemove"))->click();
                dialog = std::make_unique<mixorder::ExportHistoryDialog>(window->session().history().file(), window);
                auto* runs = dialog->findChild<QTableWidget*>(QStringLiteral("runs"));
                runs->setCurrentCell(runs->rowCount() - 1, 0);
                dialog->show();
                pictured = dialog.get();
            }
            orders->setFocus();
            QTimer::singleShot(500, &application, [&] {
                result = pictured->grab().save(QString::fromLocal8Bit(rest[1])) ? 0 : 1;
                QApplication::quit();
            });
            QApplication::exec();
        }
        return result;
    });
}
