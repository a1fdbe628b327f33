// Trimora's entry: name the application, build the main window, run the message loop.
// An error that escapes the start is shown in a box captioned with the title, and the
// program ends.
#include "platform/application.h"
#include "platform/core/conversions.h"
#include "ui/graph/graph_window.h"
#include "ui/main/form1.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[]) {
    QApplication qt_application(argc, argv);
    // Numbers are typed and shown with the user's decimal separator.
    const QChar separator = QLocale::system().decimalPoint().at(0);
    trimora::SetDecimalSeparator(separator.toLatin1() ? separator.toLatin1() : '.');

    trimora::TApplication application;
    try {
        application.SetTitle("Trimora");
        application.CreateForm(trimora::Form1);
        application.CreateForm(trimora::FGraph);
        application.Run();
    } catch (const trimora::Exception& error) {
        application.ShowException(error);
    } catch (const std::exception& error) {
        application.ShowException(trimora::Exception(error.what()));
    }
    return 0;
}
