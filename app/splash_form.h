#pragma once
// The splash screen: the program's picture on black, on top of every window, for the
// first two seconds or so. The start builds it right after the main window; the main
// window's timer brings it to the front and then destroys it.
#include "app/app_controls.h"
#include "platform/application.h"
#include "platform/forms.h"

namespace trimora {

class TSplashForm : public TForm {
  public:
    // Builds it visible, 419 x 287, centred on the primary screen.
    explicit TSplashForm(TComponent* owner);
    ~TSplashForm() override;

    TImage* const Image1;

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Builds the splash screen through the application object and stores it in SplashForm.
void CreateSplashForm(TApplication& application);

} // namespace trimora
