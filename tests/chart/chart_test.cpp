#include "platform/chart/chart.h"

#include <QApplication>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace trimora;

namespace {

std::vector<std::pair<double, double>> points_of(TFastLineSeries& series) {
    std::vector<std::pair<double, double>> result;
    for (int i = 0; i < series.Count(); ++i)
        result.emplace_back(series.Point(i).x(), series.Point(i).y());
    return result;
}

class ChartTest : public testing::Test {
  protected:
    ChartTest() {
        chart.resize(519, 337);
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
    bracket->AddXY(10, -32768, "Start");
    bracket->AddXY(10, 32768, "Start");
    bracket->AddXY(2, 32768, "End");
    bracket->AddXY(2, -32768, "End");
    EXPECT_EQ(points_of(*bracket), (std::vector<std::pair<double, double>>{
                                       {2, 32768}, {2, -32768}, {10, -32768}, {10, 32768}}));
    EXPECT_EQ(bracket->Label(0), "End");
    chart.Flush();
    ASSERT_EQ(bracket->QtLineSeries()->count(), 4);
    EXPECT_EQ(bracket->QtLineSeries()->at(1), QPointF(2, -32768));
}

TEST_F(ChartTest, AnInactiveSeriesReachesTheChartOnlyWhenActiveAgain) {
    bracket->AddXY(1, 1);
    chart.Flush();
    bracket->SetActive(false);
    bracket->Clear();
    bracket->AddXY(5, 5);
    bracket->AddXY(6, 6);
    chart.Flush();
    EXPECT_EQ(bracket->QtLineSeries()->count(), 1) << "nothing pushed while inactive";
    EXPECT_FALSE(bracket->QtLineSeries()->isVisible());
    bracket->SetActive(true);
    EXPECT_EQ(bracket->QtLineSeries()->count(), 2);
    EXPECT_TRUE(bracket->QtLineSeries()->isVisible());
}

TEST_F(ChartTest, ThePumpDrawsAddedPointsOnceAndTheAxisSpansAllSeries) {
    for (int i = 0; i < 1000; ++i)
        envelope->AddXY(100 + i, i % 7);
    bracket->AddXY(50, 0);
    EXPECT_EQ(envelope->QtLineSeries()->count(), 0) << "not before the event loop runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(envelope->QtLineSeries()->count(), 1000);
    // The axis spans 50 to 1099: a pixel maps to a value there and back.
    const int left = chart.XValueToScreen(50);
    const int right = chart.XValueToScreen(1099);
    EXPECT_LT(left, right);
    EXPECT_NEAR(chart.XScreenToValue(left), 50, 3);
    EXPECT_NEAR(chart.XScreenToValue(right), 1099, 3);
    const int middle = chart.XValueToScreen(600);
    EXPECT_NEAR(chart.XScreenToValue(middle), 600, 3);
}

TEST_F(ChartTest, TitleFirstLineIsSavedAndPutBack) {
    chart.chart()->setTitle("Signal");
    const QString saved = chart.TitleFirstLine();
    chart.SetTitleFirstLine("Drawing...");
    EXPECT_EQ(chart.chart()->title(), "Drawing...");
    chart.SetTitleFirstLine(saved);
    EXPECT_EQ(chart.chart()->title(), "Signal");
}

TEST_F(ChartTest, ClicksReportButtonShiftAndDoubleClick) {
    QSignalSpy spy(&chart, &TChart::Clicked);
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mouseClick(chart.viewport(), Qt::RightButton, Qt::ShiftModifier, QPoint(120, 60));
    QTest::mouseDClick(chart.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 70));
    ASSERT_GE(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_FALSE(spy.at(0).at(1).toBool());
    EXPECT_EQ(spy.at(0).at(3).toInt(), 100);
    EXPECT_EQ(spy.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_TRUE(spy.at(1).at(1).toBool());
    EXPECT_TRUE(spy.last().at(2).toBool()) << "the second press of a double click says so";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
