#pragma once
// The application object: one per program, reached through the global Application. It
// names the program, owns its windows, runs the message loop, lets pending events run on
// request, and is where every exception a handler lets out ends up (OnException). It
// also asks the user things: message boxes and file dialogs go through it, so that a
// test can answer them from a script instead of a modal window.
#include "platform/core/exception.h"
#include "platform/forms.h"

#include <QIcon>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trimora {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Information, Question, Warning, Error };
enum class MsgResult { Ok, Yes, No };

struct MessageRequest {
    std::string text;
    std::string caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgResult default_answer = MsgResult::Yes; // what Enter answers in a Yes/No box
};

struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;
    std::string initial_dir;
    std::string file_name;   // proposed on the way in, chosen on the way out
    std::string filter;      // Qt's filter text, such as "wav (*.wav)"
    std::string default_ext; // without the dot; empty for none
};

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

class TApplication : public TComponent {
  public:
    // Needs the QApplication to exist; sets the global Application.
    TApplication();
    // Destroys the remaining windows, newest first, and clears their references.
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const QIcon& Icon() const { return icon_; }
    void SetIcon(const QIcon& icon);

    // Builds a window of class T and stores it in the reference. The first window created
    // is the main window: closing it ends the program. A constructor that throws leaves
    // the reference empty and the exception goes to the caller.
    template <typename T> void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(this);
        reference = form.get();
        Adopt(std::move(form), [&reference] { reference = nullptr; });
    }
    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().first.get(); }
    // Destroys one of the windows before the program ends, clearing its reference.
    void ReleaseForm(TForm* form);

    // Shows the main window and processes events until Terminate or the main window closes.
    void Run();
    // Lets every pending event run now, nested in the caller.
    void ProcessMessages();
    // Ends the program once control is back in the message loop.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // The full path of the running program.
    std::string ExeName() const;

    // Where exceptions from handlers go. Without a handler the default box shows them.
    TExceptionEvent OnException;
    void HandleException(TObject* sender, const Exception& error);
    // The default box: the message (with a full stop added after a last character above
    // '.'), an error icon and OK, captioned with the title.
    void ShowException(const Exception& error);

    // A modal box; the answer is Ok, Yes or No (closing a Yes/No box answers No).
    MsgResult MessageBox(const std::string& text, const std::string& caption,
                         MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None,
                         MsgResult default_answer = MsgResult::Yes);
    // Tests install these to answer without a window; empty means the real dialogs.
    std::function<MsgResult(const MessageRequest&)> MessageAnswerer;
    // Returns whether the user accepted, with the chosen file in request.file_name.
    std::function<bool(FileDialogRequest&)> FileDialogAnswerer;
    bool ExecuteFileDialog(FileDialogRequest& request);

  private:
    void Adopt(std::unique_ptr<TForm> form, std::function<void()> clear_reference);

    std::string title_;
    QIcon icon_;
    bool terminated_ = false;
    std::vector<std::pair<std::unique_ptr<TForm>, std::function<void()>>> forms_;
};

extern TApplication* Application;

// The open and save dialogs of a form: set the fields, Execute, read FileName.
class TFileDialog : public TComponent {
  public:
    TFileDialog(const std::string& name, FileDialogRequest::Kind kind)
        : TComponent(name), kind_(kind) {}
    std::string InitialDir;
    std::string FileName;
    std::string Filter;
    std::string DefaultExt;
    std::string Title;
    // True when the user chose a file; FileName then holds it, with this platform's
    // separators.
    bool Execute();

  private:
    FileDialogRequest::Kind kind_;
};

class TOpenDialog : public TFileDialog {
  public:
    explicit TOpenDialog(const std::string& name)
        : TFileDialog(name, FileDialogRequest::Kind::Open) {}
};

// Asks nothing about replacing an existing file: whoever writes it asks.
class TSaveDialog : public TFileDialog {
  public:
    explicit TSaveDialog(const std::string& name)
        : TFileDialog(name, FileDialogRequest::Kind::Save) {}
};

} // namespace trimora
