// Starts the program on a program folder, as an operator would, and saves a picture of its main
// window. Used to keep the picture in the documentation true to the program.
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "common/ui/messageboxprompts.h"
#include "common/ui/picturerun.h"
#include "mixorder/ui/mixorderprogram.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The prompts of a picture run: every text is kept for the report at the end; a failure box is also
// shown as the program shows it and, when `picture` is set, saved there while it stands.
class PicturePrompts final : public common::Prompts
{
public:
    PicturePrompts(common::ScriptedPrompts& texts, QString picture) : m_texts(texts), m_picture(std::move(picture)) {}

    void showMessage(std::string_view text) override { m_texts.showMessage(text); }
    void showError(std::string_view text) override { m_texts.showError(text); }
    bool confirm(std::string_view question) override { return m_texts.confirm(question); }
    void showFailure(std::string_view cause, std::string_view details) override
    {
        m_texts.showFailure(cause, details);
        if (m_picture.isEmpty()) {
            return;
        }
        QTimer::singleShot(300, [this] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                saved = box->grab().save(m_picture);
                box->close();
            }
        });
        common::MessageBoxPrompts().showFailure(cause, details);
    }

    bool saved = false;

private:
    common::ScriptedPrompts& m_texts;
    QString m_picture;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // --export N: the first N orders of the view are listed and exported before the picture is taken,
    // so that it shows what the status bar says after a run. It changes the host in the folder.
    // --size WxH: the window's size in the picture; without it the window keeps the size it opens at.
    // --failure FILE: a failure box that the start shows (a wrong data library...) is saved to FILE,
    // with its details closed as the operator first sees it.
    int exportCount = 0;
    QSize size;
    QString failurePicture;
    bool usable = true;
    while (argc >= 3 && std::strncmp(argv[1], "--", 2) == 0) {
        if (std::strcmp(argv[1], "--export") == 0) {
            exportCount = std::atoi(argv[2]);
            usable = usable && exportCount >= 0;
        } else if (std::strcmp(argv[1], "--size") == 0) {
            int width = 0;
            int height = 0;
            char end = 0;
            usable = usable && std::sscanf(argv[2], "%dx%d%c", &width, &height, &end) == 2 && width > 0 && height > 0;
            size = QSize(width, height);
        } else if (std::strcmp(argv[1], "--failure") == 0) {
            failurePicture = QString::fromLocal8Bit(argv[2]);
        } else {
            usable = false;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 3 || !usable) {
        std::fprintf(stderr,
                     "usage: mixorder-screenshot [--export N] [--size WxH] [--failure FILE] PROGRAM_FOLDER OUT.png\n");
        return 2;
    }
    common::setRegionalFromSystemLocale();
    common::ScriptedPrompts texts;
    PicturePrompts prompts(texts, failurePicture);
    return common::runPictureProgram(texts, [&] {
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
            if (size.isValid()) {
                window->showNormal();
                window->resize(size);
            }
            orders->setFocus();
            QTimer::singleShot(500, &application, [&] {
                const bool failureSaved = failurePicture.isEmpty() || prompts.saved;
                result = window->grab().save(QString::fromLocal8Bit(argv[2])) && failureSaved ? 0 : 1;
                // Hidden, the window is not closed by the end of the program, so it does not remember
                // the picture's size in the folder.
                window->hide();
                QApplication::quit();
            });
            QApplication::exec();
        }
        return result;
    });
}
