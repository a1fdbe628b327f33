#pragma once
// The transport pictures (play, pause, stop), drawn rather than shipped, in one place so
// that the player strip and the window's own buttons show the same shapes and colours.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace trimora {

enum class TransportGlyph { Play, Pause, Stop };

// The glyph's own colour: green play, blue pause, a dark red stop.
QColor TransportColour(TransportGlyph glyph);
// Paints the glyph to fill the square `box` (the triangle points right).
void PaintTransportGlyph(QPainter& painter, TransportGlyph glyph, const QRectF& box,
                         const QColor& colour);
// The glyph alone on a transparent square of `size` pixels, with a margin of a pixel.
QIcon TransportIcon(TransportGlyph glyph, int size);

} // namespace trimora
