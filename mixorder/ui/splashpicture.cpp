// Saves the product logo, as the about box draws it, as the splash window's picture:
// mixorder-splashpicture OUT.bmp
#include "common/ui/productlogo.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Runs in the build, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: mixorder-splashpicture OUT.bmp\n", stderr);
        return 2;
    }
    // The about box's proportions at the height of the splash window's picture.
    if (!common::productLogo(204, 81).save(QString::fromLocal8Bit(argv[1]), "BMP")) {
        std::fprintf(stderr, "Could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
