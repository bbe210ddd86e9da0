/*
 * Paints the logo in fixed 265 by 105 coordinates and lets the painter scale them to the requested
 * size. Shapes go from back to front, and each pen or brush stays in force until the next one is
 * set, so the order of the calls matters.
 */
#include "common/ui/productlogo.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace common {

QPixmap productLogo(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new QPixmap has undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 530 x 210 both factors are 2; other proportions stretch the drawing.
    painter.scale(width / 265.0, height / 105.0);

    // A mixer drum on its stand, with a feed stream falling in.
    const QColor green(0x2E, 0x6B, 0x3A);
    const QColor wheat(0xE0, 0xB0, 0x4A);
    QLinearGradient drum(QPointF(10, 20), QPointF(10, 80));
    drum.setColorAt(0, green.lighter(140));
    drum.setColorAt(1, green.darker(120));
    painter.setPen(QPen(green.darker(160), 2));
    painter.setBrush(drum);
    painter.drawRoundedRect(QRectF(12, 30, 70, 46), 18, 18);
    painter.setBrush(green.darker(150));
    painter.drawRect(QRectF(24, 76, 6, 16));
    painter.drawRect(QRectF(64, 76, 6, 16));
    painter.drawRect(QRectF(16, 90, 62, 5));
    painter.setPen(QPen(wheat, 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // The three lines stand at x = 34, 46 and 58 and end at 26, just above the drum's top edge
        // at 30.
        painter.drawLine(QPointF(34 + 12 * i, 8), QPointF(34 + 12 * i, 26));
    }
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    QPainterPath blade;
    blade.moveTo(26, 53);
    blade.cubicTo(38, 38, 56, 68, 68, 53);
    // Without this the dark green brush of the stand would fill the curve.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(blade);

    // The name.
    QFont name(QStringLiteral("Sans Serif"));
    // A pixel size follows the painter's scale like the shapes do.
    name.setPixelSize(30);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(green.darker(130));
    painter.drawText(QRectF(92, 14, 170, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tillgrove"));
    QFont line(QStringLiteral("Sans Serif"));
    line.setPixelSize(13);
    painter.setFont(line);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(QRectF(94, 54, 170, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Feed Mixer Interface"));
    painter.setPen(QPen(wheat, 3));
    painter.drawLine(QPointF(94, 80), QPointF(250, 80));
    return pixmap;
}

} // namespace common
