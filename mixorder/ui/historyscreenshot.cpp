// Starts the program on a program folder, exports the first three orders of the view, then two more
// into the same file, removes one order with Remove, and saves a picture of File > "Export History..."
// with the first run selected (its file changed since by the second run). It changes the host in the
// folder. Used to keep the picture in the documentation true to the program.
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "common/ui/picturerun.h"
#include "mixorder/ui/exporthistorydialog.h"
#include "mixorder/ui/mixorderprogram.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: mixorder-history-screenshot PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts prompts;
    return common::runPictureProgram(prompts, [&] {
        int result = 1;
        mixorder::MixorderProgram program(argv[1], prompts, mixorder::systemClock());
        if (program.start()) {
            mixorder::TRepeteF1* window = program.mainWindow();
            exportFirstOrders(window, 3);
            exportFirstOrders(window, 2);
            auto* orders = window->findChild<QTableView*>(QStringLiteral("DBGrid1"));
            orders->setCurrentIndex(orders->model()->index(0, 0));
            window->findChild<QPushButton*>(QStringLiteral("btRemove"))->click();
            // As the menu opens it, but shown without a modal loop of its own.
            mixorder::ExportHistoryDialog dialog(window->session().history().file(), window);
            auto* runs = dialog.findChild<QTableWidget*>(QStringLiteral("runs"));
            runs->setCurrentCell(runs->rowCount() - 1, 0);
            dialog.show();
            QTimer::singleShot(500, &application, [&] {
                result = dialog.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
                QApplication::quit();
            });
            QApplication::exec();
        }
        return result;
    });
}
