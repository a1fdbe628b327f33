#include "ui/main/edit_conversions.h"

#include "text/text_conversions.h"

namespace trimora {

void EnsureWavExtension(TEdit* edit) {
    const std::string text = edit->Text();
    const std::string ensured = EnsureWavExtensionText(text);
    // Only a real change touches the field, so its Modified state stays otherwise.
    if (ensured != text) edit->SetText(ensured);
}

void ConvertTimeField(TEdit* edit) {
    const std::string text = edit->Text();
    if (text.find(':') == std::string::npos) return; // plain milliseconds: left as typed
    edit->SetText(ConvertTimeText(text));
}

void ReformatNumber(TEdit* edit) {
    edit->SetText(ReformatNumberText(edit->Text()));
}

} // namespace trimora
