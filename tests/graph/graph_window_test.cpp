// The graph window over a loaded main window: the ranges its buttons view, the bracket
// and cursor, clicks that set the start and end, the suggestion it writes, and a plot
// superseded by a newer one from inside its own event pump.
#include "platform/event_guard.h"
#include "tests/support/wave_builder.h"
#include "tests/ui/window_fixture.h"
#include "ui/graph/graph_window.h"

#include <QLineSeries>
#include <QScreen>
#include <QTimer>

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
    EXPECT_EQ(FGraph->FHeightMargin, 111);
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

// The offscreen screen is 800 by 600, smaller than the place the window was designed for.
TEST_F(GraphWindow, OpensInsideTheScreenWithButtonsThatStayWhole) {
    Click(Form1->PshGraph);
    const QRect area = FGraph->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(FGraph->frameGeometry())) << "outside the screen";
    EXPECT_EQ(FGraph->size(), QSize(527, 448)) << "it fits, so it keeps its size";
    FGraph->resize(100, 100);
    for (TControl* button : std::initializer_list<TControl*>{FGraph->PshQuit, FGraph->PshApply}) {
        EXPECT_LE(button->Left() + button->Width(), FGraph->width()) << button->Name();
        EXPECT_LE(button->Top() + button->Height(), FGraph->height()) << button->Name();
        EXPECT_GE(button->Top(), FGraph->GrPrev->height()) << button->Name();
    }
    EXPECT_GT(FGraph->GrPrev->height(), 100) << "some of the plot stays";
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
