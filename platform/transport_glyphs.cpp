/*
 * Draws the three transport glyphs with a painter and renders them into icons. TransportIcon picks
 * the glyph's colour and paints it into a transparent pixmap, inset by one pixel.
 */
#include "platform/transport_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace trimora {

QColor TransportColour(TransportGlyph glyph) {
    switch (glyph) {
    case TransportGlyph::Play:
        return QColor(0, 128, 0);
    case TransportGlyph::Pause:
        return QColor(0, 0, 160);
    case TransportGlyph::Stop:
        break;
    }
    return QColor(160, 20, 20);
}

void PaintTransportGlyph(QPainter& painter, TransportGlyph glyph, const QRectF& box,
                         const QColor& colour) {
    // Save and restore leave the caller's pen, brush and antialiasing as they were once the glyph
    // is drawn.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // All measures scale from the width, so the box is taken as square; a box 10 wide gives pause
    // bars 3 wide at x offsets 1 and 6.
    const double s = box.width();
    switch (glyph) {
    case TransportGlyph::Play: {
        QPainterPath triangle;
        triangle.moveTo(box.left() + s * 0.1, box.top());
        triangle.lineTo(box.left() + s * 0.95, box.top() + s / 2);
        triangle.lineTo(box.left() + s * 0.1, box.bottom());
        triangle.closeSubpath();
        painter.drawPath(triangle);
        break;
    }
    case TransportGlyph::Pause:
        painter.drawRect(QRectF(box.left() + s * 0.1, box.top(), s * 0.3, s));
        painter.drawRect(QRectF(box.left() + s * 0.6, box.top(), s * 0.3, s));
        break;
    case TransportGlyph::Stop:
        painter.drawRect(QRectF(box.left() + s * 0.1, box.top() + s * 0.1, s * 0.8, s * 0.8));
        break;
    }
    painter.restore();
}

QIcon TransportIcon(TransportGlyph glyph, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // A 12-pixel icon paints into a 10-pixel box at (1,1), which leaves the one-pixel margin.
    PaintTransportGlyph(painter, glyph, QRectF(1, 1, size - 2, size - 2), TransportColour(glyph));
    painter.end();
    return QIcon(pixmap);
}

} // namespace trimora
