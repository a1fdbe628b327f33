#pragma once
// The main window's pictures, drawn at run time: the window icon and the glyphs of its
// bitmap buttons.
#include <QIcon>

#include <string>

namespace trimora {

QIcon Form1Icon();
// The glyph of the named bitmap button; an empty icon for any other name.
QIcon Form1Glyph(const std::string& button);

} // namespace trimora
