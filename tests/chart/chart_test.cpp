/*
 * Tests a TChart widget drawn offscreen. The fixture sizes it, adds two named line series and
 * shows it. Each test feeds points, then flushes or runs the event loop, and reads back the Qt
 * line series, the axis mapping, the title, the emitted signals or the labels. Points added to a
 * TFastLineSeries stay in the wrapper until Flush or the event-loop pump pushes them to
 * QtLineSeries, and an inactive series is skipped until it is made active again. main picks the
 * offscreen platform before creating the QApplication, which must exist before any fixture builds
 * the widget.
 */
#include "platform/chart/chart.h"

#include <QApplication>
#include <QLineSeries>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace trimora;

namespace {

// Reads the wrapper's own store by index, from 0 to Count()-1, not the Qt series, so ordering can
// be checked before anything is flushed; pairs let a whole sequence compare in one EXPECT_EQ.
std::vector<std::pair<double, double>> points_of(TFastLineSeries& series) {
    std::vector<std::pair<double, double>> result;
    for (int i = 0; i < series.Count(); ++i)
        result.emplace_back(series.Point(i).x(), series.Point(i).y());
    return result;
}

class ChartTest : public testing::Test {
  protected:
    ChartTest() {
        // A fixed size gives the plot area a definite width for the pixel-to-value round trips and
        // the label-fitting check below.
        chart.resize(519, 337);
        // AddSeries hands back a reference; the fixture keeps its address, and the tests reach the
        // series through it while the chart lives.
        envelope = &chart.AddSeries("Series1", Qt::red);
        bracket = &chart.AddSeries("Series2", Qt::green);
        chart.show();
    }
    TChart chart;
    TFastLineSeries* envelope;
    TFastLineSeries* bracket;
};

} // namespace

TEST_F(ChartTest, PointsStayInXOrderWithEqualXInTheOrderAdded) {
    // The points go in out of x order: the two x=10 points first, then the two x=2 points. The
    // expected sequence moves the x=2 pair to the front but keeps each pair in the order it was
    // added, so (2, 32768) stays ahead of (2, -32768).
    bracket->AddXY(10, -32768, "Start");
    bracket->AddXY(10, 32768, "Start");
    bracket->AddXY(2, 32768, "End");
    bracket->AddXY(2, -32768, "End");
    EXPECT_EQ(points_of(*bracket), (std::vector<std::pair<double, double>>{
                                       {2, 32768}, {2, -32768}, {10, -32768}, {10, 32768}}));
    // A label travels with its point: index 0 is now the first x=2 point, which was added with
    // "End".
    EXPECT_EQ(bracket->Label(0), "End");
    // Flush pushes the stored points now, without waiting for the event loop, and in the same
    // sorted order.
    chart.Flush();
    ASSERT_EQ(bracket->QtLineSeries()->count(), 4);
    EXPECT_EQ(bracket->QtLineSeries()->at(1), QPointF(2, -32768));
}

TEST_F(ChartTest, AnInactiveSeriesReachesTheChartOnlyWhenActiveAgain) {
    // One point is pushed while the series is active, so the Qt series holds 1 before the series
    // is deactivated.
    bracket->AddXY(1, 1);
    chart.Flush();
    bracket->SetActive(false);
    // Clear and the two AddXY calls change only the wrapper's store, and the Flush that follows
    // leaves an inactive series alone.
    bracket->Clear();
    bracket->AddXY(5, 5);
    bracket->AddXY(6, 6);
    chart.Flush();
    EXPECT_EQ(bracket->QtLineSeries()->count(), 1) << "nothing pushed while inactive";
    EXPECT_FALSE(bracket->QtLineSeries()->isVisible());
    // Activating again pushes the current store, the two points added after Clear, so the old
    // point is gone and the count is 2, not 3.
    bracket->SetActive(true);
    EXPECT_EQ(bracket->QtLineSeries()->count(), 2);
    EXPECT_TRUE(bracket->QtLineSeries()->isVisible());
}

TEST_F(ChartTest, ThePumpDrawsAddedPointsOnceAndTheAxisSpansAllSeries) {
    // 1000 points at x 100 to 1099 with y cycling 0 to 6, and the other series adds x 50, so the
    // axis must reach from 50 to 1099.
    for (int i = 0; i < 1000; ++i)
        envelope->AddXY(100 + i, i % 7);
    bracket->AddXY(50, 0);
    // AddXY alone pushes nothing; only the queued pump, run by processEvents, copies the points to
    // the Qt series, and it does so once.
    EXPECT_EQ(envelope->QtLineSeries()->count(), 0) << "not before the event loop runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(envelope->QtLineSeries()->count(), 1000);
    // The axis spans 50 to 1099: a pixel maps to a value there and back.
    const int left = chart.XValueToScreen(50);
    const int right = chart.XValueToScreen(1099);
    // The tolerance of 3 covers rounding to whole pixels: 1049 x units over a plot narrower than
    // 519 pixels is more than 2 units per pixel.
    EXPECT_LT(left, right);
    EXPECT_NEAR(chart.XScreenToValue(left), 50, 3);
    EXPECT_NEAR(chart.XScreenToValue(right), 1099, 3);
    const int middle = chart.XValueToScreen(600);
    EXPECT_NEAR(chart.XScreenToValue(middle), 600, 3);
}

TEST_F(ChartTest, TitleFirstLineIsSavedAndPutBack) {
    chart.chart()->setTitle("Signal");
    // The title has a single line, so its first line is the whole title, and restoring the saved
    // line gives back exactly "Signal".
    const QString saved = chart.TitleFirstLine();
    chart.SetTitleFirstLine("Drawing...");
    EXPECT_EQ(chart.chart()->title(), "Drawing...");
    chart.SetTitleFirstLine(saved);
    EXPECT_EQ(chart.chart()->title(), "Signal");
}

// Clicks with their button and keys; the left button clicks on release unless the mouse
// moved, which makes a drag instead; the wheel reports its notches.
TEST_F(ChartTest, ClicksDragsAndTheWheel) {
    // Each spy records the arguments of every emission as a QList<QVariant>, read below by
    // position.
    QSignalSpy clicks(&chart, &TChart::Clicked);
    QSignalSpy drags(&chart, &TChart::Dragged);
    QSignalSpy wheels(&chart, &TChart::Wheeled);
    QWidget* view = chart.viewport();
    // The four clicks are plain left, right with Shift, left with Ctrl, and a left double click,
    // each at a different x so the entries can be told apart.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mouseClick(view, Qt::RightButton, Qt::ShiftModifier, QPoint(120, 60));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(110, 50));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(130, 70));
    // The double click's presses may report more than one click, hence at least four, and the
    // double flag is read from the last entry.
    ASSERT_GE(clicks.count(), 4);
    // button, shift, ctrl, double, x, y
    EXPECT_EQ(clicks.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_FALSE(clicks.at(0).at(1).toBool());
    EXPECT_EQ(clicks.at(0).at(4).toInt(), 100);
    EXPECT_EQ(clicks.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_TRUE(clicks.at(1).at(1).toBool());
    EXPECT_TRUE(clicks.at(2).at(2).toBool()) << "Ctrl held";
    EXPECT_TRUE(clicks.last().at(3).toBool()) << "the second press of a double click says so";
    // No move came between any press and its release, so none of these made a drag.
    EXPECT_EQ(drags.count(), 0);

    // Cleared so that the drag part counts clicks from zero.
    clicks.clear();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        QTest::mousePress(view, button, Qt::NoModifier, QPoint(100, 50));
        // The move is built by hand so that the event carries the held button in its buttons
        // state, which is what makes the press a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(160, 55), view->mapToGlobal(QPointF(160, 55)),
                         Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, button, Qt::NoModifier, QPoint(200, 55));
    }
    EXPECT_EQ(clicks.count(), 0) << "a drag is no click";
    // Two buttons times one report for the move and one for the release: entries 0 and 1 are left,
    // 2 and 3 are middle.
    ASSERT_EQ(drags.count(), 4);
    // Entry 1 is the left button's release: it started at press x 100, ended at release x 200, and
    // the last argument marks it finished.
    const QList<QVariant> finished = drags.at(1);
    EXPECT_EQ(finished.at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(finished.at(1).toInt(), 100);
    EXPECT_EQ(finished.at(2).toInt(), 200);
    EXPECT_TRUE(finished.at(3).toBool());
    EXPECT_FALSE(drags.at(2).at(3).toBool()) << "the move reports before the release";
    EXPECT_EQ(drags.at(3).at(0).value<Qt::MouseButton>(), Qt::MiddleButton);

    // An angle delta of 240 is two standard 120-unit wheel notches, hence 2.0 below, sent with
    // Shift held at x 150.
    QWheelEvent wheel(QPointF(150, 50), view->mapToGlobal(QPointF(150, 50)), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    ASSERT_EQ(wheels.count(), 1);
    EXPECT_EQ(wheels.at(0).at(0).toInt(), 150);
    EXPECT_EQ(wheels.at(0).at(1).toDouble(), 2.0);
    EXPECT_TRUE(wheels.at(0).at(2).toBool());
}

// Time labels that say what they mean, as many as fit; markers drawn with their labels
// and found near their column.
TEST_F(ChartTest, LabelsAndMarkers) {
    // Milliseconds are shown as seconds with three decimals, so 0 reads "0.000s" and 10000 reads
    // "10.000s".
    chart.SetXLabel([](double ms) { return QString::number(ms / 1000.0, 'f', 3) + "s"; });
    chart.SetXRange(0, 10000);
    QCoreApplication::processEvents();
    const QStringList labels = chart.XLabels();
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.first(), "0.000s");
    const QFontMetrics metrics(chart.chart()->axes(Qt::Horizontal).at(0)->labelsFont());
    // The first label's width times the number of labels stays under the plot width, so only as
    // many labels are made as fit side by side.
    EXPECT_LT(metrics.horizontalAdvance(labels.first()) * labels.size(),
              chart.chart()->plotArea().width());

    chart.SetMarkers({{2500, "Verse"}, {7000, "Chorus"}});
    EXPECT_EQ(chart.MarkerCount(), 2);
    const int x = chart.XValueToScreen(7000);
    // With 4 as the allowance, a click 3 pixels right of the 7000 marker's column finds it, and
    // one 40 pixels away finds none.
    EXPECT_EQ(chart.MarkerNear(x + 3, 4), 7000.0);
    EXPECT_FALSE(chart.MarkerNear(x + 40, 4).has_value());
}

int main(int argc, char** argv) {
    // The offscreen platform needs no display; it must be set before QApplication reads the
    // environment in its constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication takes argc by reference and removes the arguments Qt recognises, so gtest
    // parses only what is left.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
