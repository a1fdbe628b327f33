#include "app/about_form.h"

#include "platform/application.h"
#include "platform/core/string_list.h"
#include "platform/core/version.h"
#include "platform/event_guard.h"
#include "ui/main/form1.h"

#include <QIcon>
#include <QPalette>

namespace trimora {

TFAbout::TFAbout(TComponent* owner)
    : TForm(owner, "FAbout"), Panel1(new TPanel(this, "Panel1")),
      Image1(new TImage(this, "Image1", Panel1)), Image2(new TImage(this, "Image2", Panel1)),
      Image3(new TImage(this, "Image3", Panel1)),
      StaticText1(new TStaticText(this, "StaticText1", Panel1)),
      BitBtn1(new TBitBtn(this, "BitBtn1")), GroupBox1(new TGroupBox(this, "GroupBox1")),
      Licence(new TMemo(this, "Licence")) {
    SetCaption("About Trimora");
    // A fixed box: title bar with the system menu and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    SetFixedClientSize(377, 304);
    SetDesignFont();
    setWindowIcon(QIcon(QStringLiteral(":/trimora/trimora.png")));
    SetDragModeAutomatic(true);

    // A white card with a sunken edge holding the pictures and the version.
    Panel1->SetBounds(8, 8, 361, 113);
    Panel1->SetCaption("Panel1"); // lies under the pictures, as designed
    Panel1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    Panel1->setAutoFillBackground(true);

    Image1->SetBounds(8, 8, 289, 25);
    Image1->LoadPicture(QStringLiteral(":/trimora/about-name.jpg"));
    Image2->SetBounds(8, 32, 345, 49);
    Image2->LoadPicture(QStringLiteral(":/trimora/about-wave.jpg"));
    Image3->SetBounds(8, 80, 169, 25);
    Image3->LoadPicture(QStringLiteral(":/trimora/about-credit.bmp"));
    StaticText1->SetBounds(270, 84, 77, 17);
    StaticText1->SetCaption(std::string("Ver ") + kVersion);

    BitBtn1->SetBounds(160, 272, 75, 25);
    BitBtn1->SetCaption("Ok");
    BitBtn1->OnClick = [this](TObject* Sender) { BitBtn1Click(Sender); };

    GroupBox1->SetBounds(8, 128, 361, 129);
    GroupBox1->SetCaption("License Agreement");
    Licence->setParent(GroupBox1);
    Licence->SetBounds(8, 16, 345, 105);
    // Unlike the main window's one-line status memo: a read-only page of text that wraps
    // and scrolls, on the window's own colour.
    Licence->SetReadOnly(true);
    Licence->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Licence->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette face = Licence->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    Licence->setPalette(face);
    Licence->SetText("Licence");
    Licence->show();

    setTabOrder(BitBtn1, Licence);
    BitBtn1->setFocus();

    // The licence is read as part of building the box; whatever goes wrong there is
    // reported like any handler's error and does not stop the box from appearing.
    RunGuarded(this, [this] { FormCreate(this); });
    CenterOnScreen();
}

TFAbout::~TFAbout() {
    BeginDestroy();
    if (FAbout == this) FAbout = nullptr;
}

void TFAbout::FormCreate(TObject*) {
    TStringList lines;
    lines.LoadFromFile(LicenceFileFor(Application->ExeName()));
    // Every line, the last one too, ends with a line break.
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        text += lines.Strings(i);
        text += "\r\n";
    }
    Licence->SetText(text);
}

void TFAbout::BitBtn1Click(TObject*) {
    Hide();
}

void TFAbout::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (plain) {
            BitBtn1->click();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    TForm::keyPressEvent(event);
}

std::string LicenceFileFor(const std::string& executable) {
#ifdef _WIN32
    const std::size_t separator = executable.find_last_of("\\/");
#else
    const std::size_t separator = executable.rfind('/');
#endif
    const std::size_t name = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t length = executable.size() - name;
    // A name such as trimora.exe: at least one character, a dot and three characters
    // without a dot among them.
    const bool three_letter_extension =
        length >= 5 && executable[executable.size() - 4] == '.' &&
        executable.find('.', executable.size() - 3) == std::string::npos;
    if (three_letter_extension) return executable.substr(0, executable.size() - 3) + "LIC";
    return executable + ".LIC";
}

void CreateFAbout() {
    if (!Application) return;
    // Reading a missing licence puts a status text up, which lets pending events run; a
    // second press of About waiting among them must not build a second box.
    static bool building = false;
    if (building) return;
    building = true;
    // The application clears this reference when it destroys the box; FAbout, which the
    // main window reads, is cleared by the box itself.
    static TFAbout* about = nullptr;
    try {
        Application->CreateForm(about);
    } catch (...) {
        building = false;
        throw;
    }
    building = false;
    FAbout = about;
}

} // namespace trimora
