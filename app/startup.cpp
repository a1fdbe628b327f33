#include "app/startup.h"

#include "app/about_form.h"
#include "app/splash_form.h"
#include "ui/graph/graph_window.h"
#include "ui/main/form1.h"

#include <QFileInfo>

namespace trimora {

std::string InputFileArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        return QFileInfo(argument).absoluteFilePath().toStdString();
    }
    return {};
}

int StartApplication(TApplication& application, const std::string& input_file) {
    CreateAboutForm = CreateFAbout;
    try {
        application.SetTitle("Trimora");
        // The first window built is the main one: closing it ends the program.
        application.CreateForm(Form1);
        if (!input_file.empty()) Form1->OpenInputFile(input_file);
        // Visible as soon as it is built, so it is up while the graph window is built
        // and before the loop shows the main window.
        CreateSplashForm(application);
        application.CreateForm(FGraph); // hidden until the Graph button
        application.Run();
    } catch (const Exception& error) {
        application.ShowException(error);
    } catch (const std::exception& error) {
        application.ShowException(Exception(error.what()));
    }
    return 0;
}

} // namespace trimora
