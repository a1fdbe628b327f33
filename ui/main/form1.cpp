#include "ui/main/form1.h"

#include "engine/cut.h"
#include "engine/failure.h"
#include "engine/loudness.h"
#include "engine/loudness_target.h"
#include "engine/split.h"
#include "engine/wave_file.h"
#include "platform/core/conversions.h"
#include "platform/core/executable_path.h"
#include "platform/event_guard.h"
#include "platform/sysutils.h"
#include "text/text_conversions.h"
#include "ui/main/edit_conversions.h"
#include "ui/main/glyphs.h"

#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace trimora {

TForm1* Form1 = nullptr;
TGraphView* FGraphView = nullptr;
TForm* SplashForm = nullptr;
TForm* FAbout = nullptr;
std::function<void()> CreateAboutForm;
std::string DebugLogPath;
std::FILE* DebugLog = nullptr;

namespace {

// The engine's way to the window: status texts go to the status line, questions to the
// application's message box, and files are looked up as the platform does.
class WindowHost final : public EngineHost {
  public:
    explicit WindowHost(TForm1& window) : window_(window) {}

    void show_status(const std::string& text) override {
        // A failure's text reaches both the error stream and the status line: once is
        // enough on the screen.
        if (!shown_error_.empty() && Trimmed(text) == shown_error_) {
            shown_error_.clear();
            return;
        }
        shown_error_.clear();
        window_.ShowStatus(text);
    }

    // The engine's error-stream line names the cause ("Trimora: Cannot open file ...");
    // the box that follows only says that there were errors. A desktop user sees no error
    // stream, so the line goes to the status line (and so the debug log) now and heads
    // the next box.
    void error_output(const std::string& text) override {
        EngineHost::error_output(text);
        const std::string line = Trimmed(text);
        if (line.empty()) return;
        pending_.push_back(line);
        window_.ShowStatus(line);
        shown_error_ = line;
    }

    MessageAnswer message_box(const std::string& message, const std::string& caption,
                              MessageButtons buttons) override {
        std::string text;
        for (const std::string& line : pending_)
            if (line != Trimmed(message)) text += line + "\n";
        text += message;
        pending_.clear();
        shown_error_.clear();
        if (!Application)
            return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
        if (buttons == MessageButtons::YesNo) {
            const MsgResult answer =
                Application->MessageBox(text, caption, MsgButtons::YesNo, MsgIcon::Warning);
            return answer == MsgResult::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        }
        Application->MessageBox(text, caption, MsgButtons::Ok, MsgIcon::Error);
        return MessageAnswer::Ok;
    }

    bool file_exists(const std::string& path) override { return FileExists(path); }

    void keep_alive() override {
        if (Application) Application->ProcessMessages();
    }

  private:
    static std::string Trimmed(std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }

    TForm1& window_;
    std::vector<std::string> pending_; // error-stream lines not yet shown in a box
    std::string shown_error_;          // the line the status line shows from the stream
};

struct TransportKey {
    const char* keys; // the first is the one the tooltips show
    void (TForm1::*action)();
};

const TransportKey kTransportKeys[] = {
    {"Ctrl+B;Ctrl+[", &TForm1::SetStartHere}, {"Ctrl+N;Ctrl+]", &TForm1::SetEndHere},
    {"Ctrl+Space", &TForm1::PlayPause},       {"Shift+F5", &TForm1::PlayToStart},
    {"Shift+F6", &TForm1::PlayFromStart},     {"Shift+F7", &TForm1::PlayToEnd},
    {"Shift+F8", &TForm1::PlayFromEnd},
};

std::string FirstKey(void (TForm1::*action)()) {
    for (const TransportKey& key : kTransportKeys)
        if (key.action == action)
            return QString::fromLatin1(key.keys).section(';', 0, 0).toStdString();
    return {};
}

// How far Snap looks for a zero crossing, as the command line's --snap 10 does.
constexpr std::int64_t kSnapReachMs = 10;

// The offset field reaches the cut as a whole number, its fraction cut off toward zero.
// Values beyond the 32-bit range stop at its ends rather than wrap.
std::int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (truncated <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

} // namespace

TForm1::TForm1(TComponent* owner)
    : TFormLang(owner, DefineForm1), Label2(Control<TLabel>("Label2")),
      Label3(Control<TLabel>("Label3")), Position(Control<TLabel>("Position")),
      Label1(Control<TLabel>("Label1")), sortie(Control<TLabel>("sortie")),
      Label4(Control<TLabel>("Label4")), Coeff(Control<TLabel>("Coeff")),
      Offset(Control<TLabel>("Offset")), Debut(Control<TEdit>("Debut")), Fin(Control<TEdit>("Fin")),
      PlayDeb(Control<TBitBtn>("PlayDeb")), FileC(Control<TButton>("FileC")),
      MediaPlayer1(Control<TMediaPlayer>("MediaPlayer1")), Pos(Control<TEdit>("Pos")),
      PlayFin(Control<TBitBtn>("PlayFin")), Progress(Control<TTrackBar>("Progress")),
      DebCur(Control<TButton>("DebCur")), FinCur(Control<TButton>("FinCur")),
      SorChoos(Control<TButton>("SorChoos")), AutoPlay(Control<TCheckBox>("AutoPlay")),
      ChkLoop(Control<TCheckBox>("ChkLoop")), FichSor(Control<TEdit>("FichSor")),
      Fich(Control<TEdit>("Fich")), Panel1(Control<TPanel>("Panel1")),
      Panel2(Control<TPanel>("Panel2")), Panel3(Control<TPanel>("Panel3")),
      Go(Control<TBitBtn>("Go")), Memo1(Control<TMemo>("Memo1")), About(Control<TBitBtn>("About")),
      Quit(Control<TBitBtn>("Quit")), Reload(Control<TBitBtn>("Reload")),
      PshGraph(Control<TBitBtn>("PshGraph")), EdtCoeff(Control<TEdit>("EdtCoeff")),
      EdtOffset(Control<TEdit>("EdtOffset")), Normalise(Control<TCheckBox>("Normalise")),
      PshJump(Control<TBitBtn>("PshJump")), ChkSnap(Control<TCheckBox>("ChkSnap")),
      ChkKeepMeta(Control<TCheckBox>("ChkKeepMeta")), ChkAlign(Control<TCheckBox>("ChkAlign")),
      ChkLoudness(Control<TCheckBox>("ChkLoudness")), Target(Control<TLabel>("Target")),
      EdtTarget(Control<TEdit>("EdtTarget")), Lufs(Control<TLabel>("Lufs")),
      OpenDialog1(Component<TOpenDialog>("OpenDialog1")),
      SaveDialog1(Component<TSaveDialog>("SaveDialog1")), Timer1(Component<TTimer>("Timer1")) {
    // The engine speaks to this window from now on; status texts during construction
    // already land in the status line.
    host_ = std::make_unique<WindowHost>(*this);
    previous_host_ = set_engine_host(host_.get());
    try {
        Initialise();
    } catch (...) {
        // A window that never came to be must leave no trace behind in the engine or
        // the application.
        set_engine_host(previous_host_);
        if (Application) Application->OnException = nullptr;
        throw;
    }
}

void TForm1::Initialise() {
    WireEvents();

    FLoading = 0;
    FUpdatingPosition = 0;
    FFileLoaded = 0;
    FPendingSeek = -1;
    CenterOnScreen();
    FTickCount = 0;
    FMediaError = 1;
    ShowStatus("Ready");
    Application->SetIcon(windowIcon());
    Go->SetCaption("Go");
    FLoading = 1;
    cut_running = false;
    Application->SetTitle("Trimora");
    Application->OnException = [this](TObject* Sender, const Exception& E) {
        HandleAppException(Sender, E);
    };
    LoadSettings();
    FReloadPending = 1;
    Normalise->SetState(cbUnchecked);
    EdtCoeff->SetText("1.0");
    EdtOffset->SetText("0");
    EdtCoeff->SetVisible(false);
    EdtOffset->SetVisible(false);
    Coeff->SetVisible(false);
    Offset->SetVisible(false);
    for (TControl* field : std::initializer_list<TControl*>{Target, EdtTarget, Lufs})
        field->SetVisible(ChkLoudness->Checked());
    if (FDebug) Memo1->SetEnabled(true);

    // A language file we could not rewrite is no reason not to start: say so in the
    // status line, after the settings so that debug mode logs it too.
    if (!LanguageFileError().empty()) HandleAppException(this, Exception(LanguageFileError()));
}

TForm1::~TForm1() {
    BeginDestroy();
    set_engine_host(previous_host_);
    if (Application) Application->OnException = nullptr;
}

void TForm1::WireEvents() {
    auto click = [this](void (TForm1::*handler)(TObject*)) {
        return [this, handler](TObject* Sender) { (this->*handler)(Sender); };
    };
    auto drop = [this](TObject* Sender, TObject* Source, int X, int Y) {
        OnDragDrop(Sender, Source, X, Y);
    };
    auto over = [this](TObject* Sender, TObject* Source, int X, int Y, bool& Accept) {
        OnDragOver(Sender, Source, X, Y, Accept);
    };

    OnActivate = click(&TForm1::InitAppli);
    OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
    OnClose = click(&TForm1::FinAppli);
    SetOnDragDrop(drop);
    SetOnDragOver(over);

    Fich->OnExit = click(&TForm1::FichChange);
    Fich->OnReturn = [this](TObject* Sender) {
        Fich->SetModified(true); // Enter loads the file again even when nothing changed
        FichChange(Sender);
    };
    Pos->OnReturn = [this](TObject* Sender) {
        Pos->SetModified(true); // Enter jumps even to the same place
        PosChange(Sender);
    };
    Fich->SetOnDragDrop(drop);
    Fich->SetOnDragOver(over);
    FileC->OnClick = click(&TForm1::FileCClick);
    FichSor->OnExit = click(&TForm1::FichSorChange);
    SorChoos->OnClick = click(&TForm1::SorChoosClick);
    AutoPlay->OnClick = click(&TForm1::AutoPlayClick);
    MediaPlayer1->OnNotify = click(&TForm1::Notif);
    PshGraph->OnClick = click(&TForm1::PshGraphClick);
    ChkLoop->OnClick = click(&TForm1::ChkLoopClick);
    // The three boxes of how Go writes the cut are settings of their own.
    for (const auto& [box, name] :
         {std::pair{ChkSnap, "Snap"}, std::pair{ChkKeepMeta, "KeepMetadata"},
          std::pair{ChkAlign, "Align"}}) {
        box->OnClick = [this, box = box, name = name](TObject*) {
            SaveSetting(name, box->Checked() ? "1" : "0");
        };
    }
    Progress->OnChange = click(&TForm1::ProgressChange);
    Progress->SetOnDragDrop(
        [this](TObject* Sender, TObject* Source, int X, int Y) { DragD(Sender, Source, X, Y); });
    Pos->OnExit = click(&TForm1::PosChange);
    PshJump->OnClick = click(&TForm1::posclick);
    Debut->OnExit = click(&TForm1::DebutChange);
    DebCur->OnClick = click(&TForm1::DebCurClick);
    PlayDeb->OnClick = click(&TForm1::posclick);
    Fin->OnExit = click(&TForm1::DebutChange);
    FinCur->OnClick = click(&TForm1::FinCurClick);
    PlayFin->OnClick = click(&TForm1::posclick);
    Normalise->OnClick = click(&TForm1::NormaliseClick);
    ChkLoudness->OnClick = click(&TForm1::LoudnessClick);
    EdtTarget->OnExit = click(&TForm1::TargetExit);
    EdtCoeff->OnExit = click(&TForm1::COeffExit);
    EdtOffset->OnExit = click(&TForm1::OffsetExit);
    Go->OnClick = click(&TForm1::GoClick);
    Reload->OnClick = click(&TForm1::ReloadClick);
    About->OnClick = click(&TForm1::AboutClick);
    Quit->OnClick = click(&TForm1::QuitClick);
    Timer1->OnTimer = click(&TForm1::zboot);

    for (TEdit* field : {Debut, Fin, Pos}) {
        field->OnKeyDown = [this, field](int key, Qt::KeyboardModifiers modifiers) {
            if (!NudgeTime(field, key, modifiers)) return false;
            if (field == Pos)
                FPendingSeek = StrToInt(Pos->Text());
            else
                UpdateLoop();
            return true;
        };
    }
    InstallTransportKeys(*this);
    DebCur->SetKeyText(FirstKey(&TForm1::SetStartHere));
    FinCur->SetKeyText(FirstKey(&TForm1::SetEndHere));
    PlayDeb->SetKeyText(FirstKey(&TForm1::PlayFromStart) + "; the " +
                        "seconds before it: " + FirstKey(&TForm1::PlayToStart));
    PlayFin->SetKeyText(FirstKey(&TForm1::PlayFromEnd) +
                        "; the seconds up to it: " + FirstKey(&TForm1::PlayToEnd));
    MediaPlayer1->SetPlayPauseKeyText(FirstKey(&TForm1::PlayPause));
}

// ---- Settings, status line, exceptions ----

void TForm1::LoadSettings() {
    FRegistry = std::make_unique<TRegistry>();
    FRegistry->OpenKey(SettingsKey, true);
    Fich->SetText(FRegistry->ReadString("Entree"));
    FichSor->SetText(FRegistry->ReadString("Sortie"));
    const std::string auto_play = FRegistry->ReadString("AutoPlay");
    FDebug = ParseIntOrZero(FRegistry->ReadString("Debug"));
    if (FDebug) {
        // Beside the program, or in the user's data folder where that takes no files.
        DebugLogPath = OwnFilesDirectory() + "trimora.dbg";
        // One log per process; a window built again in the same process starts it anew.
        if (DebugLog) std::fclose(DebugLog);
        DebugLog = std::fopen(DebugLogPath.c_str(), "wt");
    }
    // Ticking a box runs its click handler, which FLoading keeps from writing back.
    if (auto_play == "1") AutoPlay->SetState(cbChecked);
    if (FRegistry->ReadString("Loop") == "1") ChkLoop->SetState(cbChecked);
    ChkSnap->SetChecked(FRegistry->ReadString("Snap") == "1");
    ChkKeepMeta->SetChecked(FRegistry->ReadString("KeepMetadata") == "1");
    ChkAlign->SetChecked(FRegistry->ReadString("Align") == "1");
    ChkLoudness->SetChecked(FRegistry->ReadString("Loudness") == "1");
    const std::string target = FRegistry->ReadString("LoudnessTarget");
    if (!target.empty()) EdtTarget->SetText(target);
    const std::string pre_roll = FRegistry->ReadString("PreRoll");
    if (!pre_roll.empty()) FPreRollMs = std::clamp(ParseIntOrZero(pre_roll), 0, 60000);
    FRegistry->CloseKey();
    FLoading = 0;
}

void TForm1::SaveSetting(const std::string& name, const std::string& value) {
    if (FLoading) return;
    FRegistry->OpenKey(SettingsKey, false);
    FRegistry->WriteString(name, value);
    FRegistry->CloseKey();
}

void TForm1::ShowStatus(const std::string& text) {
    Memo1->SetText(text);
    Memo1->viewport()->repaint();
    // Pending events run here, nested: this is where a second press of Go cancels a cut.
    Application->ProcessMessages();
    if (FDebug && DebugLog) {
        std::fprintf(DebugLog, "%s\n", text.c_str());
        std::fflush(DebugLog);
    }
}

void TForm1::HandleAppException(TObject*, const Exception& E) {
    const std::string message = E.Message();
    if (message.compare(0, 14, "List index out") != 0) ShowStatus(message);
}

void TForm1::FichChange(TObject* Sender) {
    if (!FLoading) SaveSetting("Entree", Fich->Text());
    // A name typed and left (or Enter) is loaded as choosing it would be.
    if (Sender == Fich && Fich->Modified()) {
        Fich->SetModified(false);
        ReloadClick(Sender);
    }
}

void TForm1::OpenInputFile(const std::string& path) {
    Fich->SetText(path);
    FichChange(this);
    FReloadPending = 1;
}

void TForm1::FichSorChange(TObject*) {
    EnsureWavExtension(FichSor);
    if (!FLoading) SaveSetting("Sortie", FichSor->Text());
}

void TForm1::AutoPlayClick(TObject*) {
    if (!FLoading) SaveSetting("AutoPlay", AutoPlay->State() == cbChecked ? "1" : "0");
}

void TForm1::ChkLoopClick(TObject*) {
    SaveSetting("Loop", ChkLoop->State() == cbChecked ? "1" : "0");
    UpdateLoop();
}

void TForm1::UpdateLoop() {
    MediaPlayer& player = MediaPlayer1->Player();
    if (ChkLoop->State() == cbChecked)
        player.SetLoop(ParseIntOrZero(Debut->Text()), ParseIntOrZero(Fin->Text()));
    else
        player.ClearLoop();
}

// ---- The window's actions ----

void TForm1::FileCClick(TObject* Sender) {
    OpenDialog1->InitialDir = DirectoryOf(Fich->Text());
    OpenDialog1->FileName = Fich->Text();
    if (!OpenDialog1->Execute()) return;
    Fich->SetText(OpenDialog1->FileName);
    ReloadClick(Sender);
    FichChange(Sender);
}

void TForm1::SorChoosClick(TObject* Sender) {
    SaveDialog1->InitialDir = DirectoryOf(FichSor->Text());
    SaveDialog1->FileName = FichSor->Text();
    if (SaveDialog1->Execute()) FichSor->SetText(SaveDialog1->FileName);
    // Even a cancelled dialog leaves a name with its ending, stored.
    EnsureWavExtension(FichSor);
    FichSorChange(Sender);
}

void TForm1::DebutChange(TObject* Sender) {
    if (!Debut->Modified() && !Fin->Modified()) return;
    if (Sender == Debut || Sender == Fin) ConvertTimeField(static_cast<TEdit*>(Sender));
    UpdateLoop();
}

void TForm1::NormaliseClick(TObject*) {
    const bool visible = Normalise->State() == cbChecked;
    // A typed level and a loudness target do not go together: the newer choice wins.
    if (visible) ChkLoudness->SetChecked(false);
    EdtCoeff->SetVisible(visible);
    EdtOffset->SetVisible(visible);
    Coeff->SetVisible(visible);
    Offset->SetVisible(visible);
}

void TForm1::LoudnessClick(TObject*) {
    const bool on = ChkLoudness->Checked();
    if (on) Normalise->SetState(cbUnchecked);
    for (TControl* field : std::initializer_list<TControl*>{Target, EdtTarget, Lufs})
        field->SetVisible(on);
    SaveSetting("Loudness", on ? "1" : "0");
}

void TForm1::TargetExit(TObject*) {
    SaveSetting("LoudnessTarget", EdtTarget->Text());
}

void TForm1::COeffExit(TObject*) {
    ReformatNumber(EdtCoeff);
}

void TForm1::OffsetExit(TObject*) {
    ReformatNumber(EdtOffset);
}

void TForm1::GoClick(TObject*) {
    if (cut_running) {
        // A press during a cut reaches us through the status line's event pump: ask the
        // cut to stop at its next progress point.
        Go->SetCaption("Go");
        Go->SetGlyph(Form1Glyph("Go"));
        cut_running = false;
        return;
    }
    cut_running = true;
    Go->SetCaption("Stop");
    Go->SetGlyph(Form1Glyph("Stop"));
    // A player with nothing open has nothing to stop; that is no reason to refuse the cut.
    if (MediaPlayer1->Player().IsOpen()) {
        try {
            MediaPlayer1->Player().Stop();
        } catch (const Exception& E) {
            HandleAppException(Go, E);
        }
    }
    ShowStatus("Processing....");
    std::string reached; // what the loudness target came to, for after "Done"
    try {
        std::int32_t offset = TruncateToInt32(ParseRealOrZero(EdtOffset->Text()));
        double coefficient = ParseRealOrZero(EdtCoeff->Text());
        bool change_level = Normalise->State() == cbChecked;
        const std::int32_t end = FieldTime(Fin, Label3);
        const std::int32_t start = FieldTime(Debut, Label2);
        OutputOptions options;
        options.keep_metadata = ChkKeepMeta->Checked();
        options.align = ChkAlign->Checked();
        if (ChkLoudness->Checked()) {
            const LoudnessTarget target = TargetField();
            // Measured before anything is written: a Stop here leaves every file as it was.
            if (const auto measured = measure_section(Fich->Text(), start, end)) {
                const LoudnessGain gain =
                    loudness_gain(measured->loudness, target, measured->integer_samples);
                change_level = !gain.silent; // a range without signal is copied as it is
                coefficient = gain.coefficient;
                offset = 0;
                // Kept metadata describes the output: the measured values moved by the gain.
                options.loudness = bext_loudness_fields(shifted(measured->loudness, gain.gain_db));
                reached = reached_text(gain);
            }
        }
        // Nothing measured: Stop was pressed while measuring, and nothing is written.
        if (cut_running)
            cut_section(Fich->Text(), FichSor->Text(), start, end, change_level, coefficient,
                        offset, options);
    } catch (const Exception&) {
        // The engine has shown its box already; a start or end that is no number ends the
        // press quietly, and so does a Stop while measuring. Either way the cut did not
        // finish.
        cut_running = false;
    }
    ShowStatus(cut_running ? "Done" : "Canceled");
    if (cut_running && !reached.empty()) ShowStatus(reached);
    Go->SetCaption("Go");
    Go->SetGlyph(Form1Glyph("Go"));
    cut_running = false;
}

LoudnessTarget TForm1::TargetField() {
    if (const auto target = parse_loudness_target(EdtTarget->Text())) return *target;
    const std::string message = "\"Target\" holds no loudness: " + EdtTarget->Text() +
                                "\nGive a loudness in LUFS from -70 to 0, such as -23 or -16, "
                                "and after a colon a true-peak ceiling in dBTP (-1 when not "
                                "given), such as -16:-1";
    Application->MessageBox(message, "Error", MsgButtons::Ok, MsgIcon::Error);
    throw EConvertError(message);
}

std::int32_t TForm1::FieldTime(TEdit* field, TLabel* label) {
    try {
        return StrToInt(ConvertTimeText(field->Text()));
    } catch (const Exception&) {
        std::string name = label->Caption();
        while (!name.empty() && (name.back() == ':' || name.back() == ' '))
            name.pop_back();
        Application->MessageBox("\"" + name + "\" holds no time: " + field->Text(), "Error",
                                MsgButtons::Ok, MsgIcon::Error);
        throw;
    }
}

void TForm1::AboutClick(TObject*) {
    if (!FAbout && CreateAboutForm) CreateAboutForm();
    if (FAbout) FAbout->Show();
}

void TForm1::PshGraphClick(TObject*) {
    if (!FGraphView) return;
    FGraphView->ShowGraph();
    FGraphView->PshCurrentClick(nullptr);
}

void TForm1::QuitClick(TObject* Sender) {
    bool can_close = true;
    FormCloseQuery(Sender, can_close);
    if (can_close) Application->Terminate();
}

void TForm1::FormCloseQuery(TObject*, bool& CanClose) {
    if (!cut_running) return;
    const MsgResult answer =
        Application->MessageBox("A cut is running.\nStop it and quit ?", "Trimora",
                                MsgButtons::YesNo, MsgIcon::Question, MsgResult::No);
    // The cut may have ended while the box was open: then there is nothing to stop.
    if (answer != MsgResult::Yes) {
        CanClose = false;
        return;
    }
    if (cut_running) GoClick(Quit);
}

void TForm1::OnDragDrop(TObject*, TObject*, int, int) {
    status_message("DragDrop");
}

void TForm1::OnDragOver(TObject*, TObject*, int, int, bool&) {
    status_message("DragOver");
}

void TForm1::DragD(TObject*, TObject*, int, int) {
    status_message("DragD");
}

void TForm1::InitAppli(TObject*) {}

void TForm1::Notif(TObject*) {}

// ---- Playback and position tracking ----

namespace {

// Clears a flag however the scope is left.
class FlagScope {
  public:
    explicit FlagScope(std::int32_t& flag) : flag_(flag) { flag_ = 1; }
    ~FlagScope() { flag_ = 0; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    std::int32_t& flag_;
};

} // namespace

void TForm1::ReloadClick(TObject*) {
    MediaPlayer& player = MediaPlayer1->Player();
    player.Close();
    player.FileName = Fich->Text();
    // A suggestion belongs to the file it was made from.
    EdtCoeff->SetText("1.0");
    EdtOffset->SetText("0");
    if (FGraphView) FGraphView->InputReloaded();
    ShowStatus("Ready");
    // A recording whose header was never finished says it holds no frames; the engine's
    // reader finds them, and the player is told where they lie, so that both agree.
    const auto format = probe_wave(player.FileName);
    const bool sizes_wrong = format && format->sizes_lied;
    player.DataOffset = sizes_wrong ? static_cast<std::int64_t>(format->data_offset) : -1;
    player.DataSize = sizes_wrong ? static_cast<std::int64_t>(format->data_size) : -1;
    try {
        player.Open();
    } catch (const Exception&) {
        // Nothing is open now: tracking stays off until a reload succeeds.
        FMediaError = 1;
        throw;
    }
    if (player.Error() > 0) {
        FMediaError = 1;
    } else {
        FMediaError = 0;
        FPendingSeek = 0;
    }
    Debut->SetText("0");
    Fin->SetText(std::to_string(player.Length()));
    FLengthMs = player.Length();
    {
        // A new range moves the track bar's thumb by itself; that is no seek request.
        FlagScope updating(FUpdatingPosition);
        Progress->SetFrequency(FLengthMs / 100);
        Progress->SetMin(0);
        Progress->SetMax(FLengthMs);
        // PageUp and PageDown move a twentieth of the file, the arrows a thousandth.
        Progress->setPageStep(std::max(1, FLengthMs / 20));
        Progress->setSingleStep(std::max(1, FLengthMs / 1000));
    }
    FFileLoaded = 1;
}

void TForm1::zboot(TObject*) {
    if (FReloadPending) {
        FReloadPending = 0; // first, so that a tick nested in the reload does not reload
        ReloadClick(nullptr);
    }
    if (FTickCount == 0) Show();
    ++FTickCount;
    if (SplashForm) {
        if (static_cast<std::uint32_t>(Timer1->Interval()) * FTickCount <= 2000u) {
            SplashForm->Show();
        } else {
            TForm* splash = SplashForm;
            SplashForm = nullptr;
            Application->ReleaseForm(splash);
        }
    }
    if (!FFileLoaded || FMediaError) return;

    MediaPlayer& player = MediaPlayer1->Player();
    if (FPendingSeek >= 0) {
        player.SetPosition(FPendingSeek);
        FPendingSeek = -1;
        if (AutoPlay->State() == cbChecked) player.Play();
        return;
    }
    // The player returns to Start by itself (it knows the section); the fields may have
    // been set by the program since, so keep it up to date.
    UpdateLoop();
    // The user is typing a position: leave the field alone.
    if (Pos->Focused()) return;
    FlagScope updating(FUpdatingPosition);
    Pos->SetText(std::to_string(player.Position()));
    Progress->SetPosition(player.Position());
    if (FGraphView) FGraphView->DrawCursor(player.Position());
}

void TForm1::posclick(TObject* Sender) {
    TEdit* field = Sender == PshJump   ? Pos
                   : Sender == PlayDeb ? Debut
                   : Sender == PlayFin ? Fin
                                       : nullptr;
    if (!field) return;
    MediaPlayer& player = MediaPlayer1->Player();
    player.Rewind();
    player.Stop();
    player.SetPosition(ParseIntOrZero(field->Text()));
    // Leaving the position field for this button asked for a seek at the next tick; this
    // press carries it out, and a second start would repeat the first moment.
    FPendingSeek = -1;
    UpdateLoop();
    player.Play();
}

void TForm1::ProgressChange(TObject*) {
    if (!FUpdatingPosition) FPendingSeek = Progress->Position();
}

void TForm1::PosChange(TObject* Sender) {
    if (Sender != Pos || !Pos->Modified()) return;
    ConvertTimeField(Pos);
    FPendingSeek = StrToInt(Pos->Text());
}

// With nothing open the player stands at 0, and 0 is what the Now buttons copy.
void TForm1::DebCurClick(TObject*) {
    Debut->SetText(std::to_string(Snapped(MediaPlayer1->Player().Position())));
}

void TForm1::FinCurClick(TObject*) {
    Fin->SetText(std::to_string(Snapped(MediaPlayer1->Player().Position())));
}

std::int32_t TForm1::Snapped(std::int32_t ms) {
    if (!ChkSnap->Checked() || !MediaPlayer1->Player().IsOpen()) return ms;
    // The file as the player has it open; the engine's own rule, as --snap follows it.
    const StreamOwner streams;
    WaveFile input;
    wave_open_read(input, MediaPlayer1->Player().FileName);
    const std::int64_t frame = ms_to_frame(ms, input.sample_rate);
    std::vector<SplitPiece> at(1);
    at[0].start = at[0].end = frame;
    snap_pieces(input, at, ms_to_frame(kSnapReachMs, input.sample_rate));
    close_stream(input.stream);
    return static_cast<std::int32_t>(
        std::llround(static_cast<double>(at[0].start) * 1000.0 / input.sample_rate));
}

void TForm1::FinAppli(TObject*) {
    MediaPlayer1->Player().Close();
}

void TForm1::SeekTo(std::int32_t position) {
    MediaPlayer& player = MediaPlayer1->Player();
    const bool playing = player.IsPlaying();
    player.SetPosition(position);
    FPendingSeek = -1;
    if (playing) player.Play();
}

// ---- Keys ----

void TForm1::InstallTransportKeys(QWidget& window) {
    for (const TransportKey& key : kTransportKeys) {
        for (const QString& sequence : QString::fromLatin1(key.keys).split(';')) {
            auto* shortcut = new QShortcut(QKeySequence(sequence), &window);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, &window, [this, action = key.action] {
                RunGuarded(this, [this, action] { (this->*action)(); });
            });
        }
    }
}

void TForm1::SetStartHere() {
    DebCurClick(this);
}

void TForm1::SetEndHere() {
    FinCurClick(this);
}

void TForm1::PlayPause() {
    MediaPlayer& player = MediaPlayer1->Player();
    if (player.IsPlaying()) {
        player.Pause();
        return;
    }
    FPendingSeek = -1;
    UpdateLoop();
    player.Play();
}

void TForm1::PlayToStart() {
    const std::int32_t start = ParseIntOrZero(Debut->Text());
    MediaPlayer1->Player().PlayUpTo(std::max(0, start - FPreRollMs), start);
    FPendingSeek = -1;
}

void TForm1::PlayFromStart() {
    PlayFrom(ParseIntOrZero(Debut->Text()));
}

void TForm1::PlayToEnd() {
    const std::int32_t end = ParseIntOrZero(Fin->Text());
    MediaPlayer1->Player().PlayUpTo(std::max(0, end - FPreRollMs), end);
    FPendingSeek = -1;
}

void TForm1::PlayFromEnd() {
    PlayFrom(ParseIntOrZero(Fin->Text()));
}

bool TForm1::NudgeTime(TEdit* field, int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    const std::int64_t step = modifiers.testFlag(Qt::ControlModifier) ? 100
                              : modifiers.testFlag(Qt::ShiftModifier) ? 10
                                                                      : 1;
    std::int64_t value = 0;
    try {
        value = StrToInt(ConvertTimeText(field->Text()));
    } catch (const Exception&) {
        return true; // no time to nudge: the key does nothing else either
    }
    value += key == Qt::Key_Up ? step : -step;
    const std::int64_t last = FLengthMs > 0 ? FLengthMs : std::numeric_limits<std::int32_t>::max();
    field->SetText(std::to_string(std::clamp<std::int64_t>(value, 0, last)));
    return true;
}

void TForm1::PlayFrom(std::int32_t position) {
    MediaPlayer& player = MediaPlayer1->Player();
    player.SetPosition(position);
    FPendingSeek = -1; // a seek still waiting for the tick would undo this one
    UpdateLoop();
    player.Play();
}

} // namespace trimora
