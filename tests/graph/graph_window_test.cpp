// The graph window over a loaded main window: the ranges its buttons view, the bracket
// and cursor, clicks that set the start and end, the suggestion it writes, and a plot
// superseded by a newer one from inside its own event pump.
#include "engine/cut.h"
#include "engine/loudness.h"
#include "engine/loudness_target.h"
#include "platform/event_guard.h"
#include "tests/support/wave_builder.h"
#include "tests/ui/window_fixture.h"
#include "ui/graph/graph_window.h"

#include <QApplication>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

using namespace trimora;
using namespace trimora::test;

namespace {

class GraphWindow : public WindowTest {
  protected:
    // A 60 s file of constant 6000 on both channels, loaded in the main window.
    GraphWindow() {
        Bytes data;
        for (int f = 0; f < 8000 * 60; ++f)
            append16(data, 6000), append16(data, 6000);
        write_file(dir / "in.wav",
                   riff({chunk("fmt ", fmt_body(1, 2, 8000, 4, 16)), chunk("data", data)}));
        StoreSettings("[General]\nEntree=" + (dir / "in.wav") + "\n");
        Build();
        Form1->Timer1->SetEnabled(false);
        Form1->zboot(Form1->Timer1);
        application->CreateForm(FGraph);
    }
    // As a button press runs it: errors end in the status line.
    static void Run(const std::function<void()>& action) { RunGuarded(FGraph, action); }
    static std::pair<std::string, std::string> ViewFields() {
        return {FGraph->EdtStartAt->Text(), FGraph->EdtEndAt->Text()};
    }
    static TFastLineSeries& Series(int i) { return FGraph->GrPrev->Series(i); }

    TempDir dir;
};

} // namespace

TEST_F(GraphWindow, ButtonsViewTheirRangeClampedToTheFile) {
    ASSERT_EQ(Form1->FLengthMs, 60000);
    struct Case {
        const char* name;
        std::function<void()> action;
        std::pair<std::string, std::string> fields;
    };
    const Case cases[] = {
        {"Current at 3000",
         [] {
             Form1->Pos->SetText("3000");
             FGraph->PshCurrentClick(nullptr);
         },
         {"0", "8000"}},
        {"Current at 58000",
         [] {
             Form1->Pos->SetText("58000");
             FGraph->PshCurrentClick(nullptr);
         },
         {"53000", "59999"}},
        {"View All", [] { FGraph->ViewAllClick(nullptr); }, {"0", "59999"}},
        {"Zoom In on typed fields",
         [] {
             FGraph->EdtStartAt->SetText("10000");
             FGraph->EdtEndAt->SetText("12000");
             FGraph->PshZoomInClick(nullptr);
         },
         {"10000", "12000"}},
        {"Zoom Out", [] { FGraph->PshZoomOutClick(nullptr); }, {"8000", "14000"}},
        {"Zoom Out at the start",
         [] {
             FGraph->EdtStartAt->SetText("1000");
             FGraph->EdtEndAt->SetText("3000");
             FGraph->PshZoomOutClick(nullptr);
         },
         {"0", "5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.action);
        EXPECT_EQ(ViewFields(), c.fields);
        const double start = std::stod(c.fields.first), end = std::stod(c.fields.second);
        // The bracket up at the start, across the top, down at the end.
        ASSERT_EQ(Series(1).Count(), 4);
        EXPECT_EQ(Series(1).Point(0), QPointF(start, -32768));
        EXPECT_EQ(Series(1).Point(3), QPointF(end, -32768));
        // The envelope: the two ends, then a minimum and a maximum per point.
        ASSERT_EQ(Series(0).Count(), 2 * 2000 + 2);
        EXPECT_EQ(Series(0).Point(0), QPointF(start, 0));
        EXPECT_EQ(Series(0).Point(1).y(), 0);
        EXPECT_EQ(Series(0).Point(2).y(), 6000);
        EXPECT_EQ(Series(0).Point(2).x(), Series(0).Point(1).x());
        bool end_marked = false;
        for (int i = 0; i < Series(0).Count(); ++i)
            end_marked |= Series(0).Point(i) == QPointF(end, 0);
        EXPECT_TRUE(end_marked);
        EXPECT_EQ(FGraph->FPlotDone, 1);
        EXPECT_EQ(FGraph->GrPrev->chart()->title(), "Signal");
    }
    // The pass's suggestion reached the main window's fields.
    EXPECT_EQ(Form1->EdtCoeff->Text(), "5");
    EXPECT_EQ(Form1->EdtOffset->Text(), "-3000");
}

TEST_F(GraphWindow, TheCursorShowsOnlyInsideTheLastPlot) {
    Run([] { FGraph->SetViewRange(1000, 2000); });
    for (const auto& [position, shown] : std::vector<std::pair<int, bool>>{
             {999, false}, {1000, true}, {1500, true}, {2000, true}, {2001, false}}) {
        FGraph->DrawCursor(position);
        EXPECT_EQ(Series(2).Count(), shown ? 2 : 0) << position;
        EXPECT_TRUE(Series(2).Active());
    }
}

TEST_F(GraphWindow, ClicksSetTheStartOrEndAndShiftPlays) {
    Run([] { FGraph->SetViewRange(0, 10000); });
    FGraph->GrPrev->Flush();
    const int x = FGraph->GrPrev->XValueToScreen(4321.5);
    const int t = static_cast<int>(FGraph->GrPrev->XScreenToValue(x));

    Run([&] { FGraph->OnClickB(Qt::LeftButton, false, false, x, 10); });
    EXPECT_EQ(FGraph->EdtStartAt->Text(), std::to_string(t));
    EXPECT_EQ(Form1->Debut->Text(), std::to_string(t));
    EXPECT_EQ(Form1->Fin->Text(), "10000") << "Apply copies both fields";
    EXPECT_EQ(Series(1).Point(0).x(), t);

    Run([&] { FGraph->OnClickB(Qt::RightButton, false, false, x + 5, 10); });
    EXPECT_NE(FGraph->EdtEndAt->Text(), "10000");
    EXPECT_EQ(Form1->Fin->Text(), FGraph->EdtEndAt->Text());

    Form1->Debut->SetText("typed");
    Run([&] { FGraph->OnClickB(Qt::MiddleButton, false, false, x, 10); });
    EXPECT_EQ(Form1->Debut->Text(), std::to_string(t)) << "no field changes, Apply still runs";

    const auto before = ViewFields();
    Run([&] { FGraph->OnClickB(Qt::LeftButton, true, false, x, 10); });
    EXPECT_EQ(ViewFields(), before);
    EXPECT_TRUE(Form1->MediaPlayer1->Player().IsPlaying());
    EXPECT_GE(Form1->MediaPlayer1->Player().Position(), t);
}

TEST_F(GraphWindow, AFieldThatIsNoNumberStopsRefreshAndHidesTheBracket) {
    Run([] { FGraph->SetViewRange(0, 1000); });
    FGraph->EdtStartAt->SetText("abc");
    Run([] { FGraph->RefreshClick(nullptr); });
    EXPECT_EQ(Form1->Memo1->Text(), "'abc' is not a valid integer value");
    EXPECT_FALSE(Series(1).Active());
}

TEST_F(GraphWindow, ARangePastTheEndReportsTheReadErrorAndKeepsTheFieldsAsTheyWere) {
    Form1->FLengthMs = 120000; // the file is shorter than the main window believes
    Form1->EdtCoeff->SetText("1.0");
    Run([] { FGraph->SetViewRange(50000, 70000); });
    // The failure's line, once, without its line end; the box says it once too.
    EXPECT_EQ(Form1->Memo1->Text(), "Ondalux: Read Error.");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Ondalux: Read Error.\n");
    EXPECT_EQ(boxes.back().caption, "Error");
    EXPECT_EQ(Form1->EdtCoeff->Text(), "1.0");
    EXPECT_EQ(FGraph->GrPrev->chart()->title(), "Signal");
}

TEST_F(GraphWindow, ANewerPlotFromThePumpSupersedesTheRunningOne) {
    // While the first plot pumps events, a View All arrives and runs to its end.
    QTimer::singleShot(0, FGraph, [] { Run([] { FGraph->ViewAllClick(nullptr); }); });
    Run([] { FGraph->SetViewRange(1000, 2000); });
    EXPECT_EQ(ViewFields(), (std::pair<std::string, std::string>{"0", "59999"}));
    // Only the newer plot's points: the older added nothing after it was superseded.
    ASSERT_EQ(Series(0).Count(), 2 * 2000 + 2);
    EXPECT_EQ(Series(0).Point(0), QPointF(0, 0));
    EXPECT_EQ(FGraph->GrPrev->chart()->title(), "Signal");
    EXPECT_EQ(FGraph->FPlotDone, 1);
}

TEST_F(GraphWindow, ResizingKeepsTheButtonsAtTheBottom) {
    FGraph->Show();
    const int gap = FGraph->height() - FGraph->PshQuit->Top();
    FGraph->resize(FGraph->width(), 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(FGraph->GrPrev->height(), 600 - FGraph->FHeightMargin);
    EXPECT_EQ(FGraph->FHeightMargin, 421 - 337) << "the designed outer height less the frame";
    EXPECT_EQ(FGraph->height() - FGraph->PshQuit->Top(), gap);
}

// A machine without a sound output: the file's length still comes from the player, so
// the graph has the whole file to show.
TEST_F(GraphWindow, WithoutASoundOutputViewAllShowsTheWholeFile) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Form1->ReloadClick(nullptr);
    Run([] { FGraph->ViewAllClick(nullptr); });
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(ViewFields(), (std::pair<std::string, std::string>{"0", "59999"}));
    EXPECT_EQ(Series(0).Count(), 2 * 2000 + 2);
    EXPECT_EQ(FGraph->GrPrev->chart()->title(), "Signal");
}

// The offscreen screen is 800 by 600: too narrow for the two windows side by side, so the
// graph opens below the main window's player strip, which stays in sight, and keeps its
// buttons whole down to its minimum size, with time labels that are never shortened.
TEST_F(GraphWindow, OpensBelowThePlayerStripWithButtonsThatStayWhole) {
    Form1->Show();
    Click(Form1->PshGraph);
    const QRect area = FGraph->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(FGraph->frameGeometry())) << "outside the screen";
    const QRect strip(
        Form1->Panel2->mapToGlobal(QPoint(0, 0)),
        Form1->Progress->mapToGlobal(QPoint(Form1->Progress->width(), Form1->Progress->height())));
    EXPECT_FALSE(FGraph->frameGeometry().intersects(strip)) << "over the player strip";
    for (const QSize size : {FGraph->size(), QSize(100, 100)}) {
        FGraph->resize(size);
        QCoreApplication::processEvents();
        for (TControl* button : std::initializer_list<TControl*>{
                 FGraph->PshQuit, FGraph->PshApply, FGraph->PshLoudness, FGraph->LblLoudness}) {
            EXPECT_LE(button->Left() + button->Width(), FGraph->width()) << button->Name();
            EXPECT_LE(button->Top() + button->Height(), FGraph->height()) << button->Name();
            EXPECT_GE(button->Top(), FGraph->GrPrev->height()) << button->Name();
        }
        EXPECT_GE(FGraph->GrPrev->height(), 80) << "some of the plot stays";
        const QStringList labels = FGraph->GrPrev->XLabels();
        ASSERT_GE(labels.size(), 2);
        const QFontMetrics metrics(
            FGraph->GrPrev->chart()->axes(Qt::Horizontal).at(0)->labelsFont());
        const double room = FGraph->GrPrev->chart()->plotArea().width() / labels.size();
        for (const QString& label : labels) {
            EXPECT_TRUE(
                QRegularExpression("^\\d+:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(label).hasMatch())
                << label.toStdString();
            EXPECT_LT(metrics.horizontalAdvance(label), room) << label.toStdString();
        }
    }
}

// Where the graph window opens, as outer rectangles: beside the main window where there
// is room, both side by side where the screen is wide enough, else below the strip's line
// (at twice the scale a 1280 by 800 screen is 640 by 400).
TEST(PlaceBeside, BesideWhereThereIsRoomElseBelowTheStrip) {
    const QSize wanted(529, 471), least(517, 202);
    struct Case {
        const char* name;
        QRect area, other;
        int line;
        QRect window;
        QPoint other_at;
    };
    const Case cases[] = {
        {"room on the right", QRect(0, 0, 1920, 1080), QRect(787, 337, 346, 405), 550,
         QRect(1133, 337, 529, 471), QPoint(787, 337)},
        {"room on the left only", QRect(0, 0, 1920, 1080), QRect(1500, 337, 346, 405), 550,
         QRect(971, 337, 529, 471), QPoint(1500, 337)},
        {"side by side", QRect(0, 0, 1280, 800), QRect(467, 197, 346, 405), 410,
         QRect(548, 197, 529, 471), QPoint(202, 197)},
        {"twice the scale", QRect(0, 0, 640, 400), QRect(147, 3, 346, 395), 186,
         QRect(111, 186, 529, 214), QPoint(147, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement place = PlaceBesideRect(c.area, c.other, c.line, wanted, least);
        EXPECT_EQ(place.window, c.window);
        EXPECT_EQ(place.other_at, c.other_at);
        EXPECT_TRUE(c.area.contains(place.window));
    }
    // A screen too small even for the minimum below the line: inside the screen all the same.
    const Placement place =
        PlaceBesideRect(QRect(0, 0, 640, 300), QRect(147, 3, 346, 295), 186, wanted, least);
    EXPECT_TRUE(QRect(0, 0, 640, 300).contains(place.window));
    EXPECT_EQ(place.window.height(), least.height());
}

// Relative luminance contrast, as for readable graphics (3:1 at least).
TEST_F(GraphWindow, ThePlayCursorStandsOutOnWhite) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double contrast = 1.05 / (luminance(Series(2).Color()) + 0.05);
    EXPECT_GE(contrast, 3.0);
}

TEST_F(GraphWindow, TheGraphButtonShowsTheWindowAroundThePosition) {
    Form1->Pos->SetText("30000");
    Click(Form1->PshGraph);
    EXPECT_TRUE(FGraph->isVisible());
    EXPECT_EQ(ViewFields(), (std::pair<std::string, std::string>{"25000", "35000"}));
    Click(FGraph->PshQuit);
    EXPECT_FALSE(FGraph->isVisible());
}

// A view of fewer frames than points (20 ms at 44.1 kHz is 882 frames): a click is drawn
// where it is, and clicking where it is drawn sets the start there.
TEST_F(GraphWindow, AShortViewDrawsAClickWhereItIs) {
    Bytes data;
    for (int f = 0; f < 44100; ++f)
        append16(data, static_cast<std::uint16_t>(std::abs(f - 22491) < 3 ? 30000 : 0)); // 510 ms
    write_file(dir / "click.wav",
               riff({chunk("fmt ", fmt_body(1, 1, 44100, 2, 16)), chunk("data", data)}));
    Form1->Fich->SetText(dir / "click.wav");
    Run([] { Form1->ReloadClick(nullptr); });
    Run([] { FGraph->SetViewRange(495, 515); });
    double peak_x = 0;
    int peak = 0;
    for (int i = 0; i < Series(0).Count(); ++i) {
        if (Series(0).Point(i).y() > peak)
            peak = Series(0).Point(i).y(), peak_x = Series(0).Point(i).x();
    }
    EXPECT_EQ(peak, 30000);
    EXPECT_NEAR(peak_x, 510.0, 0.1);
    FGraph->GrPrev->Flush();
    Run([&] {
        FGraph->OnClickB(Qt::LeftButton, false, false, FGraph->GrPrev->XValueToScreen(peak_x), 10);
    });
    EXPECT_NEAR(std::stoi(Form1->Debut->Text()), 510, 1);
}

// Reload of another file: Refresh draws the new one, and the earlier file's suggestion is
// gone from the main window rather than waiting to be applied to the new one.
TEST_F(GraphWindow, AfterReloadRefreshDrawsTheNewFileAndNoOldSuggestionStays) {
    Run([] { FGraph->SetViewRange(0, 10000); });
    ASSERT_EQ(Form1->EdtCoeff->Text(), "5");
    Bytes data;
    for (int f = 0; f < 8000 * 20; ++f)
        append16(data, 0), append16(data, 0);
    write_file(dir / "quiet.wav",
               riff({chunk("fmt ", fmt_body(1, 2, 8000, 4, 16)), chunk("data", data)}));
    Form1->Fich->SetText(dir / "quiet.wav");
    Run([] { Form1->ReloadClick(nullptr); });
    EXPECT_EQ(Form1->EdtCoeff->Text(), "1.0");
    EXPECT_EQ(Form1->EdtOffset->Text(), "0");
    EXPECT_EQ(Series(0).Count(), 0) << "nothing of the earlier file is shown";
    Run([] { FGraph->RefreshClick(nullptr); });
    int highest = 0;
    for (int i = 0; i < Series(0).Count(); ++i)
        highest = std::max<int>(highest, Series(0).Point(i).y());
    EXPECT_EQ(highest, 0) << "the new, silent file";
    EXPECT_EQ(Form1->EdtCoeff->Text(), "1.0") << "silence suggests no coefficient";
}

// ---- The graph as a timeline, driven as a user would with QTest ----

namespace {

QPoint At(double ms) {
    FGraph->GrPrev->Flush();
    return QPoint(FGraph->GrPrev->XValueToScreen(ms), FGraph->GrPrev->height() / 2);
}

void Wheel(double ms, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPoint at = At(ms);
    QWheelEvent wheel(at, FGraph->GrPrev->viewport()->mapToGlobal(at), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(FGraph->GrPrev->viewport(), &wheel);
}

void Drag(Qt::MouseButton button, double from_ms, double to_ms) {
    QWidget* view = FGraph->GrPrev->viewport();
    const QPoint from = At(from_ms), to = At(to_ms);
    QTest::mousePress(view, button, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton,
                     button, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, button, Qt::NoModifier, to);
}

std::pair<int, int> Fields() {
    return {std::stoi(FGraph->EdtStartAt->Text()), std::stoi(FGraph->EdtEndAt->Text())};
}

} // namespace

TEST_F(GraphWindow, TheMouseZoomsPansAndChoosesARange) {
    FGraph->Show();
    Run([] { FGraph->SetViewRange(10000, 20000); });

    // The wheel zooms around the time under the pointer: 12000 stays where it was.
    // (A pixel column stands for some 20 ms here.)
    Wheel(12000, 1);
    EXPECT_NEAR(Fields().first, 10400, 5);
    EXPECT_NEAR(Fields().second, 18400, 5);
    Run([] { FGraph->SetViewRange(10000, 20000); });
    // With Shift it moves the view a tenth of its width a notch.
    Wheel(12000, 1, Qt::ShiftModifier);
    EXPECT_EQ(Fields(), (std::pair<int, int>(9000, 19000)));
    // The middle button drags the view along; it stops at the file's start.
    Drag(Qt::MiddleButton, 12000, 14000);
    EXPECT_NEAR(Fields().first, 7000, 60);
    EXPECT_NEAR(Fields().second - Fields().first, 10000, 60);
    Drag(Qt::MiddleButton, 9000, 19000);
    EXPECT_EQ(Fields().first, 0);

    // The left button chooses a range, from either end, and sets both in the main window.
    Run([] { FGraph->SetViewRange(10000, 20000); });
    Drag(Qt::LeftButton, 16000, 12000);
    EXPECT_NEAR(std::stoi(Form1->Debut->Text()), 12000, 20);
    EXPECT_NEAR(std::stoi(Form1->Fin->Text()), 16000, 20);
    EXPECT_EQ(Series(1).Point(0).x(), std::stoi(Form1->Debut->Text())) << "the bracket follows";

    // A plain click still sets the start; Ctrl+click places the play position only.
    const std::string end = Form1->Fin->Text();
    QTest::mouseClick(FGraph->GrPrev->viewport(), Qt::LeftButton, Qt::NoModifier, At(11000));
    EXPECT_NEAR(std::stoi(Form1->Debut->Text()), 11000, 20);
    EXPECT_EQ(Form1->Fin->Text(), end);
    QTest::mouseClick(FGraph->GrPrev->viewport(), Qt::LeftButton, Qt::ControlModifier, At(17000));
    EXPECT_NEAR(Form1->MediaPlayer1->Player().Position(), 17000, 20);
    EXPECT_FALSE(Form1->MediaPlayer1->Player().IsPlaying());
    EXPECT_NEAR(std::stoi(Form1->Debut->Text()), 11000, 20) << "no field changes";

    // + and - zoom around the middle, on the chart.
    Run([] { FGraph->SetViewRange(10000, 20000); });
    FGraph->GrPrev->setFocus();
    QTest::keyClick(FGraph->GrPrev, Qt::Key_Plus);
    EXPECT_EQ(Fields(), (std::pair<int, int>(12500, 17500)));
    QTest::keyClick(FGraph->GrPrev, Qt::Key_Minus);
    EXPECT_EQ(Fields(), (std::pair<int, int>(10000, 20000)));
    // In a view field they are typed, as ever.
    FGraph->EdtEndAt->setFocus();
    QTest::keyClick(FGraph->EdtEndAt, Qt::Key_End);
    QTest::keyClick(FGraph->EdtEndAt, Qt::Key_Minus);
    EXPECT_EQ(FGraph->EdtEndAt->Text(), "20000-");
}

// A file with cue markers: they are drawn with their labels, and a click a few pixels
// beside one takes its time.
TEST_F(GraphWindow, MarkersShowAndAttractClicks) {
    Bytes cue;
    append32(cue, 2);
    const std::uint32_t points[][2] = {{1, 8000 * 3}, {2, 8000 * 7 + 4}}; // 3000 ms, 7000.5 ms
    for (const auto& p : points) {
        append32(cue, p[0]), append32(cue, p[1]), append_tag(cue, "data");
        append32(cue, 0), append32(cue, 0), append32(cue, p[1]);
    }
    Bytes adtl = text_bytes("adtl");
    Bytes label;
    append32(label, 2);
    for (const char ch : std::string("Chorus") + '\0')
        label.push_back(static_cast<unsigned char>(ch));
    for (const unsigned char byte : chunk("labl", label))
        adtl.push_back(byte);
    Bytes data;
    for (int f = 0; f < 8000 * 10; ++f)
        append16(data, 1000);
    write_file(dir / "marked.wav",
               riff({chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)), chunk("data", data),
                     chunk("cue ", cue), chunk("LIST", adtl)}));
    Form1->Fich->SetText(dir / "marked.wav");
    Run([] { Form1->ReloadClick(nullptr); });
    FGraph->Show();
    Run([] { FGraph->SetViewRange(0, 9999); });
    ASSERT_EQ(FGraph->GrPrev->MarkerCount(), 2);
    QTest::mouseClick(FGraph->GrPrev->viewport(), Qt::LeftButton, Qt::NoModifier,
                      At(7000.5) + QPoint(3, 0));
    EXPECT_EQ(Form1->Debut->Text(), "7000");
    QTest::mouseClick(FGraph->GrPrev->viewport(), Qt::RightButton, Qt::NoModifier,
                      At(3000) - QPoint(2, 0));
    EXPECT_EQ(Form1->Fin->Text(), "3000");
}

// The main window's keys work in the graph window too; Up and Down nudge its fields, which
// then reach the main window as a click's would.
TEST_F(GraphWindow, KeysWorkInTheGraphWindow) {
    FGraph->Show();
    Run([] { FGraph->SetViewRange(10000, 20000); });
    QApplication::setActiveWindow(FGraph);
    ASSERT_TRUE(QTest::qWaitForWindowActive(FGraph));
    FGraph->EdtStartAt->setFocus();
    Form1->MediaPlayer1->Player().SetPosition(4321);
    QTest::keyClick(FGraph->EdtStartAt, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Form1->Debut->Text(), "4321");
    EXPECT_EQ(FGraph->EdtStartAt->Text(), "10000") << "nothing typed";
    QTest::keyClick(FGraph->EdtStartAt, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(FGraph->EdtStartAt->Text(), "10010");
    EXPECT_EQ(Form1->Debut->Text(), "10010");
    EXPECT_EQ(Series(1).Point(0).x(), 10010);
    EXPECT_NE(FGraph->PshZoomIn->toolTip().indexOf("(+)"), -1);
}

// ---- The loudness of the view ----

namespace {

// 60 s at 8 kHz, stereo: a 1 kHz sine at -30 dBFS for the first half, at -10 for the second
// (BS.1770 measures such a sine at as many LUFS), loaded in the main window.
void LoadTwoLevels(const TempDir& dir) {
    Bytes data;
    for (int f = 0; f < 8000 * 60; ++f) {
        const double level = std::pow(10.0, (f < 8000 * 30 ? -30.0 : -10.0) / 20.0);
        const auto sample =
            static_cast<std::int16_t>(std::lround(32767 * level * std::sin(M_PI / 4 * f)));
        append16(data, static_cast<std::uint16_t>(sample));
        append16(data, static_cast<std::uint16_t>(sample));
    }
    write_file(dir / "levels.wav",
               riff({chunk("fmt ", fmt_body(1, 2, 8000, 4, 16)), chunk("data", data)}));
    Form1->Fich->SetText(dir / "levels.wav");
    RunGuarded(Form1, [] { Form1->ReloadClick(nullptr); });
}

// What the line under the chart says.
std::string LoudnessLine() {
    return FGraph->LblLoudness->Caption();
}

} // namespace

// Loudness measures the viewed range as the engine's meter does, on a thread of its own: the
// press returns at once, the window goes on answering, and the cut's flag is left alone.
TEST_F(GraphWindow, LoudnessMeasuresTheViewWithoutBlocking) {
    LoadTwoLevels(dir);
    FGraph->Show();
    const std::pair<std::pair<int, int>, const char*> views[] = {
        {{0, 29999}, "loudness=-30.0 LUFS, true peak -30.0 dBTP"},
        {{30000, 59999}, "loudness=-10.0 LUFS, true peak -10.0 dBTP"},
        {{25000, 34999}, nullptr}, // both levels: as the meter has it
    };
    for (const auto& [view, expected] : views) {
        SCOPED_TRACE(view.first);
        Run([view = view] { FGraph->SetViewRange(view.first, view.second); });
        Click(FGraph->PshLoudness);
        EXPECT_EQ(LoudnessLine(), "Measuring 00 %") << "the press does not wait for the result";
        EXPECT_FALSE(cut_running);
        QTRY_VERIFY_WITH_TIMEOUT(LoudnessLine().rfind("loudness=", 0) == 0, 30000);
        cut_running = true;
        const auto meter = measure_section(dir / "levels.wav", view.first, view.second);
        cut_running = false;
        ASSERT_TRUE(meter);
        EXPECT_EQ(LoudnessLine(),
                  loudness_text(meter->loudness.integrated, meter->loudness.true_peak));
        if (expected) {
            EXPECT_EQ(LoudnessLine(), expected);
        }
        EXPECT_EQ(FGraph->GrPrev->chart()->title(), "Signal");
    }
    // Another view: the line goes with the view it was for.
    Run([] { FGraph->SetViewRange(0, 9999); });
    EXPECT_EQ(LoudnessLine(), "");
}

// A measurement running gives way to a new press or a new view, stops when the window is
// hidden, and the window can be destroyed during one: nothing of a stopped one ever shows.
TEST_F(GraphWindow, ANewRequestOrClosingStopsAMeasurementCleanly) {
    LoadTwoLevels(dir);
    FGraph->Show();
    Run([] { FGraph->SetViewRange(0, 59999); });
    Click(FGraph->PshLoudness);
    Run([] { FGraph->SetViewRange(0, 29999); });
    QTest::qWait(300);
    EXPECT_EQ(LoudnessLine(), "") << "a new view: the measurement of the old one is gone";

    Click(FGraph->PshLoudness);
    Click(FGraph->PshLoudness);
    EXPECT_EQ(LoudnessLine(), "Measuring 00 %");
    QTRY_COMPARE_WITH_TIMEOUT(LoudnessLine(),
                              std::string("loudness=-30.0 LUFS, true peak -30.0 dBTP"), 30000);

    Click(FGraph->PshLoudness);
    Click(FGraph->PshQuit);
    EXPECT_FALSE(FGraph->isVisible());
    QTest::qWait(300);
    EXPECT_EQ(LoudnessLine(), "") << "hidden: stopped, nothing shown";

    FGraph->Show();
    Click(FGraph->PshLoudness);
    application.reset(); // the window goes with its measurement still running
    EXPECT_EQ(FGraph, nullptr);
}
