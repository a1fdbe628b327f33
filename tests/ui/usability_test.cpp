// The main window as a user meets it: without a sound output, with a long error, with a
// missing input, with things dropped on it, with stray Alt keys, with the keyboard on the
// player strip and the mouse on the track bar.
#include "platform/event_guard.h"
#include "tests/support/wave_builder.h"
#include "tests/ui/window_fixture.h"
#include "ui/main/glyphs.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>
#include <QToolTip>

#include <cstdlib>

namespace trimora::test {
namespace {

class Usability : public WindowTest {
  protected:
    Usability() { write_file(dir.path() / "in.wav", wave16(44100 * 3, 2, 44100)); } // 3000 ms
    ~Usability() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

    // A window whose first tick has loaded the input; the timer is the test's to drive.
    void Load(const std::string& settings = {}) {
        StoreSettings("[General]\nEntree=" + (dir / "in.wav") + "\nSortie=" + (dir / "out.wav") +
                      "\n" + settings);
        Build();
        Form1->Timer1->SetEnabled(false);
        Tick();
    }
    static void Tick() {
        RunGuarded(Form1->Timer1, [] { Form1->zboot(Form1->Timer1); });
    }
    static std::string Log() { return ReadText(ExeDirectory() + "trimora.dbg"); }

    TempDir dir;
};

// SDL's audio cannot start at all (no driver of that name): everything but the sound works.
TEST_F(Usability, WithoutASoundOutputEverythingButTheSoundWorks) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Load();
    EXPECT_EQ(Form1->Memo1->Text(), "Ready");
    EXPECT_EQ(Form1->FMediaError, 0);
    EXPECT_EQ(Form1->Fin->Text(), "3000");
    EXPECT_EQ(Form1->Progress->Max(), 3000);

    // The track bar and the Now buttons.
    Form1->Progress->SetPosition(1200);
    Tick();
    Click(Form1->DebCur);
    EXPECT_EQ(Form1->Debut->Text(), "1200");

    // Play says why there is no sound, naming the file.
    QTest::mouseClick(Form1->MediaPlayer1->findChildren<QToolButton*>().at(0), Qt::LeftButton);
    const std::string cannot = "Cannot play " + (dir / "in.wav") + ": ";
    EXPECT_EQ(Form1->Memo1->Text().rfind(cannot, 0), 0u) << Form1->Memo1->Text();
    EXPECT_GT(Form1->Memo1->Text().size(), cannot.size()) << "with a reason";

    // And the cut.
    answer = MsgResult::Yes;
    Click(Form1->Go);
    EXPECT_EQ(Form1->Memo1->Text(), "Done");
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "out.wav"),
              44u + 1800u * 44100u / 1000u * 4u);
}

// `trimora FILE.wav`: the file becomes the input, is loaded at the first tick, plays with
// AutoPlay on and is remembered as the input.
TEST_F(Usability, AFileFromTheCommandLineIsTheInput) {
    StoreSettings("[General]\nEntree=/elsewhere/old.wav\nAutoPlay=1\n");
    Build();
    Form1->Timer1->SetEnabled(false);
    Form1->OpenInputFile(dir / "in.wav");
    Tick();
    EXPECT_EQ(Form1->Fich->Text(), dir / "in.wav");
    EXPECT_EQ(Form1->Fin->Text(), "3000");
    EXPECT_TRUE(Form1->MediaPlayer1->Player().IsPlaying());
    EXPECT_EQ(Setting("Entree"), dir / "in.wav");
}

TEST_F(Usability, TheStatusLineIsReadableWhateverItsLength) {
    Build();
    TMemo* line = Form1->Memo1;
    ASSERT_FALSE(line->Enabled());
    // Disabled, yet drawn in the normal text colour: dark on the window's light grey.
    const QColor text = line->palette().color(QPalette::Disabled, QPalette::Text);
    const QColor normal = line->palette().color(QPalette::Active, QPalette::WindowText);
    EXPECT_EQ(text, normal);
    EXPECT_FALSE(line->focusPolicy() & Qt::TabFocus) << "out of the tab order";

    const std::string long_text = "Cannot open /home/someone/Music/Session three/" +
                                  std::string(80, 'x') + "/input.wav: No such file or directory";
    Form1->ShowStatus(long_text);
    EXPECT_EQ(line->Text(), long_text) << "the program still reads the whole text";
    const std::string shown = line->ShownText();
    EXPECT_LT(shown.size(), long_text.size());
    EXPECT_EQ(shown.rfind("Cannot open /home/", 0), 0u) << shown;
    EXPECT_NE(shown.find("No such file or directory"), std::string::npos) << "the reason stays";
    EXPECT_LE(line->fontMetrics().horizontalAdvance(QString::fromStdString(shown)),
              line->contentsRect().width());

    // Hovering shows it whole: the mouse rests on the viewport, or on the frame around it.
    for (QWidget* under : {line->viewport(), static_cast<QWidget*>(line)}) {
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), under->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(under, &hover);
        EXPECT_EQ(QToolTip::text().toStdString(), long_text);
    }

    Form1->ShowStatus("Done");
    EXPECT_EQ(line->ShownText(), "Done");
}

// A missing input: the box and the status line name the file, and so does the log.
TEST_F(Usability, AMissingInputIsNamedInTheBoxAndTheStatusLine) {
    Load("Debug=1\n");
    const std::string missing = dir / "gone.wav";
    Form1->Fich->SetText(missing);
    Form1->Debut->SetText("0");
    Form1->Fin->SetText("1000");
    Click(Form1->Go);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string cause =
        "Trimora: Can neither open file " + missing + " nor " + missing + ".wav";
    EXPECT_EQ(boxes[0].text.rfind(cause + "\n", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Terminated due to previous errors"), std::string::npos);
    EXPECT_NE(Log().find(cause + "\n"), std::string::npos) << Log();
    EXPECT_EQ(Form1->Memo1->Text(), "Canceled");
}

TEST_F(Usability, AFolderAsTheOutputIsSaidToBeOne) {
    Load();
    Form1->FichSor->SetText(dir.path().string());
    Form1->Debut->SetText("0");
    Form1->Fin->SetText("1000");
    Click(Form1->Go);
    ASSERT_EQ(boxes.size(), 1u) << "no question about replacing it";
    EXPECT_EQ(boxes[0].text, dir.path().string() + " is a folder");
    EXPECT_EQ(Form1->Memo1->Text(), "Canceled");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

TEST_F(Usability, EditsTakeNoDropsAndNoStrayAltKeys) {
    Build();
    for (TEdit* edit : {Form1->Fich, Form1->FichSor, Form1->Debut, Form1->Pos}) {
        SCOPED_TRACE(edit->Name());
        edit->SetText("/home/me/idx.wav");
        QMimeData data;
        data.setText("/home/me/tone.wav");
        data.setUrls({QUrl::fromLocalFile("/home/me/tone.wav")});
        const QPoint at(20, 5);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit, &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit, &drop);
        EXPECT_EQ(edit->Text(), "/home/me/idx.wav");
        EXPECT_FALSE(edit->Modified());
    }

    Form1->Debut->SetFocus();
    Type(Form1->Debut, "0");
    QTest::keyClick(Form1->Debut, Qt::Key_G, Qt::AltModifier);
    QTest::keyClick(Form1->Debut, Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Form1->Debut->Text(), "0");
    QTest::keyClicks(Form1->Debut, "12");
    EXPECT_EQ(Form1->Debut->Text(), "012") << "plain typing still types";
    // AltGr, which Windows reports as Ctrl+Alt, still types its character.
    QTest::keyClick(Form1->Debut, '@', Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Form1->Debut->Text(), "012@");
}

TEST_F(Usability, NumberFieldsShowTheStartOfWhatTheProgramPutsThere) {
    Build();
    Click(Form1->Normalise);
    Form1->EdtCoeff->SetText("1.66712975826619");
    EXPECT_EQ(Form1->EdtCoeff->cursorPosition(), 0);
    Form1->EdtOffset->SetText("-123456789012345678");
    EXPECT_EQ(Form1->EdtOffset->cursorPosition(), 0);
}

TEST_F(Usability, ThePlayerStripAnswersTheKeyboard) {
    Load();
    auto buttons = Form1->MediaPlayer1->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 3);
    MediaPlayer& player = Form1->MediaPlayer1->Player();

    // Tab from the box before it lands on Play.
    QApplication::setActiveWindow(Form1);
    Form1->AutoPlay->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Form1->AutoPlay->hasFocus());
    QTest::keyClick(Form1->AutoPlay, Qt::Key_Tab);
    ASSERT_TRUE(buttons[0]->hasFocus()) << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClick(buttons[0], Qt::Key_Return);
    EXPECT_TRUE(player.IsPlaying());
    QTest::keyClick(buttons[0], Qt::Key_Right);
    QTest::keyClick(buttons[1], Qt::Key_Right);
    ASSERT_TRUE(buttons[2]->hasFocus());
    QTest::keyClick(buttons[2], Qt::Key_Space);
    EXPECT_FALSE(player.IsPlaying());
    QTest::keyClick(buttons[2], Qt::Key_Left);
    QTest::keyClick(buttons[1], Qt::Key_Left);
    QTest::keyClick(buttons[0], Qt::Key_Enter);
    EXPECT_TRUE(player.IsPlaying());
    // The strip is one tab stop: Tab leaves it for the Graph button.
    QTest::keyClick(buttons[0], Qt::Key_Tab);
    EXPECT_TRUE(Form1->PshGraph->hasFocus());
}

TEST_F(Usability, AClickOnTheGrooveMovesThere) {
    Load();
    TTrackBar* bar = Form1->Progress;
    ASSERT_EQ(bar->Position(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_NEAR(bar->Position(), 2250, 150) << "not a page step of Qt's";
    EXPECT_EQ(Form1->FPendingSeek, bar->Position());
    Tick();
    EXPECT_EQ(Form1->MediaPlayer1->Player().Position(), bar->Position());
}

TEST_F(Usability, GoShowsAStopGlyphWhileItReadsStop) {
    Load();
    const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    EXPECT_EQ(picture(Form1->Go->icon()), picture(Form1Glyph("Go")));
    bool seen = false;
    QObject::connect(Form1->Memo1, &QPlainTextEdit::textChanged, [&] {
        if (Form1->Go->Caption() != "Stop") return;
        seen = true;
        EXPECT_EQ(picture(Form1->Go->icon()), picture(Form1Glyph("Stop")));
    });
    Form1->Debut->SetText("0");
    Form1->Fin->SetText("1000");
    Click(Form1->Go);
    EXPECT_TRUE(seen);
    EXPECT_EQ(picture(Form1->Go->icon()), picture(Form1Glyph("Go")));
    EXPECT_NE(picture(Form1Glyph("Go")), picture(Form1Glyph("Stop")));
}

} // namespace
} // namespace trimora::test
