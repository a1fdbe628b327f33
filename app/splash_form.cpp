#include "app/splash_form.h"

#include "ui/main/form1.h"

#include <QPalette>

namespace trimora {

TSplashForm::TSplashForm(TComponent* owner)
    : TForm(owner, "SplashForm"), Image1(new TImage(this, "Image1")) {
    SetCaption("Splash"); // never shown: the window has no title bar
    // No frame, above every other window, and no entry of its own in the taskbar.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // It shows itself on top at every tick, but the keys stay with the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetDesignFont();
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    // The 400 x 250 picture sits in the middle of a larger window, so a black margin
    // frames it.
    Image1->SetCenter(true);
    Image1->LoadPicture(QStringLiteral(":/trimora/splash.jpg"));

    resize(401, 255); // the size it was designed at
    resize(width(), 287);
    resize(419, height());
    CenterOnScreen();
    Show();
}

TSplashForm::~TSplashForm() {
    BeginDestroy();
    // Whoever destroys it (the timer or the application at the end), the reference
    // must not outlive it.
    if (SplashForm == this) SplashForm = nullptr;
}

void TSplashForm::resizeEvent(QResizeEvent* event) {
    TForm::resizeEvent(event);
    Image1->setGeometry(rect()); // the picture control fills the whole window
}

void CreateSplashForm(TApplication& application) {
    // The application clears this reference when it destroys the window; SplashForm,
    // which the main window's timer reads, is cleared by the window itself.
    static TSplashForm* splash = nullptr;
    application.CreateForm(splash);
    SplashForm = splash;
}

} // namespace trimora
