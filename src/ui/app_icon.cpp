/*
 * Draws the application icon with QPainter on a 32-unit grid that is scaled to any pixel size;
 * ApplicationIcon bundles six drawn sizes into one QIcon, and ApplicationIconImage returns a
 * single size as an image.
 */
#include "ui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvek {
namespace {

QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap's contents are undefined, so it is cleared to transparent first and the
    // corners outside the rounded body stay clear.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit becomes size/32 pixels: size 16 gives 0.5 and size 128 gives 4, so the same
    // coordinates fill any square.
    const qreal s = size / 32.0;
    p.scale(s, s);

    // Terminal body.
    QLinearGradient body(0, 0, 0, 32);
    body.setColorAt(0, QColor(0x1f, 0x6f, 0xb5));
    body.setColorAt(1, QColor(0x0b, 0x3d, 0x6e));
    p.setPen(QPen(QColor(0x08, 0x2a, 0x4c), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6.5, 2.5, 19, 27), 4, 4);

    // Screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xff, 0xf0));
    p.drawRoundedRect(QRectF(9, 5, 14, 11), 1.5, 1.5);

    // A tick on the screen: the platform's answer was a success.
    QPainterPath tick;
    tick.moveTo(11.5, 10.5);
    tick.lineTo(14.5, 13.5);
    tick.lineTo(20.5, 7.5);
    p.setPen(QPen(QColor(0x00, 0x66, 0x99), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);

    // Keys.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xdd, 0xe8, 0xf3));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) p.drawRoundedRect(QRectF(10 + col * 4.5, 18.5 + row * 3.3, 3, 2.2), 0.6, 0.6);
    }

    // Signal arcs: the request on its way.
    p.setPen(QPen(QColor(0xff, 0x00, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree; parts of both arcs fall outside the 32-unit square and
    // are clipped.
    p.drawArc(QRectF(21, -1, 10, 10), 0 * 16, 90 * 16);
    p.drawArc(QRectF(18, -4, 16, 16), 10 * 16, 70 * 16);
    return pixmap;
}

}  // namespace

QImage ApplicationIconImage(int size) { return Draw(size).toImage(); }

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
    return icon;
}

}  // namespace orvek
