// Trimora's entry: --help and --version on the terminal, or the toolkit and the
// application object, then the start (startup.h).
#include "app/command_line.h"
#include "app/startup.h"
#include "platform/application.h"
#include "platform/core/conversions.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Answered before the toolkit starts: it would want a display first.
    if (const auto answer = trimora::TerminalAnswer({argv + 1, argv + argc})) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    QApplication qt_application(argc, argv);
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrane.trimora"));
    // Numbers are typed and shown with the user's decimal separator.
    const QChar separator = QLocale::system().decimalPoint().at(0);
    trimora::SetDecimalSeparator(separator.toLatin1() ? separator.toLatin1() : '.');

    trimora::TApplication application;
    return trimora::StartApplication(application,
                                     trimora::InputFileArgument(QCoreApplication::arguments()));
}
