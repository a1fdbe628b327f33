#include "platform/controls.h"

#include "platform/event_guard.h"
#include "platform/qt_text.h"
#include "platform/sysutils.h"

#include <QFocusEvent>
#include <QTimer>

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
    return ToText(toPlainText());
}
void TMemo::SetText(const std::string& text) {
    setPlainText(FromText(text));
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
