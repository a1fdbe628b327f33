// Draws Trimora's pictures: the splash (400 x 250 JPEG), the about box's name banner
// (293 x 26 JPEG), its waveform banner (343 x 54 JPEG), its credit strip (169 x 20,
// 24-bit BMP) and the 32 x 32 icon in 16 colours (PNG). Everything is drawn from code
// with one palette and one waveform, so the pictures agree with each other and with the
// icon the main window draws for itself. Usage: trimora-draw-pictures OUTPUT_DIR
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The palette.
const QColor kNight(10, 18, 32);
const QColor kNavy(20, 60, 120);
const QColor kDeepNavy(19, 36, 61);
const QColor kWave(61, 139, 255);
const QColor kWaveBright(150, 200, 255);
const QColor kAmber(255, 181, 71);
const QColor kCut(232, 71, 60);
const QColor kMist(159, 180, 208);
const QColor kInk(40, 52, 70);

QFont Font(int pixels, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// A fixed, made-up piece of music: a few struck notes, each rising fast and dying away.
// t runs from 0 to 1 across the picture; the result is the peak level there, 0 to 1.
double Envelope(double t) {
    struct Note {
        double at, strength, decay;
    };
    static const Note kNotes[] = {{0.00, 0.55, 6}, {0.09, 0.85, 9}, {0.21, 0.60, 7},
                                  {0.30, 1.00, 5}, {0.44, 0.75, 8}, {0.55, 0.95, 6},
                                  {0.68, 0.65, 9}, {0.77, 0.90, 7}, {0.90, 0.50, 10}};
    double level = 0.05;
    for (const Note& note : kNotes) {
        if (t < note.at) continue;
        const double since = t - note.at;
        const double attack = std::min(1.0, since / 0.012);
        level = std::max(level, note.strength * attack * std::exp(-since * note.decay));
    }
    return level;
}

// A repeatable jitter in [0, 1) for column i, so that the bars look like sound.
double Jitter(int i, int salt) {
    std::uint32_t x =
        static_cast<std::uint32_t>(i) * 2654435761u ^ static_cast<std::uint32_t>(salt) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (x & 0xffffu) / 65536.0;
}

struct WaveStyle {
    QColor outside;
    QColor inside;
    double bar = 2.0;  // width of one column in pixels
    double gap = 1.0;  // space between columns
    bool marks = true; // cut marks with handles at the selection's edges
};

// The waveform as its editor shows it, one bar per column from the lowest to the highest
// sample, with the section to keep shaded and bracketed by two cut marks.
void DrawWave(QPainter& painter, const QRectF& band, double from, double to,
              const WaveStyle& style) {
    const double middle = band.center().y();
    const double half = band.height() / 2;
    const double select_left = band.left() + band.width() * from;
    const double select_right = band.left() + band.width() * to;

    QColor shade = kAmber;
    shade.setAlpha(46);
    painter.fillRect(QRectF(select_left, band.top(), select_right - select_left, band.height()),
                     shade);

    painter.setPen(Qt::NoPen);
    const double step = style.bar + style.gap;
    int column = 0;
    for (double x = band.left(); x + style.bar <= band.right() + 0.01; x += step, ++column) {
        const double t = (x - band.left()) / band.width();
        const double level = Envelope(t);
        const double up = level * (0.70 + 0.30 * Jitter(column, 1));
        const double down = level * (0.70 + 0.30 * Jitter(column, 2));
        const bool inside = x >= select_left && x + style.bar <= select_right;
        painter.setBrush(inside ? style.inside : style.outside);
        painter.drawRect(
            QRectF(x, middle - up * half, style.bar, std::max(1.0, (up + down) * half)));
    }

    if (!style.marks) return;
    for (double x : {select_left, select_right}) {
        painter.setPen(QPen(kCut, 1.5));
        painter.drawLine(QPointF(x, band.top()), QPointF(x, band.bottom()));
        QPainterPath handle;
        handle.moveTo(x - 4, band.top());
        handle.lineTo(x + 4, band.top());
        handle.lineTo(x, band.top() + 6);
        handle.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.fillPath(handle, kCut);
    }
}

bool Save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s  %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

QImage Splash() {
    QImage image(400, 250, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, 250);
    sky.setColorAt(0, kDeepNavy);
    sky.setColorAt(1, kNight);
    painter.fillRect(image.rect(), sky);

    // A faint time grid behind the sound, as in an editor.
    QColor grid = kMist;
    grid.setAlpha(22);
    painter.setPen(QPen(grid, 1));
    for (int x = 20; x < 400; x += 40)
        painter.drawLine(QPointF(x + 0.5, 128), QPointF(x + 0.5, 222));

    painter.setPen(Qt::white);
    painter.setFont(Font(50, true));
    painter.drawText(QPointF(26, 78), QStringLiteral("Trimora"));
    painter.setPen(kMist);
    painter.setFont(Font(13, false));
    painter.drawText(QPointF(29, 104), QStringLiteral("Sample-exact cuts from PCM wave files"));
    painter.setFont(Font(10, false));
    const QString version = QStringLiteral(TRIMORA_VERSION);
    painter.drawText(QPointF(374 - QFontMetricsF(painter.font()).horizontalAdvance(version), 30),
                     version);

    const QRectF band(20, 136, 360, 80);
    DrawWave(painter, band, 0.40, 0.66, {kWave, kAmber, 2.0, 1.0, true});

    // Where the cut starts and ends, written under its marks.
    painter.setPen(kMist);
    painter.setFont(Font(9, false));
    const double left = band.left() + band.width() * 0.40;
    const double right = band.left() + band.width() * 0.66;
    painter.drawText(QRectF(left - 60, 220, 56, 14), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("0:12.500"));
    painter.drawText(QRectF(right + 4, 220, 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("0:31.250"));
    painter.end();
    return image;
}

QImage AboutName() {
    QImage image(293, 26, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(kNavy);
    painter.setFont(Font(20, true));
    painter.drawText(QPointF(2, 20), QStringLiteral("Trimora"));
    const double after =
        2 + QFontMetricsF(painter.font()).horizontalAdvance(QStringLiteral("Trimora"));
    painter.fillRect(QRectF(after + 8, 6, 3, 15), kAmber);
    painter.setPen(kInk);
    painter.setFont(Font(11, false));
    painter.drawText(QPointF(after + 17, 18), QStringLiteral("PCM wave file cutter"));
    painter.end();
    return image;
}

QImage AboutWave() {
    QImage image(343, 54, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box shows the top 49 rows, and the credit strip below covers the last of those
    // on the left: the dark band ends one row earlier, so its lower edge stays straight.
    QLinearGradient band(0, 0, 0, 48);
    band.setColorAt(0, kDeepNavy);
    band.setColorAt(1, kNight);
    painter.fillRect(QRect(0, 0, 343, 48), band);
    DrawWave(painter, QRectF(8, 4, 327, 40), 0.30, 0.62, {kWave, kAmber, 2.0, 1.0, true});
    painter.end();
    return image;
}

QImage AboutCredit() {
    QImage image(169, 20, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A small sound with its section, the motif again.
    DrawWave(painter, QRectF(1, 3, 22, 14), 0.35, 0.75,
             {kWave, QColor(230, 140, 20), 1.0, 1.0, false});
    painter.setPen(kInk);
    painter.setFont(Font(11, false));
    painter.drawText(QPointF(28, 14), QStringLiteral("The Trimora developers"));
    painter.end();
    return image;
}

// The icon of the about box: the same design as the main window's own icon (a sound,
// its section shaded between two cut marks), reduced to 16 colours with index 0
// transparent.
// The icon's design on a 32-unit grid; assets/trimora.svg draws the same.
void PaintIconDesign(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kNavy, 1.5));
    painter.setBrush(QColor(230, 240, 255));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 210, 120));
    painter.drawRect(QRectF(11, 4, 10, 24));
    QPainterPath wave;
    wave.moveTo(3, 16);
    for (int i = 1; i <= 24; ++i) {
        const double x = 3 + 26.0 * i / 24;
        wave.lineTo(x, 16 - 10 * std::sin(3.14159 * i / 24) * std::sin(i * 1.9));
    }
    painter.setPen(QPen(QColor(0, 90, 180), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    painter.setPen(QPen(QColor(200, 30, 30), 1.5));
    painter.drawLine(QPointF(11, 3), QPointF(11, 29));
    painter.drawLine(QPointF(21, 3), QPointF(21, 29));
}

// The desktop's icon at one of its sizes, in full colour.
QImage DesktopIcon(int size) {
    QImage canvas(size, size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.scale(size / 32.0, size / 32.0);
    PaintIconDesign(painter);
    painter.end();
    return canvas;
}

QImage Icon() {
    QImage canvas(32, 32, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    PaintIconDesign(painter);
    painter.end();

    // The solid colours and the halfway mixes the edges need.
    const std::array<QColor, 5> solid = {kNavy, QColor(230, 240, 255), QColor(255, 210, 120),
                                         QColor(0, 90, 180), QColor(200, 30, 30)};
    QList<QRgb> palette = {qRgba(0, 0, 0, 0)};
    for (const QColor& colour : solid)
        palette.append(colour.rgb());
    const int mixes[][2] = {{0, 1}, {1, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 4}, {0, 2}, {1, 2}};
    for (const auto& mix : mixes) {
        const QColor a = solid[static_cast<std::size_t>(mix[0])];
        const QColor b = solid[static_cast<std::size_t>(mix[1])];
        palette.append(
            qRgb((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2));
    }
    palette.append(qRgb(255, 255, 255));
    palette.append(qRgb(110, 130, 160));
    // 16 entries: transparent, 5 solid, 8 mixes, white and a grey.

    QImage icon(32, 32, QImage::Format_Indexed8);
    icon.setColorTable(palette);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = canvas.pixel(x, y);
            if (qAlpha(pixel) < 128) {
                icon.setPixel(x, y, 0);
                continue;
            }
            // Edge pixels are mixed with white, the colour they are most often seen on.
            const double a = qAlpha(pixel) / 255.0;
            const int r = static_cast<int>(qRed(pixel) / a);
            const int g = static_cast<int>(qGreen(pixel) / a);
            const int b = static_cast<int>(qBlue(pixel) / a);
            int best = 1;
            long best_distance = -1;
            for (int i = 1; i < palette.size(); ++i) {
                const long dr = r - qRed(palette[i]);
                const long dg = g - qGreen(palette[i]);
                const long db = b - qBlue(palette[i]);
                const long distance = dr * dr * 3 + dg * dg * 4 + db * db * 2;
                if (best_distance < 0 || distance < best_distance) {
                    best_distance = distance;
                    best = i;
                }
            }
            icon.setPixel(x, y, static_cast<uint>(best));
        }
    }
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: trimora-draw-pictures OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = Save(Splash(), out.filePath(QStringLiteral("splash.jpg")), "JPEG", 92);
    ok = Save(AboutName(), out.filePath(QStringLiteral("about-name.jpg")), "JPEG", 95) && ok;
    ok = Save(AboutWave(), out.filePath(QStringLiteral("about-wave.jpg")), "JPEG", 92) && ok;
    ok = Save(AboutCredit(), out.filePath(QStringLiteral("about-credit.bmp")), "BMP") && ok;
    ok = Save(Icon(), out.filePath(QStringLiteral("trimora.png")), "PNG") && ok;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("icons/%1").arg(size);
        out.mkpath(folder);
        ok =
            Save(DesktopIcon(size), out.filePath(folder + QStringLiteral("/trimora.png")), "PNG") &&
            ok;
    }
    return ok ? 0 : 1;
}
