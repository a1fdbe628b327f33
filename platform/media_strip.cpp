#include "platform/media_strip.h"

#include "platform/event_guard.h"
#include "platform/transport_glyphs.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <iterator>

namespace trimora {

TMediaPlayer::TMediaPlayer(TForm* form, const std::string& name)
    : QWidget(form), TControl(this, form, name, "TMediaPlayer", true) {
    buttons_[0] = AddButton(Button::Play);
    buttons_[1] = AddButton(Button::Pause);
    buttons_[2] = AddButton(Button::Stop);
    buttons_[0]->setToolTip(QStringLiteral("Play"));
    buttons_[1]->setToolTip(QStringLiteral("Pause"));
    buttons_[2]->setToolTip(QStringLiteral("Stop"));
    // The strip is one stop in the window's tab order; reaching it focuses Play, the
    // arrow keys move between the buttons, and the focused one shows it and answers
    // Space and Enter.
    // Qt's Tab passes over a widget with a focus proxy and stops at the proxy itself, so
    // Play is the tab stop and the others take the focus only from the arrows or a click.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(buttons_[0]);
    buttons_[0]->setFocusPolicy(Qt::StrongFocus);
}

bool TMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int at = static_cast<int>(std::find(std::begin(buttons_), std::end(buttons_), watched) -
                                    std::begin(buttons_));
    if (at >= 3) return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Space presses a tool button already; Enter does what it does on other buttons.
        buttons_[at]->click();
        return true;
    case Qt::Key_Left:
        if (at > 0) buttons_[at - 1]->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Right:
        if (at < 2) buttons_[at + 1]->setFocus(Qt::TabFocusReason);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

TMediaPlayer::~TMediaPlayer() = default;

QToolButton* TMediaPlayer::AddButton(Button button) {
    auto* tool = new QToolButton(this);
    const TransportGlyph glyph = button == Button::Play    ? TransportGlyph::Play
                                 : button == Button::Pause ? TransportGlyph::Pause
                                                           : TransportGlyph::Stop;
    tool->setIcon(TransportIcon(glyph, 12));
    tool->setIconSize(QSize(12, 12));
    // Reached through the strip (Tab) and the arrow keys, or a click; not a tab stop each.
    tool->setFocusPolicy(Qt::ClickFocus);
    tool->installEventFilter(this);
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

void TMediaPlayer::SetPlayPauseKeyText(const std::string& key) {
    const QString suffix = QStringLiteral(" (") + QString::fromStdString(key) + QStringLiteral(")");
    buttons_[0]->setToolTip(QStringLiteral("Play") + suffix);
    buttons_[1]->setToolTip(QStringLiteral("Pause") + suffix);
}

} // namespace trimora
