// The main window following the player: the tick, seeks asked for by the controls, the
// loop, the Now buttons, and what happens when the file does not open. The player is the
// real one, on SDL's dummy driver.
#include "platform/event_guard.h"
#include "tests/support/wave_builder.h"
#include "tests/ui/window_fixture.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace trimora;
using namespace trimora::test;

namespace {

class Tracking : public WindowTest {
  protected:
    Tracking() { write_file(dir / "in.wav", wave16(44100 * 3, 2, 44100)); } // 3000 ms

    // A window whose first tick has loaded the file; the timer is ours to drive.
    void Load(bool auto_play = false, const std::string& file = "in.wav") {
        StoreSettings("[General]\nEntree=" + (dir / file) +
                      "\nAutoPlay=" + (auto_play ? "1" : "0") + "\n");
        Build();
        Form1->Timer1->SetEnabled(false);
        Tick();
    }
    // As the timer runs it: through the guard, so a failing tick ends in the status line.
    void Tick() {
        RunGuarded(Form1->Timer1, [] { Form1->zboot(Form1->Timer1); });
    }
    MediaPlayer& Player() { return Form1->MediaPlayer1->Player(); }

    TempDir dir;
};

} // namespace

TEST_F(Tracking, TheFirstTickLoadsTheFileAndShowsTheWindow) {
    for (bool auto_play : {false, true}) {
        SCOPED_TRACE(auto_play);
        Load(auto_play);
        EXPECT_TRUE(Form1->isVisible());
        EXPECT_EQ(Form1->FTickCount, 1u);
        EXPECT_EQ(Form1->Debut->Text(), "0");
        EXPECT_EQ(Form1->Fin->Text(), "3000");
        EXPECT_EQ(Form1->FLengthMs, 3000);
        EXPECT_EQ(Form1->Progress->Max(), 3000);
        EXPECT_EQ(Form1->Progress->Frequency(), 30);
        // The seek to 0 of the reload happened on the same tick, and playback with it.
        EXPECT_EQ(Form1->FPendingSeek, -1);
        EXPECT_EQ(Player().IsPlaying(), auto_play);
        EXPECT_EQ(Form1->Memo1->Text(), "Ready");
        application.reset();
    }
}

TEST_F(Tracking, AFileThatDoesNotOpenLeavesTrackingOffUntilAReloadWorks) {
    Load(false, "missing.wav");
    EXPECT_NE(Form1->Memo1->Text().find("missing.wav"), std::string::npos) << Form1->Memo1->Text();
    EXPECT_EQ(Form1->FTickCount, 0u) << "the failing tick ends before it counts";
    EXPECT_FALSE(Player().IsOpen());
    Form1->Pos->SetText("77");
    Tick();
    EXPECT_EQ(Form1->FTickCount, 1u);
    EXPECT_EQ(Form1->Pos->Text(), "77") << "nothing is displayed while tracking is off";
    // The play buttons say why nothing happens.
    Click(Form1->PlayDeb);
    EXPECT_EQ(Form1->Memo1->Text(), "No MCI device open");
    // The Now buttons copy 0, the position of a player with nothing open.
    Form1->Debut->SetText("5");
    Click(Form1->DebCur);
    EXPECT_EQ(Form1->Debut->Text(), "0");

    Form1->Fich->SetText(dir / "in.wav");
    Click(Form1->Reload);
    EXPECT_EQ(Form1->Fin->Text(), "3000");
    Tick(); // carries out the reload's seek to 0
    Tick();
    EXPECT_EQ(Form1->Pos->Text(), "0") << "tracking again";
}

TEST_F(Tracking, TheTickShowsThePositionWithoutTurningItIntoASeek) {
    Load();
    Player().SetPosition(1234);
    Tick();
    EXPECT_EQ(Form1->Pos->Text(), "1234");
    EXPECT_EQ(Form1->Progress->Position(), 1234);
    EXPECT_EQ(Form1->FPendingSeek, -1);

    // The user drags the thumb: the next tick moves the player there, stopped.
    Form1->Progress->SetPosition(2000);
    EXPECT_EQ(Form1->FPendingSeek, 2000);
    Tick();
    EXPECT_EQ(Player().Position(), 2000);
    EXPECT_FALSE(Player().IsPlaying());

    // While the user types a position, the field is left alone. The window must be the
    // active one for the field to hold the focus.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->Pos->setFocus();
    ASSERT_TRUE(Form1->Pos->Focused());
    Form1->Pos->SetText("typing");
    Tick();
    EXPECT_EQ(Form1->Pos->Text(), "typing");
    // Once it leaves the field, the tick shows the position again.
    Form1->Progress->setFocus();
    ASSERT_FALSE(Form1->Pos->Focused());
    Tick();
    EXPECT_EQ(Form1->Pos->Text(), "2000");
}

TEST_F(Tracking, APositionTypedAsTimeBecomesASeek) {
    Load();
    Type(Form1->Pos, "0:02.5");
    Leave(Form1->Pos);
    EXPECT_EQ(Form1->Pos->Text(), "2500");
    EXPECT_EQ(Form1->FPendingSeek, 2500);
    Tick();
    EXPECT_EQ(Player().Position(), 2500);

    Type(Form1->Pos, "abc");
    Leave(Form1->Pos);
    EXPECT_EQ(Form1->Memo1->Text(), "'abc' is not a valid integer value");
    EXPECT_EQ(Form1->FPendingSeek, -1);

    // Enter jumps without leaving the field.
    Form1->Pos->SetFocus();
    Type(Form1->Pos, "1:00.5");
    QTest::keyClick(Form1->Pos, Qt::Key_Return);
    EXPECT_EQ(Form1->Pos->Text(), "60500");
    EXPECT_EQ(Form1->FPendingSeek, 60500);
}

// With Loop ticked the player itself returns from End to Start, whatever the tick does;
// the samples themselves are checked in the player's tests. Run on the disk driver, which
// plays as fast as the machine goes.
TEST_F(Tracking, TheLoopKeepsPlaybackInsideTheSection) {
    const std::string output = dir / "played.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    struct Case {
        const char *start, *end;
        bool loops;
        std::int32_t low, high; // where a looping player stays
    };
    const Case cases[] = {{"1000", "2000", true, 1000, 2000},
                          {"abc", "500", true, 0, 500},
                          {"2000", "1000", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        Load();
        Click(Form1->ChkLoop);
        ASSERT_EQ(Form1->ChkLoop->State(), cbChecked);
        Form1->Debut->SetText(c.start);
        Form1->Fin->SetText(c.end);
        Tick();
        Form1->PlayFrom(0);
        // Three times the file's bytes: a player without a loop has long stopped.
        const std::uintmax_t enough = 3u * 44100u * 3u * 4u;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        while (std::filesystem::file_size(output, ec) < enough || ec)
            ASSERT_LT(std::chrono::steady_clock::now(), limit);
        EXPECT_EQ(Player().IsPlaying(), c.loops);
        if (c.loops) {
            EXPECT_GE(Player().Position(), c.low);
            EXPECT_LE(Player().Position(), c.high);
        }
        application.reset();
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Leaving the position field asks for a seek at the next tick; pressing Play at Position
// carries it out at once, so the tick must not start it a second time.
TEST_F(Tracking, PlayAtPositionStartsOnce) {
    Load(true);
    Player().Stop();
    Form1->Pos->SetFocus();
    Type(Form1->Pos, "1000");
    Leave(Form1->Pos);
    Click(Form1->PshJump);
    ASSERT_TRUE(Player().IsPlaying());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Player().Position() <= 1000)
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
    const std::int32_t before = Player().Position();
    Tick();
    EXPECT_GE(Player().Position(), before) << "the tick went back to where it started";
}

TEST_F(Tracking, ButtonsPlayFromTheirFieldAndNowCopiesThePosition) {
    Load();
    Form1->Debut->SetText("1500");
    Click(Form1->PlayDeb);
    EXPECT_TRUE(Player().IsPlaying());
    EXPECT_GE(Player().Position(), 1500);
    Player().Stop();
    Player().SetPosition(1234);
    Click(Form1->FinCur);
    EXPECT_EQ(Form1->Fin->Text(), "1234");

    Form1->FPendingSeek = 42;
    Form1->PlayFrom(700);
    EXPECT_EQ(Form1->FPendingSeek, -1) << "a waiting seek would undo the jump";
    EXPECT_TRUE(Player().IsPlaying());
    EXPECT_GE(Player().Position(), 700);
}

TEST_F(Tracking, AShortFileHasNoTicksOnTheTrackBar) {
    write_file(dir / "short.wav", wave16(4000, 2, 44100)); // 90 ms
    Load(false, "short.wav");
    EXPECT_EQ(Form1->FLengthMs, 90);
    EXPECT_EQ(Form1->Progress->Frequency(), 0);
    EXPECT_EQ(Form1->Progress->tickPosition(), QSlider::NoTicks);
}

// The keys for finding the cut, pressed with the focus in a text field, where they type
// nothing.
TEST_F(Tracking, KeysWorkWhateverFieldHasTheFocus) {
    StoreSettings("[General]\nEntree=" + (dir / "in.wav") + "\nPreRoll=300\n");
    Build();
    Tick();
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->Fich->setFocus();
    const std::string input = Form1->Fich->Text();

    Player().SetPosition(1234);
    QTest::keyClick(Form1->Fich, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Form1->Debut->Text(), "1234");
    Player().SetPosition(2500);
    QTest::keyClick(Form1->Fich, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Form1->Fin->Text(), "2500");
    EXPECT_EQ(Form1->Fich->Text(), input) << "nothing typed";

    // Play and pause; Start set while playing takes the moving position.
    QTest::keyClick(Form1->Fich, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(Player().IsPlaying());
    QTest::keyClick(Form1->Fich, Qt::Key_B, Qt::ControlModifier);
    EXPECT_GE(std::stoi(Form1->Debut->Text()), 2500);
    QTest::keyClick(Form1->Fich, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(Player().IsPlaying());

    // The pre-roll plays the 300 ms up to End and stops there by itself.
    QTest::keyClick(Form1->Fich, Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_TRUE(Player().IsPlaying());
    EXPECT_GE(Player().Position(), 2200);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Player().IsPlaying() && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(20);
    EXPECT_FALSE(Player().IsPlaying());
    EXPECT_EQ(Player().Position(), 2500);
    // Shift+F6 plays from Start.
    Form1->Debut->SetText("1000");
    QTest::keyClick(Form1->Fich, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(Player().IsPlaying());
    EXPECT_GE(Player().Position(), 1000);
    Player().Stop();

    // Up and Down nudge the focused time field: a millisecond, 10 with Shift, 100 with Ctrl.
    Form1->Debut->setFocus();
    QTest::keyClick(Form1->Debut, Qt::Key_Up);
    EXPECT_EQ(Form1->Debut->Text(), "1001");
    QTest::keyClick(Form1->Debut, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Form1->Debut->Text(), "1011");
    QTest::keyClick(Form1->Debut, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Form1->Debut->Text(), "911");
    Form1->Pos->setFocus();
    Form1->Pos->SetText("100");
    QTest::keyClick(Form1->Pos, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Form1->Pos->Text(), "0");
    EXPECT_EQ(Form1->FPendingSeek, 0) << "the position moves there";

    // The track bar's page is a twentieth of the file; the keys are in the tooltips.
    EXPECT_EQ(Form1->Progress->pageStep(), 3000 / 20);
    EXPECT_NE(Form1->DebCur->toolTip().indexOf("(Ctrl+B)"), -1);
    EXPECT_NE(Form1->FinCur->toolTip().indexOf("(Ctrl+N)"), -1);
    EXPECT_NE(Form1->PlayFin->toolTip().indexOf("Shift+F7"), -1);
    EXPECT_NE(Form1->PlayDeb->toolTip().indexOf("Shift+F6"), -1);
}
