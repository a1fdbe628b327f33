// The language file beside the executable: written on the first start, applied and
// rewritten at every start.
#include "tests/ui/window_fixture.h"
#include "ui/lang/form_lang.h"

namespace trimora::test {
namespace {

// The exact bytes the first start writes: one CRLF-ended line per control, 43 in all, holding
// name;class;caption;hint. Kinds that take no caption (edits, memo, track bar, media player) leave
// the third field empty.
const char* const kFirstStartFile =
    "Label2;TLabel;Start at :;Enter ms or  HH:MM:SS\r\n"
    "Label3;TLabel;End at :;\r\n"
    "Position;TLabel;Jump to position :;\r\n"
    "Label1;TLabel;&Wav file to split :;\r\n"
    "sortie;TLabel;&Save split file as :;\r\n"
    "Label4;TLabel;(in ms);\r\n"
    "Coeff;TLabel;Coeff;\r\n"
    "Offset;TLabel;Offset;\r\n"
    "Target;TLabel;&Target;\r\n"
    "Lufs;TLabel;LUFS;\r\n"
    "Debut;TEdit;;Enter ms or  HH:MM:SS\r\n"
    "Fin;TEdit;;Enter ms or  HH:MM:SS\r\n"
    "PlayDeb;TBitBtn;;Play at Start Position\r\n"
    "FileC;TButton;...;\r\n"
    "MediaPlayer1;TMediaPlayer;;\r\n"
    "Pos;TEdit;;Position is ms or  HH:MM:SS\r\n"
    "PlayFin;TBitBtn;;Play at end Position\r\n"
    "Progress;TTrackBar;;\r\n"
    "DebCur;TButton;Now;Start at current Position\r\n"
    "FinCur;TButton;Now;End at current Position\r\n"
    "SorChoos;TButton;...;\r\n"
    "AutoPlay;TCheckBox;Aut&o play;\r\n"
    "ChkLoop;TCheckBox;&Loop;\r\n"
    "FichSor;TEdit;;\r\n"
    "Fich;TEdit;;Enter File Name\r\n"
    "Panel1;TPanel;Wave Selection;\r\n"
    "Panel2;TPanel;Media Player;\r\n"
    "Panel3;TPanel;Sample Selection;\r\n"
    "Go;TBitBtn;&Go;Begin Split\r\n"
    "Memo1;TMemo;;\r\n"
    "About;TBitBtn;&About;Display Informations about Trimora\r\n"
    "Quit;TBitBtn;&Quit;Quit Trimora\r\n"
    "Reload;TBitBtn;&Reload;Reload File from disk\r\n"
    "PshGraph;TBitBtn;Graph;Display signal Graphic\r\n"
    "EdtCoeff;TEdit;;Volume Coefficient\r\n"
    "EdtOffset;TEdit;;Absolute offset to add\r\n"
    "Normalise;TCheckBox;Normalise;Change signal Amplitude an Offset\r\n"
    "PshJump;TBitBtn;;Play at Position\r\n"
    "ChkSnap;TCheckBox;Snap to zero crossing;Move Start and End to where every channel crosses "
    "zero, within 10 ms\r\n"
    "ChkKeepMeta;TCheckBox;Keep metadata;Keep the input's bext, iXML, markers and other chunks, "
    "fixed up for the section\r\n"
    "ChkAlign;TCheckBox;Align for CoW;Align for copy-on-write file systems: place the samples so "
    "that Btrfs or XFS can share the input's blocks\r\n"
    "ChkLoudness;TCheckBox;Lo&udness;Bring the section to a loudness target with one gain, under a "
    "true-peak ceiling\r\n"
    "EdtTarget;TEdit;;Loudness in LUFS (-23 broadcast, -16 podcasts), and after a colon the "
    "true-peak ceiling in dBTP (-1 when not given): -16:-1\r\n";

// The line the rewritten file holds for a control.
std::string WrittenLine(const std::string& name) {
    // The rewritten file is reread on each call. The name is matched with its ";" as a prefix, so
    // "Go" cannot match a longer name, and an empty string means no such line.
    TStringList lines;
    lines.LoadFromFile(WindowTest::LanguageFilePath());
    for (int i = 0; i < lines.Count(); ++i)
        if (lines.Strings(i).rfind(name + ";", 0) == 0) return lines.Strings(i);
    return {};
}

class LanguageFiles : public WindowTest {
  protected:
    // The file is written in binary mode, so its line endings stay as given, and before Build, so
    // the window reads it while it is constructed.
    void Start(const std::string& file) {
        std::ofstream(LanguageFilePath(), std::ios::binary) << file;
        Build();
    }
};

TEST_F(LanguageFiles, TheFirstStartWritesEveryControlInThePlatformsOrder) {
    Build();
    EXPECT_EQ(ReadText(LanguageFilePath()), kFirstStartFile);
    // The hint also reaches the Qt tool tip.
    EXPECT_EQ(Form1->Go->Hint(), "Begin Split");
    EXPECT_EQ(Form1->Go->toolTip().toStdString(), "Begin Split");

    // Started again on its own file, the window writes the same bytes.
    application.reset();
    // A second start reads its own file and must write the same bytes back, so the file is stable
    // from one start to the next.
    Build();
    EXPECT_EQ(ReadText(LanguageFilePath()), kFirstStartFile);
}

TEST_F(LanguageFiles, LinesApplyToTheNamedControlsAndTheFileIsRewrittenFromThem) {
    // This input ends lines with CRLF, LF and a lone CR, and also holds a lower-case name, a
    // three-field line, a five-field line, an unknown name, an empty line and a last line with no
    // line end.
    Start("Quit;TBitBtn;&Exit;Leave the program\r\n"
          "FileC;TButton;..;first\n"
          "FileC;TButton;:::;Pick the input file\r"
          "go;TBitBtn;&Run;lower case names nothing\r\n"
          "Go;TBitBtn;&Run;Start the cut\r\n"
          "Label3;TButton;Stop at :\r\n"
          "Memo1;TMemo;Some text;A hint\r\n"
          "Label2;TLabel;Begin at :;Begin;Split\r\n"
          "Nobody;TLabel;x;y\r\n"
          "\r\n"
          "PshGraph;TBitBtn;Graphic");
    EXPECT_EQ(Form1->Quit->Caption(), "&Exit");
    EXPECT_EQ(Form1->Quit->Hint(), "Leave the program");
    // Two lines name FileC, and the later one overrides the earlier.
    EXPECT_EQ(Form1->FileC->Caption(), ":::"); // the last line wins
    EXPECT_EQ(Form1->FileC->Hint(), "Pick the input file");
    // The file's Go caption does not stick, while its hint does.
    EXPECT_EQ(Form1->Go->Caption(), "Go"); // the window's own constructor sets it after
    EXPECT_EQ(Form1->Go->Hint(), "Start the cut");
    // The caption applies even though the line says TButton.
    EXPECT_EQ(Form1->Label3->Caption(), "Stop at :"); // the class field is not read
    EXPECT_EQ(Form1->Label3->Hint(), "");             // three fields: the hint stays
    EXPECT_EQ(Form1->Memo1->Hint(), "A hint");
    // Memo1 does not take the file's caption, and the status still reads "Ready", so no error was
    // reported.
    EXPECT_EQ(Form1->Memo1->Text(), "Ready");
    // A field after the hint is ignored.
    EXPECT_EQ(Form1->Label2->Hint(), "Begin");
    EXPECT_EQ(Form1->PshGraph->Caption(), "Graphic"); // a last line without an end

    EXPECT_EQ(WrittenLine("Quit"), "Quit;TBitBtn;&Exit;Leave the program");
    EXPECT_EQ(WrittenLine("Go"), "Go;TBitBtn;&Run;Start the cut");
    // Rewritten lines come from the controls as they now stand, with their real class and an empty
    // hint field where none is set. Unknown and lower-case names are not written back.
    EXPECT_EQ(WrittenLine("Label3"), "Label3;TLabel;Stop at :;");
    EXPECT_EQ(WrittenLine("Memo1"), "Memo1;TMemo;;A hint");
    EXPECT_EQ(WrittenLine("Label2"), "Label2;TLabel;Begin at :;Begin");
    EXPECT_EQ(WrittenLine("Nobody"), "");
    EXPECT_EQ(WrittenLine("go"), "");
    const std::string file = ReadText(LanguageFilePath());
    // One line per control, the same 43 as the first start, so read lines do not add to the count.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 43);
}

TEST_F(LanguageFiles, ALineCutShortIsSkippedInsteadOfStoppingTheStart) {
    // Lines with fewer than three fields are skipped. An empty fourth field clears the hint.
    Start("Go;TBitBtn\r\nQuit\r\nAbout;TBitBtn;&Info;\r\n");
    EXPECT_EQ(Form1->Go->Hint(), "Begin Split");
    EXPECT_EQ(Form1->About->Caption(), "&Info");
    EXPECT_EQ(Form1->About->Hint(), "");
    EXPECT_EQ(WrittenLine("Go"), "Go;TBitBtn;&Go;Begin Split");
    EXPECT_EQ(Form1->Memo1->Text(), "Ready");
}

TEST_F(LanguageFiles, AFileThatCannotBeWrittenIsReportedInTheStatusLine) {
    // A folder in the file's place cannot be replaced by a file, even by root.
    std::filesystem::create_directory(LanguageFilePath());
    Build();
    // The failure to write shows in the status line.
    EXPECT_EQ(Form1->Memo1->Text(), "Cannot create file " + LanguageFilePath());
    // Even so, the file is still applied.
    EXPECT_EQ(Form1->Go->Hint(), "Begin Split");
    EXPECT_TRUE(Form1->ShowHint());
}

// The rules that depend on the control's kind, on a small window of their own.
TEST(LanguageFileOnAnyForm, OnlyCaptionClassesTakeACaptionButEveryControlAHint) {
    // A bare form with no main window. Its file is the form's name plus ".lng" in the executable's
    // directory.
    TApplication application;
    TForm form(&application, "LangTest");
    const std::string path = ExeDirectory() + "LangTest.lng";
    struct Case {
        TControl* control;
        bool caption_class;
    };
    auto* edit = new TEdit(&form, "Edit");
    edit->SetText("typed");
    auto* box = new TCheckBox(&form, "Box");
    auto* bar = new TTrackBar(&form, "Bar");
    auto* panel = new TPanel(&form, "Panel");
    auto* label = new TLabel(&form, "Label");
    // Which control kinds take a caption from the file; every kind takes a hint.
    const Case cases[] = {{edit, false}, {box, true}, {bar, false}, {panel, true}, {label, true}};
    std::string file;
    for (const Case& c : cases)
        file += c.control->Name() + ";TLabel;new;hint of " + c.control->Name() + "\r\n";
    std::ofstream(path, std::ios::binary) << file;

    // An empty result means the file was read and rewritten without error.
    EXPECT_EQ(ApplyLanguageFile(form), "");
    for (const Case& c : cases) {
        EXPECT_EQ(ControlCaption(*c.control), c.caption_class ? "new" : "") << c.control->Name();
        EXPECT_EQ(c.control->Hint(), "hint of " + c.control->Name());
    }
    // The file's caption never replaces an edit's text.
    EXPECT_EQ(edit->Text(), "typed");
    // The rewrite uses each control's real class and an empty caption field for kinds that take
    // none. Its order is the form's, with Label first, not the order of the lines read.
    EXPECT_EQ(ReadText(path), "Label;TLabel;new;hint of Label\r\nEdit;TEdit;;hint of Edit\r\n"
                              "Box;TCheckBox;new;hint of Box\r\nBar;TTrackBar;;hint of Bar\r\n"
                              "Panel;TPanel;new;hint of Panel\r\n");
    std::filesystem::remove(path);
}

TEST(SplitFields, EverySeparatorMakesAField) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a;b;;d", {"a", "b", "", "d"}},
        {";", {"", ""}},
        {"MediaPlayer1;TMediaPlayer;;", {"MediaPlayer1", "TMediaPlayer", "", ""}},
    };
    TStringList list;
    // A pre-filled entry shows that each call replaces the list's contents rather than adding to
    // them.
    list.Add("left over");
    for (const auto& [text, fields] : cases) {
        // n separators give n + 1 fields, so an empty text gives one empty field and a trailing
        // separator gives a trailing empty field.
        SplitFields(';', text, list);
        std::vector<std::string> got;
        for (int i = 0; i < list.Count(); ++i)
            got.push_back(list.Strings(i));
        EXPECT_EQ(got, fields) << text;
    }
}

// Files in an 8-bit code page, as translators wrote them for years: the accented letters
// reach the buttons, and the file comes back in its own code page, byte for byte where
// nothing changed. UTF-8 lines in the same file stay UTF-8.
TEST_F(LanguageFiles, EightBitLinesAreReadAsWindows1252AndWrittenBackInIt) {
    // Three lines are not valid UTF-8 and the last one is, so the code page is chosen line by line
    // within one file.
    Start("Quit;TBitBtn;Arr\xEA"
          "ter;Quitter \x96 \x80\r\n"
          "Normalise;TCheckBox;Normaliser \xE0 la \x81;"
          "\r\n"
          "Reload;TBitBtn;&D\xE9"
          "couper;\xAB extra \xBB;ignored field\r\n"
          "About;TBitBtn;\xC3\x80"
          " propos;En fran\xC3\xA7"
          "ais\r\n");
    // The 8-bit bytes arrive as the Unicode characters the test expects for Windows-1252.
    EXPECT_EQ(Form1->Quit->Caption(), "Arr\u00eater");
    EXPECT_EQ(Form1->Quit->Hint(), "Quitter \u2013 \u20ac");
    EXPECT_EQ(Form1->Normalise->Caption(), "Normaliser \u00e0 la \u0081");
    EXPECT_EQ(Form1->Reload->Caption(), "&D\u00e9couper");
    EXPECT_EQ(Form1->About->Caption(), "\u00c0 propos");

    // The rewritten line holds the original 8-bit bytes again, not UTF-8.
    EXPECT_EQ(WrittenLine("Quit"), "Quit;TBitBtn;Arr\xEA"
                                   "ter;Quitter \x96 \x80");
    EXPECT_EQ(WrittenLine("Normalise"), "Normalise;TCheckBox;Normaliser \xE0 la \x81;");
    // Rewritten without its extra field, still in the code page.
    EXPECT_EQ(WrittenLine("Reload"), "Reload;TBitBtn;&D\xE9"
                                     "couper;\xAB extra \xBB");
    // The UTF-8 line is written back as UTF-8.
    EXPECT_EQ(WrittenLine("About"), "About;TBitBtn;\xC3\x80"
                                    " propos;En fran\xC3\xA7"
                                    "ais");
    // Controls with no line in the file get their defaults.
    EXPECT_EQ(WrittenLine("Go"), "Go;TBitBtn;&Go;Begin Split");

    // The next start reads the same and writes the same bytes.
    const std::string written = ReadText(LanguageFilePath());
    application.reset();
    // A restart must read the code-page lines the same way and write identical bytes.
    Build();
    EXPECT_EQ(Form1->Quit->Caption(), "Arr\u00eater");
    EXPECT_EQ(ReadText(LanguageFilePath()), written);
}

} // namespace
} // namespace trimora::test
