#include "platform/controls.h"

#include "platform/event_guard.h"
#include "platform/qt_text.h"
#include "platform/sysutils.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace trimora {

TLabel::TLabel(TForm* form, const std::string& name)
    : QLabel(form), TControl(this, form, name, "TLabel", false) {
    setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    Refresh();
}

void TLabel::SetFocusControl(TControl* control) {
    focus_control_ = control;
    setBuddy(control ? control->Widget() : nullptr);
    Refresh();
}

void TLabel::Refresh() {
    // Qt turns "&" into an accelerator only for a label with a buddy; without one the
    // mark is hidden all the same, as the captions were written for.
    setText(FromText(focus_control_ ? caption_ : StripAccelerator(caption_)));
    resize(sizeHint());
}

TEdit::TEdit(TForm* form, const std::string& name)
    : QLineEdit(form), TControl(this, form, name, "TEdit", true) {}

std::string TEdit::Text() const {
    return ToText(text());
}

void TEdit::SetText(const std::string& text) {
    setText(FromText(text)); // clears isModified(): only the user's typing counts
    // Qt leaves the cursor after the last character, which scrolls a long number to its
    // end ("12975826619" of "1.66712975826619"); the start is what a reader needs.
    setCursorPosition(0);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    // Accelerators were matched before the key got here; Alt with anything else is a
    // command the user meant for the window, not a character for the field.
    // Ctrl+Alt is how Windows reports AltGr, which types characters such as '@'.
    const Qt::KeyboardModifiers held = event->modifiers();
    const bool command = (held & (Qt::AltModifier | Qt::MetaModifier)) &&
                         !((held & Qt::AltModifier) && (held & Qt::ControlModifier));
    if (command && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->ignore();
        return;
    }
    if (OnKeyDown) {
        bool handled = false;
        RunGuarded(this, [&] { handled = OnKeyDown(event->key(), event->modifiers()); });
        if (handled) {
            event->accept();
            return;
        }
    }
    if (OnReturn && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        RunGuarded(this, [this] { OnReturn(this); });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// A field holds a name the user types or picks with its button; text dragged onto it would
// land in the middle of what is there.
void TEdit::dragEnterEvent(QDragEnterEvent* event) {
    event->ignore();
}
void TEdit::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}
void TEdit::dropEvent(QDropEvent* event) {
    event->ignore();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The window losing the focus (a dialog, another program) is not leaving the field.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (OnExit) RunGuarded(this, [this] { OnExit(this); });
}

TButton::TButton(TForm* form, const std::string& name) : TButton(form, name, "TButton") {}

TButton::TButton(TForm* form, const std::string& name, const char* class_name)
    : QPushButton(form), TControl(this, form, name, class_name, true) {
    ConnectGuarded(this, &QPushButton::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

std::string TButton::Caption() const {
    return ToText(text());
}
void TButton::SetCaption(const std::string& caption) {
    setText(FromText(caption));
}

TBitBtn::TBitBtn(TForm* form, const std::string& name) : TButton(form, name, "TBitBtn") {}

void TBitBtn::SetGlyph(const QIcon& glyph) {
    setIcon(glyph);
    // Low buttons get a smaller picture so that it keeps clear of the border.
    const int side = height() <= 21 ? 12 : 16;
    setIconSize(QSize(side, side));
}

TCheckBox::TCheckBox(TForm* form, const std::string& name)
    : QCheckBox(form), TControl(this, form, name, "TCheckBox", true) {
    ConnectGuarded(this, &QCheckBox::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

std::string TCheckBox::Caption() const {
    return ToText(text());
}
void TCheckBox::SetCaption(const std::string& caption) {
    setText(FromText(caption));
}

TCheckBoxState TCheckBox::State() const {
    switch (checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}

void TCheckBox::SetState(TCheckBoxState state) {
    if (state == State()) return;
    setCheckState(state == cbChecked  ? Qt::Checked
                  : state == cbGrayed ? Qt::PartiallyChecked
                                      : Qt::Unchecked);
    if (OnClick) OnClick(this);
}

TPanel::TPanel(TForm* form, const std::string& name)
    : QLabel(form), TControl(this, form, name, "TPanel", true) {
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
}

void TPanel::SetCaption(const std::string& caption) {
    caption_ = caption;
    setText(FromText(StripAccelerator(caption)));
}

TMemo::TMemo(TForm* form, const std::string& name)
    : QPlainTextEdit(form), TControl(this, form, name, "TMemo", true) {
    // The status line is a single row: no scroll bars, no wrapping, no inner margin.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    document()->setDocumentMargin(1);
}

std::string TMemo::Text() const {
    return ToText(status_line_ ? full_text_ : toPlainText());
}
void TMemo::SetText(const std::string& text) {
    if (!status_line_) {
        setPlainText(FromText(text));
        return;
    }
    full_text_ = FromText(text);
    ShowFitted();
}

std::string TMemo::ShownText() const {
    return ToText(toPlainText());
}

void TMemo::SetStatusLine(bool status_line) {
    if (status_line == status_line_) return;
    full_text_ = toPlainText();
    status_line_ = status_line;
    if (status_line_) {
        // Disabled or not, the status is text to read, not a greyed-out control.
        QPalette colours = palette();
        colours.setColor(QPalette::Disabled, QPalette::Text,
                         colours.color(QPalette::Active, QPalette::WindowText));
        setPalette(colours);
    }
    ShowFitted();
}

void TMemo::ShowFitted() {
    if (!status_line_) return;
    // The frame's inside, not the viewport: a hidden widget's viewport has not had its
    // resize yet.
    const int room = contentsRect().width() - 2 * static_cast<int>(document()->documentMargin()) -
                     fontMetrics().averageCharWidth() / 2;
    const QString shown = fontMetrics().elidedText(full_text_, Qt::ElideMiddle, std::max(room, 1));
    if (shown != toPlainText()) setPlainText(shown);
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    ShowFitted();
}

bool TMemo::ShowWholeText(QEvent* event) {
    if (!status_line_ || event->type() != QEvent::ToolTip) return false;
    // The whole text, then the hint if there is one.
    QString tip = full_text_;
    if (!toolTip().isEmpty()) tip += QStringLiteral("\n") + toolTip();
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    return true;
}

bool TMemo::event(QEvent* event) {
    return ShowWholeText(event) || QPlainTextEdit::event(event);
}

TTrackBar::TTrackBar(TForm* form, const std::string& name)
    : QSlider(Qt::Horizontal, form), TControl(this, form, name, "TTrackBar", true) {
    setRange(0, 10);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    ConnectGuarded(this, &QSlider::valueChanged, this, [this] {
        if (OnChange) OnChange(this);
    });
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
    // Qt moves a page toward a click on the groove; a position bar moves to the click.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (event->button() == Qt::LeftButton && !handle.contains(event->position().toPoint())) {
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int half = handle.width() / 2;
        const int x = event->position().toPoint().x() - groove.x() - half;
        const int span = groove.width() - handle.width();
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(span, 1),
                                                 option.upsideDown));
        // Holding the button after the jump drags the thumb from there.
    }
    QSlider::mousePressEvent(event);
}

void TTrackBar::SetFrequency(int value) {
    // Qt picks its own spacing for an interval of 0; here 0 means no ticks at all.
    setTickInterval(value);
    setTickPosition(value > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
}

TTimer::TTimer(const std::string& name) : TComponent(name), timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(1000);
    ConnectGuarded(timer_.get(), &QTimer::timeout, this, [this] {
        if (OnTimer) OnTimer(this);
    });
    timer_->start();
}

TTimer::~TTimer() = default;

int TTimer::Interval() const {
    return timer_->interval();
}
void TTimer::SetInterval(int milliseconds) {
    timer_->setInterval(milliseconds);
}
bool TTimer::Enabled() const {
    return timer_->isActive();
}
void TTimer::SetEnabled(bool enabled) {
    if (enabled)
        timer_->start();
    else
        timer_->stop();
}

} // namespace trimora
