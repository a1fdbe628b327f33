#include "platform/forms.h"

#include "platform/application.h"
#include "platform/event_guard.h"
#include "platform/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>

#include <QFont>
#include <algorithm>

namespace trimora {

namespace {

const char* const kDragMimeType = "application/x-trimora-control-drag";
// The control a drag of ours started from; only one drag runs at a time.
TObject* g_drag_source = nullptr;

} // namespace

// Turns Qt's drag events on one widget into the control's drag-over and drop events.
// Only drags that this program started count, as on the platform the windows were
// designed for: a file dragged from elsewhere is not accepted.
class DragTarget : public QObject {
  public:
    explicit DragTarget(TControl* control) : QObject(control->Widget()), control_(control) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            if (!move->mimeData()->hasFormat(QString::fromLatin1(kDragMimeType))) return false;
            bool accept = false;
            if (control_->on_drag_over_) {
                accept = true;
                const QPoint at = move->position().toPoint();
                RunGuarded(control_, [&] {
                    control_->on_drag_over_(control_, g_drag_source, at.x(), at.y(), accept);
                });
            }
            if (accept)
                move->acceptProposedAction();
            else
                move->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasFormat(QString::fromLatin1(kDragMimeType))) return false;
            drop->acceptProposedAction();
            if (control_->on_drag_drop_) {
                const QPoint at = drop->position().toPoint();
                RunGuarded(control_, [&] {
                    control_->on_drag_drop_(control_, g_drag_source, at.x(), at.y());
                });
            }
            return true;
        }
        default:
            return false;
        }
    }

  private:
    TControl* control_;
};

TControl::TControl(QWidget* widget, TForm* form, std::string name, const char* class_name,
                   bool windowed)
    : TComponent(std::move(name)), widget_(widget), form_(form), class_name_(class_name),
      windowed_(windowed) {
    if (form_) form_->Register(this);
}

TControl::~TControl() {
    if (form_) form_->Unregister(this);
}

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    UpdateToolTip();
}

void TControl::SetKeyText(const std::string& key) {
    key_text_ = key;
    UpdateToolTip();
}

void TControl::UpdateToolTip() {
    const bool shown = form_ ? form_->ShowHint() : true;
    std::string tip = hint_;
    if (!key_text_.empty()) {
        if (!tip.empty()) tip += ' ';
        tip += '(';
        tip += key_text_;
        tip += ')';
    }
    widget_->setToolTip(shown ? FromText(tip) : QString());
}

bool TControl::Visible() const {
    return !widget_->isHidden();
}
void TControl::SetVisible(bool visible) {
    widget_->setVisible(visible);
}
bool TControl::Enabled() const {
    return widget_->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}
bool TControl::Focused() const {
    return widget_->hasFocus();
}
void TControl::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}
void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
}
int TControl::Left() const {
    return widget_->x();
}
int TControl::Top() const {
    return widget_->y();
}
int TControl::Width() const {
    return widget_->width();
}
int TControl::Height() const {
    return widget_->height();
}

void TControl::SetOnDragOver(TDragOverEvent handler) {
    on_drag_over_ = std::move(handler);
    EnsureDragTarget();
}

void TControl::SetOnDragDrop(TDragDropEvent handler) {
    on_drag_drop_ = std::move(handler);
    EnsureDragTarget();
}

void TControl::EnsureDragTarget() {
    if (!drag_target_) {
        drag_target_ = new DragTarget(this);
        widget_->installEventFilter(drag_target_);
    }
    widget_->setAcceptDrops(true);
}

TForm::TForm(TComponent* owner, const std::string& name)
    : QWidget(nullptr, Qt::Window), TControl(this, nullptr, name, "TForm", true), owner_(owner) {
    // Qt draws the window background; hints are off until the form turns them on.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() {
    destroying_ = true;
    // Qt deletes the child widgets after this body; by then the list is gone, so the
    // controls must no longer try to leave it.
    for (TControl* control : controls_)
        control->form_ = nullptr;
    controls_.clear();
}

std::string TForm::Caption() const {
    return ToText(windowTitle());
}
void TForm::SetCaption(const std::string& caption) {
    setWindowTitle(FromText(caption));
}

void TForm::SetFixedClientSize(int width, int height) {
    setFixedSize(width, height);
}

void TForm::SetShowHint(bool show) {
    show_hint_ = show;
    for (TControl* control : controls_)
        control->UpdateToolTip();
}

void TForm::CenterOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Before the window is first shown the window manager has added no frame yet, so the
    // window's own size stands for its outer size. Integer division truncates toward zero,
    // so a window larger than the screen gets a negative position.
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    const int top = (area.height() - outer.height()) / 2;
    const int left = (area.width() - outer.width()) / 2;
    move(area.x() + left, area.y() + top);
}

void TForm::KeepOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame, known once the window has been shown; until then, the
    // frame another of our windows has is the best guess.
    QRect outer = frameGeometry();
    QMargins frame(x() - outer.x(), y() - outer.y(), outer.right() - geometry().right(),
                   outer.bottom() - geometry().bottom());
    if (frame.isNull()) {
        for (const QWidget* other : QApplication::topLevelWidgets()) {
            if (other == this || !other->isVisible()) continue;
            const QRect theirs = other->frameGeometry();
            const QRect inner = other->geometry();
            const QMargins margins(inner.x() - theirs.x(), inner.y() - theirs.y(),
                                   theirs.right() - inner.right(),
                                   theirs.bottom() - inner.bottom());
            if (!margins.isNull()) {
                frame = margins;
                outer = geometry().marginsAdded(frame);
                break;
            }
        }
    }
    const int extra_w = frame.left() + frame.right();
    const int extra_h = frame.top() + frame.bottom();
    const QSize fits(std::max(minimumWidth(), std::min(width(), area.width() - extra_w)),
                     std::max(minimumHeight(), std::min(height(), area.height() - extra_h)));
    if (fits != size()) resize(fits);
    const int left =
        std::max(area.left(), std::min(outer.x(), area.right() + 1 - (fits.width() + extra_w)));
    const int top =
        std::max(area.top(), std::min(outer.y(), area.bottom() + 1 - (fits.height() + extra_h)));
    if (left != outer.x() || top != outer.y()) move(left, top);
}

Placement PlaceBesideRect(const QRect& area, const QRect& other, int keep_clear_to_y, QSize wanted,
                          QSize minimum) {
    const auto fit = [](int want, int room, int least) {
        return std::max(least, std::min(want, room));
    };
    const auto clamp_to = [](int value, int low, int high) {
        return std::max(low, std::min(value, high));
    };
    const int height = fit(wanted.height(), area.height(), minimum.height());
    const int top = clamp_to(other.top(), area.top(), area.bottom() + 1 - height);
    const int right_room = area.right() - other.right();
    const int left_room = other.left() - area.left();
    if (right_room >= minimum.width() || left_room >= minimum.width()) {
        const bool right = right_room >= minimum.width();
        const int width = fit(wanted.width(), right ? right_room : left_room, minimum.width());
        return {QRect(right ? other.right() + 1 : other.left() - width, top, width, height),
                other.topLeft()};
    }
    if (area.width() - other.width() >= minimum.width()) {
        // The two side by side, in the middle of the screen.
        const int width = fit(wanted.width(), area.width() - other.width(), minimum.width());
        const int left = area.left() + (area.width() - other.width() - width) / 2;
        return {QRect(left + other.width(), top, width, height), QPoint(left, other.top())};
    }
    // Below the line: as high as the room there allows, and up from the bottom only as far
    // as the minimum size needs.
    const int width = fit(wanted.width(), area.width(), minimum.width());
    const int below = fit(wanted.height(), area.bottom() + 1 - keep_clear_to_y, minimum.height());
    const int left = clamp_to(other.left(), area.left(), area.right() + 1 - width);
    const int below_top =
        std::max(area.top(), std::min(keep_clear_to_y, area.bottom() + 1 - below));
    return {QRect(left, below_top, width, below), other.topLeft()};
}

void TForm::PlaceBeside(QWidget& other, int keep_clear_to_y) {
    const QScreen* screen = other.screen() ? other.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Our frame is not known before the first show: the other window's is the best guess.
    const QRect theirs = other.frameGeometry();
    const QRect inner = other.geometry();
    const QMargins frame(inner.x() - theirs.x(), inner.y() - theirs.y(),
                         theirs.right() - inner.right(), theirs.bottom() - inner.bottom());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const Placement place = PlaceBesideRect(screen->availableGeometry(), theirs, keep_clear_to_y,
                                            size() + extra, minimumSize() + extra);
    if (place.other_at != theirs.topLeft()) other.move(place.other_at);
    // The client area inside the frame we expect: a window not yet framed is placed by it.
    setGeometry(QRect(place.window.topLeft() + QPoint(frame.left(), frame.top()),
                      place.window.size() - extra));
}

void TForm::SetDesignFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Helvetica"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
}

void TForm::Show() {
    show();
    raise();
    // A window shown without activation (the splash) must not take the keyboard focus
    // from the one the user types in.
    if (!testAttribute(Qt::WA_ShowWithoutActivating)) activateWindow();
}

void TForm::Hide() {
    hide();
}

std::vector<TControl*> TForm::Controls() const {
    std::vector<TControl*> ordered;
    ordered.reserve(controls_.size());
    for (TControl* control : controls_)
        if (!control->Windowed()) ordered.push_back(control);
    for (TControl* control : controls_)
        if (control->Windowed()) ordered.push_back(control);
    return ordered;
}

TControl* TForm::FindControl(const std::string& name) const {
    for (TControl* control : controls_)
        if (control->Name() == name) return control;
    return nullptr;
}

TComponent* TForm::FindComponent(const std::string& name) const {
    if (TControl* control = FindControl(name)) return control;
    for (const auto& component : components_)
        if (component->Name() == name) return component.get();
    return nullptr;
}

void TForm::Unregister(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate)
        RunGuarded(this, [this] { OnActivate(this); });
}

void TForm::closeEvent(QCloseEvent* event) {
    bool can_close = true;
    if (OnCloseQuery) RunGuarded(this, [this, &can_close] { OnCloseQuery(this, can_close); });
    if (!can_close) {
        event->ignore();
        return;
    }
    if (OnClose) RunGuarded(this, [this] { OnClose(this); });
    event->accept();
    // Closing the main window ends the program, whatever other windows are open.
    if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::mousePressEvent(QMouseEvent* event) {
    drag_armed_ = drag_automatic_ && event->button() == Qt::LeftButton;
    drag_start_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void TForm::mouseMoveEvent(QMouseEvent* event) {
    if (drag_armed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - drag_start_).manhattanLength() >=
            QApplication::startDragDistance()) {
        drag_armed_ = false;
        auto* drag = new QDrag(this);
        auto* payload = new QMimeData;
        payload->setData(QString::fromLatin1(kDragMimeType), QByteArray());
        drag->setMimeData(payload);
        g_drag_source = this;
        drag->exec(Qt::MoveAction);
        g_drag_source = nullptr;
        return;
    }
    QWidget::mouseMoveEvent(event);
}

} // namespace trimora
