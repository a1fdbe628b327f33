#pragma once
// The about box: the program's name and pictures, its version and the licence, read
// from the licence file beside the executable. The main window's About button builds it
// on its first press; later presses show the same box again.
#include "app/app_controls.h"
#include "platform/controls.h"
#include "platform/forms.h"

#include <QKeyEvent>

#include <string>

namespace trimora {

class TFAbout : public TForm {
  public:
    // Builds the box, fills the licence text (FormCreate) and centres it on the primary
    // screen. A licence file that cannot be read goes to the application's exception
    // handler; the box is built all the same.
    explicit TFAbout(TComponent* owner);
    ~TFAbout() override;

    TPanel* const Panel1;
    TImage* const Image1;
    TImage* const Image2;
    TImage* const Image3;
    TStaticText* const StaticText1;
    TBitBtn* const BitBtn1;
    TGroupBox* const GroupBox1;
    TMemo* const Licence;

    void FormCreate(TObject* Sender);
    void BitBtn1Click(TObject* Sender);

  protected:
    // Ok is both the default and the cancel button: Enter and Escape press it.
    void keyPressEvent(QKeyEvent* event) override;
};

// The licence file of an executable: its path with the last three characters replaced by
// "LIC" when its name ends in a three-letter extension (trimora.exe gives trimora.LIC),
// otherwise with ".LIC" appended (trimora gives trimora.LIC).
std::string LicenceFileFor(const std::string& executable);

// Builds the about box through the application object and stores it in FAbout: the
// recipe the start-up hands to the main window's About button.
void CreateFAbout();

} // namespace trimora
