#include "app/startup.h"

#include "app/about_form.h"
#include "app/splash_form.h"
#include "ui/graph/graph_window.h"
#include "ui/main/form1.h"

namespace trimora {

int StartApplication(TApplication& application) {
    CreateAboutForm = CreateFAbout;
    try {
        application.SetTitle("Trimora");
        // The first window built is the main one: closing it ends the program.
        application.CreateForm(Form1);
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
