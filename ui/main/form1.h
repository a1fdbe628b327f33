#pragma once
// The main window: the input and output files, the section's start and end, the level
// change, the Go button that runs and cancels a cut, the player strip and the status
// line. One instance, Form1, owned by the application object.
//
// Main header of trimora_main_window. Not here: the text conversions (text/), the cut
// (engine/), the graph window (ui/graph/).
#include "engine/host.h"
#include "engine/loudness.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/media_strip.h"
#include "platform/registry.h"
#include "ui/lang/form_lang.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace trimora {

// Where the settings live under the current user's root.
inline constexpr const char* SettingsKey = "software\\Veltrane\\Trimora";

// The debug log: its path and stream, set while the settings load when "Debug" is on.
// The stream stays open to the end of the process and is flushed after every line, so
// the log is whole even after a crash.
extern std::string DebugLogPath;
extern std::FILE* DebugLog;

class TForm1 : public TFormLang {
  public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    // Puts the text in the status line, repaints it, lets pending events run (a second
    // press of Go, timer ticks) and, in debug mode, appends it to the log.
    void ShowStatus(const std::string& text);
    // The application's exception event: every error a handler lets out ends here, as a
    // status-line text (except the list errors, which are dropped).
    void HandleAppException(TObject* Sender, const Exception& E);
    // Writes one text value under SettingsKey, except while the settings load.
    void SaveSetting(const std::string& name, const std::string& value);

    // Makes the file the input, as choosing it would, before the first tick loads it
    // (and plays it, with AutoPlay on).
    void OpenInputFile(const std::string& path);

    // Plays from a position in ms, dropping any seek still waiting for the tick.
    void PlayFrom(std::int32_t position);
    // A Start or End about to be set: with Snap ticked, the time of the nearest frame
    // within 10 ms where every channel crosses or touches zero (in whole ms, as the
    // fields hold), else the time itself.
    std::int32_t Snapped(std::int32_t ms);
    // Moves the player to a position in ms, playing on when it was playing.
    void SeekTo(std::int32_t position);

    // ---- Keys for finding the cut, in both windows whatever field has the focus ----
    void SetStartHere(); // Start at the play position, also while playing
    void SetEndHere();
    void PlayPause();
    void PlayToStart(); // the pre-roll up to Start
    void PlayFromStart();
    void PlayToEnd(); // the pre-roll up to End
    void PlayFromEnd();
    // Up and Down in a time field: one frame (a millisecond, the field's smallest step),
    // with Shift 10 ms, with Ctrl 100 ms. Returns whether the key was one of them; the
    // field then holds the new time.
    bool NudgeTime(TEdit* field, int key, Qt::KeyboardModifiers modifiers);
    // Gives a window (this one, the graph window) the keys above.
    void InstallTransportKeys(QWidget& window);
    // How long the pre-roll plays before Start or End, in ms: the setting "PreRoll".
    std::int32_t FPreRollMs = 2000;

    // The controls, as the form definition creates them.
    TLabel* const Label2;
    TLabel* const Label3;
    TLabel* const Position;
    TLabel* const Label1;
    TLabel* const sortie;
    TLabel* const Label4;
    TLabel* const Coeff;
    TLabel* const Offset;
    TEdit* const Debut;
    TEdit* const Fin;
    TBitBtn* const PlayDeb;
    TButton* const FileC;
    TMediaPlayer* const MediaPlayer1;
    TEdit* const Pos;
    TBitBtn* const PlayFin;
    TTrackBar* const Progress;
    TButton* const DebCur;
    TButton* const FinCur;
    TButton* const SorChoos;
    TCheckBox* const AutoPlay;
    TCheckBox* const ChkLoop;
    TEdit* const FichSor;
    TEdit* const Fich;
    TPanel* const Panel1;
    TPanel* const Panel2;
    TPanel* const Panel3;
    TBitBtn* const Go;
    TMemo* const Memo1;
    TBitBtn* const About;
    TBitBtn* const Quit;
    TBitBtn* const Reload;
    TBitBtn* const PshGraph;
    TEdit* const EdtCoeff;
    TEdit* const EdtOffset;
    TCheckBox* const Normalise;
    TBitBtn* const PshJump;
    TCheckBox* const ChkSnap;
    TCheckBox* const ChkKeepMeta;
    TCheckBox* const ChkAlign;
    TCheckBox* const ChkLoudness;
    TLabel* const Target;
    TEdit* const EdtTarget;
    TLabel* const Lufs;
    TOpenDialog* const OpenDialog1;
    TSaveDialog* const SaveDialog1;
    TTimer* const Timer1;

    // Flags are 32-bit integers used as booleans; all zero until the constructor sets them.
    std::int32_t FLoading = 0;
    std::int32_t FUpdatingPosition = 0;
    std::int32_t FFileLoaded = 0;
    std::uint32_t FTickCount = 0;
    std::int32_t FMediaError = 0;
    std::int32_t FReloadPending = 0;
    std::int32_t FDebug = 0;
    std::unique_ptr<TRegistry> FRegistry;
    std::int32_t FLengthMs = 0;
    std::int32_t FPendingSeek = 0;

    // Handlers, one per control event, named as the form definition wires them.
    void FichChange(TObject* Sender);
    void FichSorChange(TObject* Sender);
    void AutoPlayClick(TObject* Sender);
    void ChkLoopClick(TObject* Sender);
    void FileCClick(TObject* Sender);
    void SorChoosClick(TObject* Sender);
    void DebutChange(TObject* Sender);
    void NormaliseClick(TObject* Sender);
    // Loudness and Normalise each set the level: ticking one unticks the other. Loudness
    // shows its target field where Normalise's fields stand.
    void LoudnessClick(TObject* Sender);
    void TargetExit(TObject* Sender);
    void COeffExit(TObject* Sender);
    void OffsetExit(TObject* Sender);
    void GoClick(TObject* Sender);
    void AboutClick(TObject* Sender);
    void PshGraphClick(TObject* Sender);
    void QuitClick(TObject* Sender);
    // Before the window closes (title bar, Quit): during a cut, asks whether to stop it;
    // yes cancels it as a second press of Go does.
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void OnDragDrop(TObject* Sender, TObject* Source, int X, int Y);
    void OnDragOver(TObject* Sender, TObject* Source, int X, int Y, bool& Accept);
    void DragD(TObject* Sender, TObject* Source, int X, int Y);
    void InitAppli(TObject* Sender);
    void Notif(TObject* Sender);
    // Playback and position tracking: Reload reopens the input, the 200 ms tick follows
    // the player.
    void ReloadClick(TObject* Sender);
    void zboot(TObject* Sender);
    void posclick(TObject* Sender);
    void ProgressChange(TObject* Sender);
    void PosChange(TObject* Sender);
    void DebCurClick(TObject* Sender);
    void FinCurClick(TObject* Sender);
    void FinAppli(TObject* Sender);

  private:
    // The field's time in ms; a text that is none is named with its label in a box, and
    // the conversion error goes on to the caller.
    std::int32_t FieldTime(TEdit* field, TLabel* label);
    // The Target field's loudness; a text that is none is explained in a box, and the
    // conversion error goes on to the caller.
    LoudnessTarget TargetField();
    // Hands Start and End to the player while Loop is ticked, so that it returns by itself.
    void UpdateLoop();
    void Initialise();
    void WireEvents();
    void LoadSettings();

    std::unique_ptr<EngineHost> host_;
    EngineHost* previous_host_ = nullptr;
};

extern TForm1* Form1;

// What the main window asks of the graph window, which lives in a layer above it and
// registers itself here when it is built.
class TGraphView {
  public:
    virtual ~TGraphView() = default;
    virtual void ShowGraph() = 0;
    virtual void PshCurrentClick(TObject* Sender) = 0;
    virtual void DrawCursor(std::int32_t position) = 0;
    // The input was loaded anew (Reload, a file chosen): what the graph shows of the
    // earlier one goes, and it draws the new one.
    virtual void InputReloaded() = 0;
};
extern TGraphView* FGraphView;

// The splash screen while it lives; the timer brings it to the front and then destroys it.
extern TForm* SplashForm;
// The about box once the first press of About has built it, with the start-up's recipe
// for building it.
extern TForm* FAbout;
extern std::function<void()> CreateAboutForm;

// Creates the main window's controls: names, kinds, places, captions, hints, tab order.
void DefineForm1(TForm& form);

} // namespace trimora
