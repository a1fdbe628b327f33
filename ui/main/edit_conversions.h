#pragma once
// The conversions of typed text, applied to an edit field: read the field, convert, write
// the result back. The conversions themselves are the Qt-free ones of ui/main/core.
#include "platform/controls.h"

namespace trimora {

// Appends ".wav" unless the text already ends in it, in any letter case.
void EnsureWavExtension(TEdit* edit);
// Rewrites minutes:seconds or hours:minutes:seconds as milliseconds; a text without a
// colon stays as it is. A seconds part that is no number raises EConvertError and leaves
// the field unchanged.
void ConvertTimeField(TEdit* edit);
// Re-renders the number in the field, or puts "1" there when it holds none.
void ReformatNumber(TEdit* edit);

} // namespace trimora
