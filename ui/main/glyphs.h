#pragma once
// The main window's pictures, drawn at run time: the window icon and the glyphs of its
// bitmap buttons.
#include <QIcon>

#include <string>

namespace trimora {

QIcon Form1Icon();
// The glyph of the named bitmap button ("Stop": Go's while a cut runs); an empty icon for
// any other name.
QIcon Form1Glyph(const std::string& button);

} // namespace trimora
