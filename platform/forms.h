#pragma once
// Forms and the common part of every control, standing in for the desktop class library
// the windows were designed against. A control keeps what that library knew about it
// and Qt does not: its component name, the class name it had there (TLabel, TEdit, ...),
// whether it has a window of its own, and when the form definition created it. A form
// lists its direct child controls in that library's order: first those without a
// window, then the windowed ones, each in creation order. The language files depend on
// that order.
//
// Main header of trimora_platform, the Qt layer of our class library (application, forms,
// controls, settings, the player strip). Not here: the program's windows (ui/) or any
// program logic.
#include "platform/core/exception.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trimora {

class TForm;

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
// Accept starts true when the handler runs; leaving it true lets a drop happen here.
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;

class TComponent : public TObject {
  public:
    explicit TComponent(std::string name = {}) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

  private:
    std::string name_;
};

class DragTarget;

class TControl : public TComponent {
  public:
    // The control is placed on the form (nullptr for a form itself) and joins its list.
    TControl(QWidget* widget, TForm* form, std::string name, const char* class_name, bool windowed);
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const char* ClassName() const { return class_name_; }
    bool Windowed() const { return windowed_; }
    QWidget* Widget() const { return widget_; }
    TForm* Form() const { return form_; }

    // The control's caption, or its text for the kinds whose text is their caption
    // (edits, memos); empty for kinds that have neither.
    virtual std::string Caption() const { return {}; }
    virtual void SetCaption(const std::string&) {}

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    // The keyboard key that does what the control does, shown after the hint ("(Ctrl+B)").
    void SetKeyText(const std::string& key);
    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Focused() const;
    void SetFocus();
    virtual void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    void SetOnDragOver(TDragOverEvent handler);
    void SetOnDragDrop(TDragDropEvent handler);

    // The tooltip follows the hint and the form's ShowHint.
    void UpdateToolTip();

  private:
    friend class TForm;
    friend class DragTarget;
    // Installs the filter that turns our own drags into the two events, once.
    void EnsureDragTarget();
    QWidget* widget_;
    TForm* form_;
    const char* class_name_;
    bool windowed_;
    std::string hint_;
    std::string key_text_;
    TDragOverEvent on_drag_over_;
    TDragDropEvent on_drag_drop_;
    DragTarget* drag_target_ = nullptr; // owned by the widget
};

// Where a window goes beside another, given the outer rectangles (frames included) of the
// screen's free area and of the other window, the screen line down to which the window
// must not reach when it cannot go beside it, and the outer sizes it wants and needs at
// least. Beside it where there is room; else both side by side, the other one moved,
// where the screen is wide enough for the two; else below the line.
struct Placement {
    QRect window;    // outer
    QPoint other_at; // the other window's outer top left, moved or not
};
Placement PlaceBesideRect(const QRect& area, const QRect& other, int keep_clear_to_y, QSize wanted,
                          QSize minimum);

class TForm : public QWidget, public TControl {
  public:
    // A top-level window. The owner is kept for the record; the application object owns
    // its forms.
    explicit TForm(TComponent* owner, const std::string& name = {});
    ~TForm() override;

    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;

    // A window the user cannot resize, with this client area.
    void SetFixedClientSize(int width, int height);
    bool ShowHint() const { return show_hint_; }
    void SetShowHint(bool show);
    // A press on the bare form starts one of our drags with the form as its source.
    void SetDragModeAutomatic(bool automatic) { drag_automatic_ = automatic; }
    // The font the windows were laid out for: an 8-point sans serif, 11 pixels high at
    // 96 dpi (Qt scales it with the screen), preferring fonts with narrow metrics.
    void SetDesignFont();
    // Places the window at the middle of the primary screen, top edge first.
    void CenterOnScreen();
    // Moves the window (with its frame, once it has one) into the screen's area that
    // panels and docks leave free, shrinking it to fit where it is larger, but never
    // below its minimum size.
    void KeepOnScreen();
    // Opens the window beside another one as PlaceBesideRect says (the given line is the
    // bottom of a part of the other window that must stay in sight), shrunk to fit but
    // never below its minimum size.
    void PlaceBeside(QWidget& other, int keep_clear_to_y);

    void Show();
    void Hide();

    // The direct child controls in the platform's order (see the top of this file).
    std::vector<TControl*> Controls() const;
    TControl* FindControl(const std::string& name) const;
    // The named control, which the form definition must have created with this kind.
    template <typename T> T* Control(const std::string& name) const {
        T* control = dynamic_cast<T*>(FindControl(name));
        if (!control) throw std::logic_error("The form has no control " + name + " of that kind");
        return control;
    }

    // Components without a window (timers, dialogs), owned by the form.
    template <typename T> T* AddComponent(std::unique_ptr<T> component) {
        T* raw = component.get();
        components_.push_back(std::move(component));
        return raw;
    }
    TComponent* FindComponent(const std::string& name) const;
    template <typename T> T* Component(const std::string& name) const {
        T* component = dynamic_cast<T*>(FindComponent(name));
        if (!component)
            throw std::logic_error("The form has no component " + name + " of that kind");
        return component;
    }

    // Set once the form starts going away: from then on no handler of it runs, since
    // Qt still sends focus and hide events while a window and its controls come apart.
    void BeginDestroy() { destroying_ = true; }
    bool Destroying() const { return destroying_; }

    TNotifyEvent OnActivate;
    // Asked before the window closes; leaving CanClose false keeps it open.
    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
    TNotifyEvent OnClose;

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    friend class TControl;
    void Register(TControl* control) { controls_.push_back(control); }
    void Unregister(TControl* control);

    TComponent* owner_;
    std::vector<TControl*> controls_; // creation order
    std::vector<std::unique_ptr<TComponent>> components_;
    bool show_hint_ = false;
    bool destroying_ = false;
    bool drag_automatic_ = false;
    bool drag_armed_ = false;
    QPoint drag_start_;
};

} // namespace trimora
