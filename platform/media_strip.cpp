#include "platform/media_strip.h"

#include "platform/event_guard.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace trimora {

namespace {

// The three pictures of the strip, drawn rather than shipped: a triangle, two bars and
// a square, in the classic transport colours.
QIcon DrawGlyph(int which) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (which) {
    case 0: {
        QPainterPath triangle;
        triangle.moveTo(2, 1);
        triangle.lineTo(11, 6);
        triangle.lineTo(2, 11);
        triangle.closeSubpath();
        painter.fillPath(triangle, QColor(0, 128, 0));
        break;
    }
    case 1:
        painter.setBrush(QColor(0, 0, 160));
        painter.drawRect(2, 1, 3, 10);
        painter.drawRect(7, 1, 3, 10);
        break;
    default:
        painter.setBrush(QColor(0, 0, 0));
        painter.drawRect(2, 2, 8, 8);
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TMediaPlayer::TMediaPlayer(TForm* form, const std::string& name)
    : QWidget(form), TControl(this, form, name, "TMediaPlayer", true) {
    buttons_[0] = AddButton(Button::Play);
    buttons_[1] = AddButton(Button::Pause);
    buttons_[2] = AddButton(Button::Stop);
    buttons_[0]->setToolTip(QStringLiteral("Play"));
    buttons_[1]->setToolTip(QStringLiteral("Pause"));
    buttons_[2]->setToolTip(QStringLiteral("Stop"));
    setFocusPolicy(Qt::TabFocus);
}

TMediaPlayer::~TMediaPlayer() = default;

QToolButton* TMediaPlayer::AddButton(Button button) {
    auto* tool = new QToolButton(this);
    tool->setIcon(DrawGlyph(static_cast<int>(button)));
    tool->setIconSize(QSize(12, 12));
    tool->setFocusPolicy(Qt::NoFocus);
    ConnectGuarded(tool, &QToolButton::clicked, this, [this, button] { Press(button); });
    return tool;
}

void TMediaPlayer::Press(Button button) {
    switch (button) {
    case Button::Play:
        player_.Play();
        break;
    case Button::Pause:
        player_.Pause();
        break;
    case Button::Stop:
        player_.Stop();
        break;
    }
    if (OnNotify) OnNotify(this);
}

void TMediaPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The visible buttons share the strip's width equally, the last one taking the rest.
    const int count = 3;
    const int each = width() / count;
    for (int i = 0; i < count; ++i) {
        const int left = i * each;
        const int w = i == count - 1 ? width() - left : each;
        buttons_[i]->setGeometry(left, 0, w, height());
    }
}

} // namespace trimora
