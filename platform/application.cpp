/*
 * Keeps the one live TApplication in the global Application, owns the forms handed to it and
 * destroys them when released or when the application goes. It runs and stops the Qt event loop
 * and routes exceptions from event handlers, through RunGuarded, to OnException or an error box.
 * Message boxes and file dialogs go to MessageAnswerer or FileDialogAnswerer when either is set,
 * and to real Qt dialogs otherwise.
 */
#include "platform/application.h"

#include "platform/core/executable_path.h"
#include "platform/event_guard.h"
#include "platform/qt_text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>

namespace trimora {

TApplication* Application = nullptr;

namespace {

// Prefers the active window, then the main form; with no Application and no active window the
// dialog has no parent.
QWidget* DialogParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    return Application ? Application->MainForm() : nullptr;
}

} // namespace

namespace {

// Whether the sender belongs to a window that is being destroyed.
bool SenderIsGoing(TObject* sender) {
    // Only controls can be going; a control with no form counts its own destruction when it is
    // itself a form.
    auto* control = dynamic_cast<TControl*>(sender);
    if (!control) return false;
    const TForm* form = control->Form() ? control->Form() : dynamic_cast<TForm*>(control);
    return form && form->Destroying();
}

} // namespace

// Inner handlers pass errors to the application, turning a std::exception into an Exception with
// the same text; with no Application they rethrow to the outer handlers, which print to stderr, so
// nothing leaves this noexcept function.
void RunGuarded(TObject* sender, const std::function<void()>& handler) noexcept {
    if (SenderIsGoing(sender)) return;
    try {
        try {
            handler();
        } catch (const Exception& error) {
            if (!Application) throw;
            Application->HandleException(sender, error);
        } catch (const std::exception& error) {
            if (!Application) throw;
            Application->HandleException(sender, Exception(error.what()));
        }
    } catch (const std::exception& error) {
        // Nobody left to tell (no application, or its exception handler failed itself):
        // the standard error stream is all there is, and Qt must not see the exception.
        std::fprintf(stderr, "Unhandled exception in an event handler: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception in an event handler\n");
    }
}

TApplication::TApplication() : TComponent("Application") {
    // The most recently constructed application becomes the global one.
    Application = this;
}

TApplication::~TApplication() {
    // Forms die newest first, each taken out of the list before it is destroyed.
    while (!forms_.empty()) {
        auto entry = std::move(forms_.back());
        forms_.pop_back();
        entry.second(); // the global reference first: nothing may reach a dying window
        entry.first->BeginDestroy();
        entry.first.reset();
    }
    // Leaves the global alone if a later application has replaced this one.
    if (Application == this) Application = nullptr;
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> clear_reference) {
    forms_.emplace_back(std::move(form), std::move(clear_reference));
}

// A form that was never adopted is ignored; only the first match is released.
void TApplication::ReleaseForm(TForm* form) {
    for (auto it = forms_.begin(); it != forms_.end(); ++it) {
        if (it->first.get() != form) continue;
        auto owned = std::move(*it);
        forms_.erase(it);
        if (owned.second) owned.second();
        owned.first->BeginDestroy();
        owned.first.reset();
        return;
    }
}

void TApplication::SetIcon(const QIcon& icon) {
    icon_ = icon;
    QApplication::setWindowIcon(icon);
}

void TApplication::Run() {
    // After Terminate, Run neither shows the main form nor enters the loop.
    if (terminated_) return;
    if (TForm* main = MainForm()) main->Show();
    QApplication::exec();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
}

std::string TApplication::ExeName() const {
    return ExecutablePath();
}

void TApplication::HandleException(TObject* sender, const Exception& error) {
    if (OnException)
        OnException(sender, error);
    else
        ShowException(error);
}

void TApplication::ShowException(const Exception& error) {
    std::string text = error.Message();
    // Adds a full stop when the last byte sorts above '.': "Disk full" becomes "Disk full.", while
    // text ending in '.', ')' or a space is left as it is.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    MessageBox(text, title_, MsgButtons::Ok, MsgIcon::Error);
}

MsgResult TApplication::MessageBox(const std::string& text, const std::string& caption,
                                   MsgButtons buttons, MsgIcon icon, MsgResult default_answer) {
    // A set answerer replaces the dialog completely.
    if (MessageAnswerer)
        return MessageAnswerer(MessageRequest{text, caption, buttons, icon, default_answer});

    QMessageBox box(DialogParent());
    box.setWindowTitle(FromText(caption));
    box.setText(FromText(text));
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::None:
        break;
    }
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Yes is the default unless No is asked for, and Escape always answers No.
        box.setDefaultButton(default_answer == MsgResult::No ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgResult::Ok;
}

bool TApplication::ExecuteFileDialog(FileDialogRequest& request) {
    if (FileDialogAnswerer) return FileDialogAnswerer(request);

    const bool save = request.kind == FileDialogRequest::Kind::Save;
    QFileDialog dialog(DialogParent(), FromText(request.title), FromText(request.initial_dir),
                       FromText(request.filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question is left to the caller.
    if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.default_ext.empty()) dialog.setDefaultSuffix(FromText(request.default_ext));
    if (!request.file_name.empty()) dialog.selectFile(FromText(request.file_name));
    // On cancel or an empty selection, request is left untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    request.file_name = ToText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    return true;
}

bool TFileDialog::Execute() {
    FileDialogRequest request{kind_, Title, InitialDir, FileName, Filter, DefaultExt};
    // FileName changes only when the dialog was accepted; with no Application, Execute returns
    // false.
    if (!Application || !Application->ExecuteFileDialog(request)) return false;
    FileName = request.file_name;
    return true;
}

} // namespace trimora
