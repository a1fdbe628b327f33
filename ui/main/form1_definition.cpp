// The main window's form definition: every control with its name, kind, place, caption,
// hint and tab order. The order of creation is the one the language file's lines follow
// (controls without a window first, then the windowed ones), so keep new controls at the
// end of their group.
#include "ui/main/form1.h"
#include "ui/main/glyphs.h"

#include <QFont>

#include <algorithm>
#include <vector>

namespace trimora {

namespace {

enum class Kind { Label, Edit, Button, BitBtn, CheckBox, Panel, Memo, TrackBar, MediaPlayer };

struct ControlDefinition {
    const char* name;
    Kind kind;
    int left, top, width, height;
    const char* caption; // the text, for edits and the memo
    const char* hint;
    // -1: not a tab stop of its own. A fraction puts a control added later between the
    // designed ones, in the order the eye reads the row.
    double tab;
};

const ControlDefinition kControls[] = {
    {"Label2", Kind::Label, 40, 250, 40, 13, "Start at :", "Enter ms or  HH:MM:SS", -1},
    {"Label3", Kind::Label, 40, 274, 37, 13, "End at :", "", -1},
    {"Position", Kind::Label, 32, 186, 82, 13, "Jump to position :", "", -1},
    {"Label1", Kind::Label, 32, 42, 78, 13, "&Wav file to split :", "", -1},
    {"sortie", Kind::Label, 32, 74, 82, 13, "&Save split file as :", "", -1},
    {"Label4", Kind::Label, 280, 186, 30, 13, "(in ms)", "", -1},
    {"Coeff", Kind::Label, 174, 300, 25, 13, "Coeff", "", -1},
    {"Offset", Kind::Label, 260, 300, 28, 13, "Offset", "", -1},
    // Loudness's fields, where Normalise's stand: only one of the two shows at a time.
    {"Target", Kind::Label, 174, 300, 32, 13, "&Target", "", -1},
    {"Lufs", Kind::Label, 270, 300, 24, 13, "LUFS", "", -1},
    {"Debut", Kind::Edit, 96, 248, 121, 21, "0", "Enter ms or  HH:MM:SS", 11},
    {"Fin", Kind::Edit, 96, 272, 121, 21, "0", "Enter ms or  HH:MM:SS", 14},
    {"PlayDeb", Kind::BitBtn, 280, 248, 21, 20, "", "Play at Start Position", 13},
    {"FileC", Kind::Button, 312, 40, 21, 20, "...", "", 1},
    {"MediaPlayer1", Kind::MediaPlayer, 96, 128, 85, 20, "", "", 5},
    {"Pos", Kind::Edit, 128, 184, 121, 21, "0", "Position is ms or  HH:MM:SS", 9},
    {"PlayFin", Kind::BitBtn, 280, 272, 21, 20, "", "Play at end Position", 16},
    {"Progress", Kind::TrackBar, 8, 152, 329, 17, "", "", 8},
    {"DebCur", Kind::Button, 224, 248, 49, 20, "Now", "Start at current Position", 12},
    {"FinCur", Kind::Button, 224, 272, 49, 20, "Now", "End at current Position", 15},
    {"SorChoos", Kind::Button, 312, 72, 21, 20, "...", "", 3},
    {"AutoPlay", Kind::CheckBox, 16, 128, 73, 17, "Aut&o play", "", 4},
    {"ChkLoop", Kind::CheckBox, 280, 128, 57, 17, "&Loop", "", 7},
    {"FichSor", Kind::Edit, 128, 72, 177, 21, "output.wav", "", 2},
    {"Fich", Kind::Edit, 128, 40, 177, 21, "input.wav", "Enter File Name", 0},
    {"Panel1", Kind::Panel, 8, 8, 329, 17, "Wave Selection", "", 17},
    {"Panel2", Kind::Panel, 8, 104, 329, 17, "Media Player", "", 18},
    {"Panel3", Kind::Panel, 8, 216, 329, 17, "Sample Selection", "", 19},
    {"Go", Kind::BitBtn, 8, 342, 65, 25, "&Go", "Begin Split", 23},
    {"Memo1", Kind::Memo, 0, 372, 345, 17, "Memo1", "", -1},
    {"About", Kind::BitBtn, 184, 342, 65, 25, "&About", "Display Informations about Trimora", 26},
    {"Quit", Kind::BitBtn, 272, 342, 65, 25, "&Quit", "Quit Trimora", 27},
    {"Reload", Kind::BitBtn, 96, 342, 65, 25, "&Reload", "Reload File from disk", 24},
    {"PshGraph", Kind::BitBtn, 200, 128, 65, 20, "Graph", "Display signal Graphic", 6},
    {"EdtCoeff", Kind::Edit, 204, 297, 50, 21, "EdtCoeff", "Volume Coefficient", 20},
    {"EdtOffset", Kind::Edit, 292, 297, 45, 21, "EdtOffset", "Absolute offset to add", 21},
    {"Normalise", Kind::CheckBox, 16, 299, 76, 17, "Normalise", "Change signal Amplitude an Offset",
     22},
    {"PshJump", Kind::BitBtn, 256, 184, 21, 21, "", "Play at Position", 10},
    // Below Normalise (whose row keeps room for a box beside it): how Go writes the cut. One
    // row, so that the window stays within a 1280 by 800 screen at twice the scale.
    {"ChkSnap", Kind::CheckBox, 16, 320, 134, 17, "Snap to zero crossing",
     "Move Start and End to where every channel crosses zero, within 10 ms", 22.5},
    {"ChkKeepMeta", Kind::CheckBox, 152, 320, 98, 17, "Keep metadata",
     "Keep the input's bext, iXML, markers and other chunks, fixed up for the section", 22.5},
    {"ChkAlign", Kind::CheckBox, 252, 320, 88, 17, "Align for CoW",
     "Align for copy-on-write file systems: place the samples so that Btrfs or XFS can share "
     "the input's blocks",
     22.5},
    // Beside Normalise, and never with it: measure the section, then cut it at the one gain
    // that brings it to the target (the command line's -L).
    {"ChkLoudness", Kind::CheckBox, 96, 299, 74, 17, "Lo&udness",
     "Bring the section to a loudness target with one gain, under a true-peak ceiling", 22.1},
    {"EdtTarget", Kind::Edit, 212, 297, 54, 21, "-23",
     "Loudness in LUFS (-23 broadcast, -16 podcasts), and after a colon the true-peak ceiling "
     "in dBTP (-1 when not given): -16:-1",
     22.2},
};

TControl* Create(TForm& form, const ControlDefinition& definition) {
    switch (definition.kind) {
    case Kind::Label:
        return new TLabel(&form, definition.name);
    case Kind::Edit:
        return new TEdit(&form, definition.name);
    case Kind::Button:
        return new TButton(&form, definition.name);
    case Kind::BitBtn:
        return new TBitBtn(&form, definition.name);
    case Kind::CheckBox:
        return new TCheckBox(&form, definition.name);
    case Kind::Panel:
        return new TPanel(&form, definition.name);
    case Kind::Memo: {
        auto* memo = new TMemo(&form, definition.name);
        memo->SetReadOnly(true);
        memo->SetEnabled(false); // the status line; debug mode enables it
        memo->SetStatusLine(true);
        // A click may focus it in debug mode, to select text; Tab passes it by.
        memo->setFocusPolicy(Qt::ClickFocus);
        return memo;
    }
    case Kind::TrackBar:
        return new TTrackBar(&form, definition.name);
    case Kind::MediaPlayer:
        return new TMediaPlayer(&form, definition.name);
    }
    return nullptr;
}

} // namespace

void DefineForm1(TForm& form) {
    form.SetName("Form1");
    form.SetCaption("Trimora");
    // A fixed window: title bar with the system menu and minimise only.
    form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
    form.SetFixedClientSize(344, 388);
    // The layout is in pixels of a 96 dpi screen with an 8-point sans serif, 11 pixels
    // high; Qt scales both together on a denser screen.
    // Any sans serif will do: the labels grow with their text.
    form.SetDesignFont();
    form.setWindowIcon(Form1Icon());
    form.SetShowHint(true);
    form.SetDragModeAutomatic(true);

    std::vector<std::pair<double, QWidget*>> tab_stops;
    for (const ControlDefinition& definition : kControls) {
        TControl* control = Create(form, definition);
        control->SetCaption(definition.caption);
        control->SetHint(definition.hint);
        // Labels are as wide as their caption (SetCaption sizes them); the rest keep
        // the size given here.
        if (definition.kind == Kind::Label)
            control->Widget()->move(definition.left, definition.top);
        else
            control->SetBounds(definition.left, definition.top, definition.width,
                               definition.height);
        if (definition.kind == Kind::BitBtn)
            static_cast<TBitBtn*>(control)->SetGlyph(Form1Glyph(definition.name));
        if (definition.tab >= 0) tab_stops.emplace_back(definition.tab, control->Widget());
    }
    form.Control<TLabel>("Label1")->SetFocusControl(form.Control<TEdit>("Fich"));
    form.Control<TLabel>("sortie")->SetFocusControl(form.Control<TEdit>("FichSor"));
    form.Control<TLabel>("Target")->SetFocusControl(form.Control<TEdit>("EdtTarget"));

    std::stable_sort(tab_stops.begin(), tab_stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tab_stops.size(); ++i)
        QWidget::setTabOrder(tab_stops[i - 1].second, tab_stops[i].second);

    auto* slider = form.Control<TTrackBar>("Progress");
    slider->SetFrequency(1);

    auto* open = form.AddComponent(std::make_unique<TOpenDialog>("OpenDialog1"));
    open->DefaultExt = "wav";
    open->Filter = "wav (*.wav)";
    auto* save = form.AddComponent(std::make_unique<TSaveDialog>("SaveDialog1"));
    save->Filter = "wav (*.wav)";
    auto* timer = form.AddComponent(std::make_unique<TTimer>("Timer1"));
    timer->SetInterval(200);
}

} // namespace trimora
