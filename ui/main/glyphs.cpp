/*
 * Draws the main window's pictures at run time with QPainter onto transparent pixmaps: a 16-pixel
 * glyph for each named bitmap button and a 32-pixel window icon. Form1Glyph passes the name to
 * Draw, which chooses a drawing by exact name and returns an empty icon for any other name. The
 * play and stop shapes take their form and colour from PaintTransportGlyph and TransportColour.
 * Form1Icon shades a kept section between two cut marks and runs a waveform from Wave across it.
 */
#include "ui/main/glyphs.h"

#include "platform/transport_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace trimora {

namespace {

QPixmap Canvas(int size) {
    // A new QPixmap's contents are undefined, so the fill gives the glyph a transparent background
    // wherever nothing is painted.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A short waveform, the program's motif.
QPainterPath Wave(double left, double middle, double width, double height) {
    QPainterPath path;
    path.moveTo(left, middle);
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        const double x = left + width * i / steps;
        // The envelope is zero at i = 0 and i = 24, so the wave starts and ends on the middle
        // line. At i = 12 the envelope is 1, which allows the full height/2 swing there.
        const double envelope = std::sin(3.14159 * i / steps);
        path.lineTo(x, middle - height / 2 * envelope * std::sin(i * 1.9));
    }
    return path;
}

QIcon Draw(const std::string& button) {
    QPixmap pixmap = Canvas(16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (button == "Go") {
        // Forward: start the cut.
        PaintTransportGlyph(painter, TransportGlyph::Play, QRectF(3, 2, 12, 12),
                            TransportColour(TransportGlyph::Play));
    } else if (button == "Stop") {
        // Go while a cut runs: it stops the cut.
        PaintTransportGlyph(painter, TransportGlyph::Stop, QRectF(2, 2, 12, 12),
                            TransportColour(TransportGlyph::Stop));
    } else if (button == "Reload") {
        painter.setPen(QPen(QColor(0, 90, 170), 2));
        // Angles are in sixteenths of a degree: the arc starts at 60° and spans 270°, leaving a
        // 90° gap at the top right where the arrow head goes.
        painter.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(9, 0.5);
        head.lineTo(13.5, 3.5);
        head.lineTo(9, 6.5);
        head.closeSubpath();
        painter.fillPath(head, QColor(0, 90, 170));
    } else if (button == "About") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 90, 190));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(7, 3.5, 2.2, 2.2));
        painter.drawRect(QRectF(7, 7, 2.2, 5.5));
    } else if (button == "Quit") {
        painter.setPen(QPen(QColor(190, 20, 20), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    } else if (button == "PshGraph") {
        // Bars of an envelope.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 100, 190));
        const int heights[] = {4, 9, 13, 7, 11, 5};
        for (int i = 0; i < 6; ++i)
            painter.drawRect(QRectF(1 + i * 2.5, 8 - heights[i] / 2.0, 1.6, heights[i]));
    } else if (button == "PlayDeb" || button == "PlayFin" || button == "PshJump") {
        PaintTransportGlyph(painter, TransportGlyph::Play, QRectF(3, 3, 10, 10),
                            TransportColour(TransportGlyph::Play));
        // A bar marks where playing starts: before the section, after it, or anywhere.
        painter.setPen(QPen(QColor(40, 40, 40), 1.5));
        // PshJump gets no bar.
        if (button == "PlayDeb") painter.drawLine(QPointF(2, 2), QPointF(2, 14));
        if (button == "PlayFin") painter.drawLine(QPointF(14, 2), QPointF(14, 14));
    } else {
        painter.end();
        return {};
    }
    // Painting is ended before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon Form1Glyph(const std::string& button) {
    return Draw(button);
}

QIcon Form1Icon() {
    QPixmap pixmap = Canvas(32);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 60, 120), 1.5));
    painter.setBrush(QColor(230, 240, 255));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    // The section to keep, shaded between two cut marks.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 210, 120));
    // The shaded band spans x 11 to 21, the same places as the two cut lines drawn below.
    painter.drawRect(QRectF(11, 4, 10, 24));
    painter.setPen(QPen(QColor(0, 90, 180), 1.6));
    painter.setBrush(Qt::NoBrush);
    // The wave runs from x 3 to 29 and stays within 10 pixels of row 16.
    painter.drawPath(Wave(3, 16, 26, 20));
    painter.setPen(QPen(QColor(200, 30, 30), 1.5));
    painter.drawLine(QPointF(11, 3), QPointF(11, 29));
    painter.drawLine(QPointF(21, 3), QPointF(21, 29));
    painter.end();
    return QIcon(pixmap);
}

} // namespace trimora
