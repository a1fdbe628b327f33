#pragma once
// The base of every window whose captions and hints come from a language file beside the
// executable, named after the window (Form1.lng). Building such a window applies the file
// to its controls and writes it back at once from the controls as they then stand, so a
// translator always has a complete file to edit. Lines are "name;class;caption;hint".
//
// Main header of trimora_lang. Not a window of its own, and it knows no particular window.
#include "platform/core/string_list.h"
#include "platform/forms.h"

#include <functional>
#include <string>

namespace trimora {

class TFormLang : public TForm {
  public:
    // Creates the window's controls with the definition, then applies and rewrites the
    // language file, all before the derived window's own constructor runs.
    using FormDefinition = std::function<void(TForm&)>;
    TFormLang(TComponent* owner, const FormDefinition& definition);

    // Why the language file could not be written at the last build, or empty. Such a
    // failure does not stop the window from being built (an installed program may sit in
    // a folder the user cannot write to); the derived window shows it once it can.
    const std::string& LanguageFileError() const { return language_file_error_; }

  private:
    std::string language_file_error_;
};

// Reads, applies and rewrites the form's language file. Returns the message of a failed
// rewrite, or the empty text.
std::string ApplyLanguageFile(TForm& form);
// The caption of a control of a caption class (TButton, TLabel, TBitBtn, TCheckBox,
// TPanel, by its own class name exactly), otherwise the empty text.
std::string ControlCaption(const TControl& control);
// Sets the caption of a control of a caption class; does nothing for any other.
void SetControlCaption(TControl& control, const std::string& text);

} // namespace trimora
