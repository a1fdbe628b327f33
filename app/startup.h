#pragma once
// The program's start: names the application, builds the main window, the splash screen
// and the graph window in that order, and runs the message loop. An exception that
// escapes any of it ends the start there and is shown in an error box captioned with
// the title. The caller owns the QApplication and the TApplication, so a test can run
// the whole start with its own boxes and end the loop itself.
//
// Main header of trimora_app, with the splash screen and the about box. Not here: the
// windows that do the work (ui/).
#include "platform/application.h"

#include <QStringList>

#include <string>

namespace trimora {

// The file named on the command line (`trimora FILE.wav`, as a file manager's "Open
// with" runs it): the first argument after the program's name that is no option, made
// absolute. Empty when there is none.
std::string InputFileArgument(const QStringList& arguments);

// Returns 0, the program's exit status, once the main window has closed or the start
// has failed. A non-empty input_file becomes the main window's input.
int StartApplication(TApplication& application, const std::string& input_file = {});

} // namespace trimora
