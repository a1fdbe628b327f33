#pragma once
// The standard controls of a form, each a Qt widget that also carries the name, class
// name and creation order the language files rely on. Every control is created on a
// form and belongs to it (Qt deletes it with the form).
#include "platform/forms.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <memory>
#include <string>

class QTimer;

namespace trimora {

// A text shown on the form; it has no window of its own on the original platform,
// which is why labels come first in a form's list of controls. It grows to fit its
// caption, as labels sized to their text do.
class TLabel : public QLabel, public TControl {
  public:
    TLabel(TForm* form, const std::string& name);
    std::string Caption() const override { return caption_; }
    void SetCaption(const std::string& caption) override;
    // The control that the caption's accelerator focuses.
    void SetFocusControl(TControl* control);

  private:
    void Refresh();
    std::string caption_;
    TControl* focus_control_ = nullptr;
};

// A single-line edit. Modified is set when the user changes the text and cleared when
// the program sets it. OnExit runs when the focus moves to another control of the window,
// not when the window itself loses the focus (a dialog opening, another program).
// Text the program sets shows from its start. Nothing dropped on an edit is inserted, and
// Alt with a key that is no accelerator types nothing.
class TEdit : public QLineEdit, public TControl {
  public:
    TEdit(TForm* form, const std::string& name);
    std::string Caption() const override { return Text(); }
    void SetCaption(const std::string& caption) override { SetText(caption); }
    std::string Text() const;
    void SetText(const std::string& text);
    bool Modified() const { return isModified(); }
    void SetModified(bool modified) { setModified(modified); }

    TNotifyEvent OnExit;
    // Enter or Return in the field; without a handler the key goes on to the window.
    TNotifyEvent OnReturn;
    // Any other key before the field takes it; returning true keeps it from the field.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> OnKeyDown;

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TButton : public QPushButton, public TControl {
  public:
    TButton(TForm* form, const std::string& name);
    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;

    TNotifyEvent OnClick;

  protected:
    TButton(TForm* form, const std::string& name, const char* class_name);
};

// A button with a picture beside its caption.
class TBitBtn : public TButton {
  public:
    TBitBtn(TForm* form, const std::string& name);
    void SetGlyph(const QIcon& glyph);
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A check box. Its click event runs when the user clicks it and also when the program
// changes its state, as code that loads settings into boxes expects.
class TCheckBox : public QCheckBox, public TControl {
  public:
    TCheckBox(TForm* form, const std::string& name);
    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;
    TCheckBoxState State() const;
    // Runs OnClick (outside the guard: an exception goes to the caller) when the state
    // changes.
    void SetState(TCheckBoxState state);
    bool Checked() const { return State() == cbChecked; }
    void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }

    TNotifyEvent OnClick;
};

// A raised strip with a centred caption.
class TPanel : public QLabel, public TControl {
  public:
    TPanel(TForm* form, const std::string& name);
    std::string Caption() const override { return caption_; }
    void SetCaption(const std::string& caption) override;

  private:
    std::string caption_;
};

// Multi-line text; the status line of the main window is one.
class TMemo : public QPlainTextEdit, public TControl {
  public:
    TMemo(TForm* form, const std::string& name);
    std::string Caption() const override { return Text(); }
    void SetCaption(const std::string& caption) override { SetText(caption); }
    std::string Text() const;
    void SetText(const std::string& text);
    void SetReadOnly(bool read_only) { setReadOnly(read_only); }
    // A one-line status display: the text keeps the normal text colour even while the
    // memo is disabled, a text wider than the line is shown with its middle left out (so
    // both the start and the reason at the end stay visible), and hovering shows it whole.
    // Text() still returns the whole text.
    void SetStatusLine(bool status_line);
    // What the line shows now: the text, or its elided form.
    std::string ShownText() const;

  protected:
    // A tooltip request on the viewport, where the mouse rests, comes up to here.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ShowFitted();
    bool ShowWholeText(QEvent* event);
    bool status_line_ = false;
    QString full_text_;
};

// A horizontal slider with tick marks below it. Setting the position from code runs
// OnChange as a move by the user does. A click on the groove moves the thumb there.
class TTrackBar : public QSlider, public TControl {
  public:
    TTrackBar(TForm* form, const std::string& name);
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    int Frequency() const { return tickInterval(); }
    void SetMin(int value) { setMinimum(value); }
    void SetMax(int value) { setMaximum(value); }
    void SetPosition(int value) { setValue(value); }
    // A frequency of 0 (a file shorter than 100 ms) draws no ticks.
    void SetFrequency(int value);

    TNotifyEvent OnChange;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A clock that runs OnTimer every Interval milliseconds on the UI thread while enabled.
class TTimer : public TComponent {
  public:
    explicit TTimer(const std::string& name);
    ~TTimer() override;
    int Interval() const;
    void SetInterval(int milliseconds);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    TNotifyEvent OnTimer;

  private:
    std::unique_ptr<QTimer> timer_;
};

} // namespace trimora
