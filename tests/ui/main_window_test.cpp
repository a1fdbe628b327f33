// The main window: construction, settings, the fields' conversions, the Go button's
// states with a cut running inside it, the file dialogs and where errors go.
#include "engine/cut.h"
#include "platform/event_guard.h"
#include "tests/support/wave_builder.h"
#include "tests/ui/window_fixture.h"

#include <QPlainTextEdit>

namespace trimora::test {
namespace {

class MainWindow : public WindowTest {};

TEST_F(MainWindow, FirstRunStartsReadyWithEmptyFieldsAndWritesNoSettings) {
    Build();
    EXPECT_EQ(Form1->Caption(), "Trimora");
    EXPECT_EQ(Form1->size(), QSize(344, 388)) << "the designed 384, and a row of boxes";
    EXPECT_EQ(Application->Title(), "Trimora");
    EXPECT_EQ(Form1->Memo1->Text(), "Ready");
    EXPECT_FALSE(Form1->Memo1->Enabled());
    EXPECT_EQ(Form1->Fich->Text(), "");
    EXPECT_EQ(Form1->FichSor->Text(), "");
    EXPECT_EQ(Form1->AutoPlay->State(), cbUnchecked);
    EXPECT_EQ(Form1->ChkLoop->State(), cbUnchecked);
    EXPECT_EQ(Form1->Go->Caption(), "Go");
    EXPECT_EQ(Form1->EdtCoeff->Text(), "1.0");
    EXPECT_EQ(Form1->EdtOffset->Text(), "0");
    for (TControl* hidden : std::initializer_list<TControl*>{Form1->EdtCoeff, Form1->EdtOffset,
                                                             Form1->Coeff, Form1->Offset})
        EXPECT_FALSE(hidden->Visible()) << hidden->Name();
    EXPECT_EQ(Form1->FDebug, 0);
    EXPECT_EQ(Form1->FLoading, 0);
    EXPECT_EQ(Form1->FPendingSeek, -1);
    EXPECT_EQ(Form1->FMediaError, 1);
    EXPECT_EQ(Form1->FReloadPending, 1);
    EXPECT_EQ(Form1->Timer1->Interval(), 200);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    EXPECT_FALSE(cut_running);
}

TEST_F(MainWindow, StoredSettingsLoadWithoutBeingWrittenBack) {
    struct Case {
        const char* stored;
        TCheckBoxState auto_play, loop;
        int debug;
    };
    const Case cases[] = {
        {"AutoPlay=1\nLoop=1\nDebug=2\n", cbChecked, cbChecked, 2},
        {"AutoPlay=\"1 \"\nLoop=01\nDebug=-1\n", cbUnchecked, cbUnchecked, -1},
        {"AutoPlay=true\nLoop=0\nDebug=abc\n", cbUnchecked, cbUnchecked, 0},
        {"Debug=0\n", cbUnchecked, cbUnchecked, 0},
    };
    for (const Case& c : cases) {
        // The comment would not survive a rewrite of the file by the settings store.
        const std::string stored = std::string("; by hand\n[General]\nEntree=/music/in.wav\n"
                                               "Sortie=cut\n") +
                                   c.stored;
        StoreSettings(stored);
        std::filesystem::remove(ExeDirectory() + "trimora.dbg");
        Build();
        EXPECT_EQ(Form1->Fich->Text(), "/music/in.wav") << c.stored;
        EXPECT_EQ(Form1->FichSor->Text(), "cut") << c.stored;
        EXPECT_EQ(Form1->AutoPlay->State(), c.auto_play) << c.stored;
        EXPECT_EQ(Form1->ChkLoop->State(), c.loop) << c.stored;
        EXPECT_EQ(Form1->FDebug, c.debug) << c.stored;
        EXPECT_EQ(Form1->Memo1->Enabled(), c.debug != 0) << c.stored;
        EXPECT_EQ(std::filesystem::exists(ExeDirectory() + "trimora.dbg"), c.debug != 0)
            << c.stored;
        EXPECT_EQ(ReadText(SettingsFile()), stored);
        application.reset();
    }
}

TEST_F(MainWindow, ChangesAreWrittenBackAtOnce) {
    Build();
    Click(Form1->AutoPlay);
    EXPECT_EQ(Setting("AutoPlay"), "1");
    Click(Form1->AutoPlay);
    EXPECT_EQ(Setting("AutoPlay"), "0");
    Click(Form1->ChkLoop);
    EXPECT_EQ(Setting("Loop"), "1");

    Type(Form1->Fich, "/music/take1.wav");
    Leave(Form1->Fich);
    EXPECT_EQ(Setting("Entree"), "/music/take1.wav");
    Type(Form1->FichSor, "out");
    Leave(Form1->FichSor);
    EXPECT_EQ(Form1->FichSor->Text(), "out.wav");
    EXPECT_EQ(Setting("Sortie"), "out.wav");
    EXPECT_EQ(Setting("Debug"), "<missing>"); // only ever read
}

TEST_F(MainWindow, DebugModeLogsEveryStatusTextFlushedAsItGoes) {
    StoreSettings("[General]\nDebug=1\n");
    Build();
    Form1->ShowStatus("first");
    Form1->HandleAppException(nullptr, Exception("from a handler"));
    // Read while the window (and the log) are still open: every line is already there.
    EXPECT_EQ(ReadText(ExeDirectory() + "trimora.dbg"), "first\nfrom a handler\n");
}

TEST_F(MainWindow, FieldsConvertWhatIsTypedOnLeaving) {
    Build();
    struct Case {
        TEdit* edit;
        const char* typed;
        const char* after;
    };
    const Case cases[] = {
        {Form1->Debut, "1:30", "90000"},
        {Form1->Fin, "1:02:03.5", "3723500"},
        {Form1->Debut, "12500", "12500"},
        {Form1->Debut, "1:", "1:"}, // a bad seconds part: left as typed, error shown
        {Form1->EdtCoeff, "1.50", "1.5"},
        {Form1->EdtCoeff, "abc", "1"},
        {Form1->EdtOffset, "", "1"},
        {Form1->EdtOffset, "1e3", "1000"},
    };
    for (const Case& c : cases) {
        Type(c.edit, c.typed);
        Leave(c.edit);
        EXPECT_EQ(c.edit->Text(), c.after) << c.edit->Name() << " " << c.typed;
    }
    EXPECT_EQ(Form1->Memo1->Text(), "'' is not a valid floating point value");

    // Text the program put there is not the user's: leaving does not convert it.
    Form1->Debut->SetText("0:5");
    Form1->Fin->SetText("0:7");
    Leave(Form1->Debut);
    EXPECT_EQ(Form1->Debut->Text(), "0:5");
}

TEST_F(MainWindow, NormaliseShowsAndHidesTheLevelFields) {
    Build();
    const std::vector<TControl*> level = {Form1->EdtCoeff, Form1->EdtOffset, Form1->Coeff,
                                          Form1->Offset};
    Click(Form1->Normalise);
    for (TControl* control : level)
        EXPECT_TRUE(control->Visible()) << control->Name();
    Click(Form1->Normalise);
    for (TControl* control : level)
        EXPECT_FALSE(control->Visible()) << control->Name();
}

TEST_F(MainWindow, ErrorsFromHandlersEndInTheStatusLineExceptListErrors) {
    Build();
    const std::pair<const char*, const char*> cases[] = {
        {"Abc", "Abc"},
        {"List index out of bounds (3)", "Abc"},
        {"List index out", "Abc"},
        {"List index ou", "List index ou"},
    };
    for (const auto& [message, shown] : cases) {
        Application->HandleException(nullptr, Exception(message));
        EXPECT_EQ(Form1->Memo1->Text(), shown) << message;
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, FileButtonsAskWithTheirDialogsAndStoreTheChoice) {
    Build();
    TempDir dir;
    const std::string folder = dir.path().string();
    write_file(dir / "chosen.wav", wave16(4410, 2, 44100)); // 100 ms
    Form1->Fich->SetText(folder + "/in.wav");
    Form1->Debut->SetText("5");
    chosen_file = folder + "/chosen.wav";
    Click(Form1->FileC);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(dialogs[0].initial_dir, folder);
    EXPECT_EQ(dialogs[0].file_name, folder + "/in.wav");
    EXPECT_EQ(dialogs[0].filter, "wav (*.wav)");
    EXPECT_EQ(dialogs[0].default_ext, "wav");
    EXPECT_EQ(Form1->Fich->Text(), chosen_file);
    EXPECT_EQ(Setting("Entree"), chosen_file);
    // The new file is loaded: start and end span it.
    EXPECT_EQ(Form1->Debut->Text(), "0");
    EXPECT_EQ(Form1->Fin->Text(), "100");

    chosen_file.clear(); // cancelled
    Click(Form1->FileC);
    EXPECT_EQ(Form1->Fich->Text(), folder + "/chosen.wav");

    // A file the player cannot open ends the handler there: the error reaches the status
    // line and the name is stored only when the field is next left.
    chosen_file = folder + "/missing.wav";
    Click(Form1->FileC);
    EXPECT_EQ(Form1->Fich->Text(), chosen_file);
    EXPECT_NE(Form1->Memo1->Text().find("missing.wav"), std::string::npos) << Form1->Memo1->Text();
    EXPECT_EQ(Setting("Entree"), folder + "/chosen.wav");

    chosen_file.clear();
    Form1->FichSor->SetText("out");
    Click(Form1->SorChoos);
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs[3].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(dialogs[3].initial_dir, "");
    EXPECT_EQ(dialogs[3].default_ext, "");
    EXPECT_EQ(Form1->FichSor->Text(), "out.wav");
    EXPECT_EQ(Setting("Sortie"), "out.wav");
}

TEST_F(MainWindow, QuitEndsTheProgramAtTheLoop) {
    Build();
    Click(Form1->Quit);
    EXPECT_TRUE(Application->Terminated());
}

// ---- Go ----

class GoButton : public WindowTest {
  protected:
    GoButton() {
        write_file(dir.path() / "in.wav", wave16(frames, 2, 44100));
        StoreSettings("[General]\nDebug=1\n"); // the log is the record of every status text
    }

    void Prepare(const char* start, const char* end) {
        Form1->Fich->SetText(dir / "in.wav");
        Form1->FichSor->SetText(dir / "out.wav");
        Form1->Debut->SetText(start);
        Form1->Fin->SetText(end);
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> lines;
        std::istringstream log(ReadText(ExeDirectory() + "trimora.dbg"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    const std::uint32_t frames = 250000;
    TempDir dir;
};

TEST_F(GoButton, EachPressEndsIdleWithDoneOrCanceled) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        const char* input; // nullptr: the valid file
        bool output_exists;
        MsgResult answer;
        std::vector<std::string> statuses;
        const char* box_caption; // nullptr: no box
        const char* box_text = nullptr;
    };
    const Case cases[] = {
        {"whole cut",
         "0",
         "1000",
         nullptr,
         false,
         MsgResult::Yes,
         {"Processing....", "Processing 00 %", "Done"},
         nullptr},
        {"start no time",
         "abc",
         "1000",
         nullptr,
         false,
         MsgResult::Yes,
         {"Processing....", "Canceled"},
         "Error",
         "\"Start at\" holds no time: abc"},
        {"end no time",
         "0",
         "12a",
         nullptr,
         false,
         MsgResult::Yes,
         {"Processing....", "Canceled"},
         "Error",
         "\"End at\" holds no time: 12a"},
        {"end still as typed, a time",
         "0",
         "0:00.5",
         nullptr,
         false,
         MsgResult::Yes,
         {"Processing....", "Processing 00 %", "Done"},
         nullptr},
        {"bad input",
         "0",
         "1000",
         "not a wave file",
         false,
         MsgResult::Yes,
         {"Processing....", "Trimora: Invalid Wave-File.\n", "Canceled"},
         "Error"},
        {"replacing declined",
         "0",
         "1000",
         nullptr,
         true,
         MsgResult::No,
         {"Processing....", "Canceled"},
         "Warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "out.wav");
        if (c.output_exists) write_file(dir.path() / "out.wav", {1, 2, 3});
        if (c.input) write_file(dir.path() / "bad.wav", text_bytes(c.input));
        boxes.clear();
        answer = c.answer;
        Build();
        Prepare(c.start, c.end);
        if (c.input) Form1->Fich->SetText(dir / "bad.wav");

        Click(Form1->Go);

        // The engine's message reaches the status line once, as its error-stream line,
        // without the line end.
        std::vector<std::string> expected = c.statuses;
        for (std::string& line : expected)
            if (!line.empty() && line.back() == '\n') line.pop_back();
        EXPECT_EQ(Statuses(), expected);
        EXPECT_EQ(Form1->Go->Caption(), "Go");
        EXPECT_FALSE(cut_running);
        if (c.box_caption) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, c.box_caption);
            if (c.box_text) {
                EXPECT_EQ(boxes[0].text, c.box_text);
            }
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        application.reset();
    }
}

TEST_F(GoButton, TheFieldsReachTheCut) {
    Build();
    Prepare("1000", "3000");
    Click(Form1->Normalise);
    Form1->EdtCoeff->SetText("0.5");
    Form1->EdtOffset->SetText("-12.7");
    Click(Form1->Go);
    ASSERT_EQ(Statuses().back(), "Done");

    // The same cut made directly, with the offset cut to its whole part.
    cut_running = true;
    cut_section(dir / "in.wav", dir / "direct.wav", 1000, 3000, true, 0.5, -12);
    cut_running = false;
    EXPECT_EQ(read_file(dir.path() / "out.wav"), read_file(dir.path() / "direct.wav"));
    EXPECT_EQ(read_file(dir.path() / "out.wav").size(), 44u + 88200u * 4u);
}

TEST_F(GoButton, ASecondPressDuringTheCutCancelsIt) {
    Build();
    Prepare("0", "5000");
    // The second press arrives as the user's would: queued, and run by the event pump of
    // the cut's first progress text.
    bool pressed = false;
    QObject::connect(Form1->Memo1, &QPlainTextEdit::textChanged, [&] {
        if (pressed || Form1->Memo1->Text() != "Processing 00 %") return;
        pressed = true;
        EXPECT_EQ(Form1->Go->Caption(), "Stop");
        EXPECT_TRUE(cut_running);
        QMetaObject::invokeMethod(
            Form1->Go, [] { Form1->Go->click(); }, Qt::QueuedConnection);
    });

    Click(Form1->Go);

    EXPECT_TRUE(pressed);
    EXPECT_EQ(Statuses(),
              (std::vector<std::string>{"Processing....", "Processing 00 %", "Canceled"}));
    EXPECT_EQ(Form1->Go->Caption(), "Go");
    EXPECT_FALSE(cut_running);
    // Stopped at the first progress point: far less than the section was copied.
    EXPECT_LT(read_file(dir.path() / "out.wav").size(), 44u + 100000u * 4u);
}

TEST_F(GoButton, WithNormaliseUncheckedTheSamplesArriveUnchanged) {
    Build();
    Prepare("1000", "3000");
    // The level fields keep what was typed while they showed; unticked, they do not count.
    Form1->EdtCoeff->SetText("0.5");
    Form1->EdtOffset->SetText("-12.7");
    ASSERT_EQ(Form1->Normalise->State(), cbUnchecked);
    Click(Form1->Go);
    ASSERT_EQ(Statuses().back(), "Done");
    const Bytes out = read_file(dir.path() / "out.wav");
    ASSERT_EQ(out.size(), 44u + 88200u * 4u);
    EXPECT_EQ(Bytes(out.begin() + 44, out.end()), pcm16(88200, 2, 44100));
}

TEST_F(GoButton, YesReplacesTheExistingOutputWithTheCut) {
    write_file(dir.path() / "out.wav", {1, 2, 3});
    answer = MsgResult::Yes;
    Build();
    Prepare("0", "1000");
    Click(Form1->Go);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].text, dir / "out.wav" + " already exists\nReplace it ?");
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Processing....", "Processing 00 %", "Done"}));
    const Bytes out = read_file(dir.path() / "out.wav");
    ASSERT_EQ(out.size(), 44u + 44100u * 4u);
    EXPECT_EQ(Bytes(out.begin() + 44, out.end()), pcm16(44100, 2));
}

// Quit, the title bar's close and Reload pressed during a cut run nested inside it. Quit
// and close ask whether to stop the cut (No by default): no lets it finish with the
// window still there, yes stops it as a second press of Go does and ends the program.
// Reload reopens the player and resets the fields without changing the section being cut.
TEST_F(GoButton, QuitCloseAndReloadDuringTheCut) {
    struct Case {
        const char* name;
        bool quit, close;
        MsgResult answer;
        bool cancelled;
    };
    const Case cases[] = {
        {"Quit, no", true, false, MsgResult::No, false},
        {"Quit, yes", true, false, MsgResult::Yes, true},
        {"close, no", false, true, MsgResult::No, false},
        {"close, yes", false, true, MsgResult::Yes, true},
        {"Reload", false, false, MsgResult::Yes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "out.wav");
        boxes.clear();
        answer = c.answer;
        Build();
        Form1->Show();
        Prepare("0", "5000");
        bool pressed = false;
        QObject::connect(Form1->Memo1, &QPlainTextEdit::textChanged, [&] {
            if (pressed || Form1->Memo1->Text() != "Processing 00 %") return;
            pressed = true;
            QMetaObject::invokeMethod(
                Form1,
                [&c] {
                    if (c.quit)
                        Form1->Quit->click();
                    else if (c.close)
                        Form1->close();
                    else
                        Form1->Reload->click();
                },
                Qt::QueuedConnection);
        });

        Click(Form1->Go);

        EXPECT_TRUE(pressed);
        const bool asked = c.quit || c.close;
        ASSERT_EQ(boxes.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(boxes[0].text, "A cut is running.\nStop it and quit ?");
            EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
            EXPECT_EQ(boxes[0].default_answer, MsgResult::No);
        }
        std::vector<std::string> expected{"Processing....", "Processing 00 %"};
        if (c.cancelled) {
            expected.push_back("Canceled");
        } else {
            expected.insert(expected.end(), {"Processing 45 %", "Processing 90 %", "Done"});
        }
        // The reload's "Ready" is shown inside the pump of "Processing 00 %", whose log
        // line is written after that pump.
        if (!asked) expected.insert(expected.begin() + 1, "Ready");
        EXPECT_EQ(Statuses(), expected);
        EXPECT_EQ(Application->Terminated(), c.cancelled);
        if (!c.cancelled) {
            EXPECT_TRUE(Form1->isVisible()) << "the cut goes on in sight";
        }
        EXPECT_EQ(Form1->Go->Caption(), "Go");
        EXPECT_FALSE(cut_running);
        const Bytes out = read_file(dir.path() / "out.wav");
        if (c.cancelled) {
            EXPECT_LT(out.size(), 44u + 100001u * 4u + 1) << "stopped at the first progress point";
        } else {
            ASSERT_EQ(out.size(), 44u + 220500u * 4u) << "the whole section, as typed before";
            EXPECT_EQ(Bytes(out.begin() + 44, out.end()), pcm16(220500, 2));
        }
        if (!asked) {
            EXPECT_EQ(Form1->Debut->Text(), "0");
            EXPECT_EQ(Form1->Fin->Text(), "5668");
        }
        application.reset();
    }
}

// Without a cut, Quit asks nothing.
TEST_F(GoButton, QuitWithoutACutAsksNothing) {
    Build();
    Click(Form1->Quit);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Application->Terminated());
}

// The typed names: an input is loaded on Enter and when its field is left changed; an
// output that names a folder stays as typed and is refused as a folder.
TEST_F(GoButton, TypedNamesAreTakenAsTyped) {
    write_file(dir.path() / "other.wav", wave16(44100 * 2, 2, 44100));
    Build();
    Prepare("0", "1000");
    Form1->Fin->SetText("1000");
    Form1->Fich->SetFocus();
    Type(Form1->Fich, (dir / "other.wav").c_str());
    QTest::keyClick(Form1->Fich, Qt::Key_Return);
    EXPECT_EQ(Form1->Fin->Text(), "2000") << "loaded on Enter";
    EXPECT_EQ(Form1->MediaPlayer1->Player().FileName, dir / "other.wav");
    Type(Form1->Fich, (dir / "in.wav").c_str());
    Leave(Form1->Fich);
    EXPECT_EQ(Form1->MediaPlayer1->Player().FileName, dir / "in.wav") << "loaded on leaving";
    EXPECT_EQ(Form1->Fin->Text(), "5668");

    std::filesystem::create_directory(dir.path() / "folder");
    const std::string folder = (dir / "folder") + "/";
    Type(Form1->FichSor, folder.c_str());
    Leave(Form1->FichSor);
    EXPECT_EQ(Form1->FichSor->Text(), folder) << "no ending added to a folder";
    Click(Form1->Go);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, folder + " is a folder");
    EXPECT_EQ(Statuses().back(), "Canceled");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}

} // namespace
} // namespace trimora::test

namespace trimora::test {
namespace {

// The boxes under Normalise: off at first; ticked, they are settings, and Go writes what the
// engine writes with the same options (the command line's -m and --align); Snap moves a
// Start or End set by Now to the zero crossing nearby.
TEST_F(GoButton, TheBoxesAreSettingsAndReachTheCut) {
    Bytes info = text_bytes("INFO");
    for (const unsigned char byte : chunk("INAM", text_bytes(std::string("Take 1") + '\0')))
        info.push_back(byte);
    Bytes data;
    for (int f = 0; f < 44100; ++f)
        append16(data, static_cast<std::uint16_t>(f < 22150 ? 1000 : -1000)); // crossing at 22150
    write_file(dir / "tagged.wav", riff({chunk("fmt ", fmt_body(1, 1, 44100, 2, 16)),
                                         chunk("LIST", info), chunk("data", data)}));
    Build();
    for (TCheckBox* box : {Form1->ChkSnap, Form1->ChkKeepMeta, Form1->ChkAlign})
        EXPECT_FALSE(box->Checked()) << box->Name();
    Form1->Fich->SetText(dir / "tagged.wav");
    RunGuarded(Form1, [] { Form1->ReloadClick(nullptr); });

    struct Case {
        TCheckBox* box;
        const char* setting;
        OutputOptions options;
    };
    const Case cases[] = {
        {nullptr, nullptr, {}},
        {Form1->ChkKeepMeta, "KeepMetadata", {true, false}},
        {Form1->ChkAlign, "Align", {true, true}},
    };
    for (const Case& c : cases) {
        if (c.box) {
            Click(c.box);
            EXPECT_EQ(Setting(c.setting), "1");
        }
        std::filesystem::remove(dir / "out.wav");
        Form1->FichSor->SetText(dir / "out.wav");
        Form1->Debut->SetText("100");
        Form1->Fin->SetText("900");
        Click(Form1->Go);
        std::filesystem::remove(dir / "engine.wav");
        cut_running = true;
        cut_section(dir / "tagged.wav", dir / "engine.wav", 100, 900, false, 1, 0, c.options);
        cut_running = false;
        EXPECT_EQ(read_file(dir / "out.wav"), read_file(dir / "engine.wav"))
            << (c.setting ? c.setting : "none");
    }
    const Bytes kept = read_file(dir / "out.wav");
    EXPECT_NE(std::search(kept.begin(), kept.end(), std::begin("Take 1"), std::end("Take 1") - 1),
              kept.end())
        << "the title went with the cut";

    // Snap: Now at 500 ms takes the crossing 2.27 ms later, as whole ms.
    Form1->MediaPlayer1->Player().SetPosition(500);
    Click(Form1->DebCur);
    EXPECT_EQ(Form1->Debut->Text(), "500") << "not ticked yet";
    Click(Form1->ChkSnap);
    EXPECT_EQ(Setting("Snap"), "1");
    Click(Form1->DebCur);
    EXPECT_EQ(Form1->Debut->Text(), "502");
    Form1->MediaPlayer1->Player().SetPosition(200); // no crossing within 10 ms
    Click(Form1->FinCur);
    EXPECT_EQ(Form1->Fin->Text(), "200");
}

} // namespace
} // namespace trimora::test
