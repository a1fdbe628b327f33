#include "ui/lang/form_lang.h"

#include "platform/sysutils.h"
#include "platform/core/executable_path.h"
#include "text/text_conversions.h"

#include <cstring>

namespace trimora {

namespace {

bool IsCaptionClass(const TControl& control) {
    // The class's own name only: a kind derived from one of these does not count.
    static const char* const kCaptionClasses[] = {"TButton", "TLabel", "TBitBtn", "TCheckBox",
                                                  "TPanel"};
    for (const char* name : kCaptionClasses)
        if (std::strcmp(control.ClassName(), name) == 0) return true;
    return false;
}

} // namespace

TFormLang::TFormLang(TComponent* owner, const FormDefinition& definition) : TForm(owner) {
    definition(*this);
    language_file_error_ = ApplyLanguageFile(*this);
}

std::string ControlCaption(const TControl& control) {
    return IsCaptionClass(control) ? control.Caption() : std::string();
}

void SetControlCaption(TControl& control, const std::string& text) {
    if (IsCaptionClass(control)) control.SetCaption(text);
}

std::string ApplyLanguageFile(TForm& form) {
    const std::string path = ExeDirectory() + form.Name() + ".lng";
    TStringList lines;
    TStringList fields;
    TStringList to_write;

    // A file that is there but cannot be read is left alone: neither applied nor
    // overwritten, so whatever the translator has in it is not lost.
    try {
        if (FileExists(path)) lines.LoadFromFile(path);
    } catch (const Exception&) {
        return {};
    }

    const std::vector<TControl*> controls = form.Controls();
    for (int i = 0; i < lines.Count(); ++i) {
        SplitFields(';', lines.Strings(i), fields);
        const std::string& name = fields.Strings(0);
        for (TControl* control : controls) {
            if (control->Name() != name) continue;
            // A line cut short by hand has no caption to give: skip it rather than refuse
            // to build the window at every start until someone mends the file.
            if (fields.Count() < 3) continue;
            SetControlCaption(*control, fields.Strings(2));
            if (fields.Count() >= 4) control->SetHint(fields.Strings(3));
        }
    }

    for (TControl* control : controls)
        to_write.Add(control->Name() + ";" + control->ClassName() + ";" + ControlCaption(*control) +
                     ";" + control->Hint());

    std::string error;
    try {
        to_write.SaveToFile(path);
    } catch (const Exception& failure) {
        error = failure.Message();
    }
    form.SetShowHint(true);
    return error;
}

} // namespace trimora
