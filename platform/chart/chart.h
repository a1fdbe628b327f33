#pragma once
// The chart of the graph window, over Qt Charts: a title, a fixed vertical axis, an
// automatic horizontal one, and line series whose points stay ordered by x (a point
// with an x already there goes after the others), which can be switched inactive while
// they are refilled so that only switching them back redraws.
//
// Main header of trimora_chart. Not here: wave files or envelopes (ui/graph/ fills it).
#include <QChartView>
#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QCategoryAxis;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace trimora {

class TChart;

class TFastLineSeries {
  public:
    TFastLineSeries(TChart& chart, QLineSeries* series, QColor color);

    void Clear();
    // Adds a point in x order; label and colour are kept for the series' own use only.
    void AddXY(double x, double y, const QString& label = QString());
    bool Active() const { return active_; }
    void SetActive(bool active);
    // Whether the segments to points just outside the visible x range are drawn. Qt
    // always draws them; the setting is kept for the code that switches it.
    bool DrawAllPoints() const { return draw_all_points_; }
    void SetDrawAllPoints(bool on) { draw_all_points_ = on; }

    int Count() const { return static_cast<int>(points_.size()); }
    QPointF Point(int index) const { return points_.at(static_cast<std::size_t>(index)); }
    QString Label(int index) const { return labels_.at(static_cast<std::size_t>(index)); }
    QColor Color() const { return color_; }
    // The Qt series that draws it, for the tests to look at.
    QLineSeries* QtLineSeries() const { return series_; }

  private:
    friend class TChart;
    void flush();

    TChart& chart_;
    QLineSeries* series_;
    QColor color_;
    std::vector<QPointF> points_;
    std::vector<QString> labels_;
    bool active_ = true;
    bool draw_all_points_ = true;
    bool dirty_ = false;
};

class TChart : public QChartView {
    Q_OBJECT
  public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    // The first line of the title, as the envelope pass saves and restores it.
    QString TitleFirstLine() const;
    void SetTitleFirstLine(const QString& line);

    TFastLineSeries& Series(int index) { return *series_.at(static_cast<std::size_t>(index)); }
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TFastLineSeries& AddSeries(const QString& name, QColor color);

    // The value of the horizontal axis at a pixel column of this widget; 0 when the
    // chart has no width to draw in.
    double XScreenToValue(int x) const;
    // The pixel column of a value of the horizontal axis (for tests and the cursor).
    int XValueToScreen(double value) const;

    // The range the horizontal axis shows, in ms. Until one is set, the axis spans the x
    // values of every series.
    void SetXRange(double low, double high);
    bool HasXRange() const { return x_range_set_; }
    double XMin() const;
    double XMax() const;
    // How a value of the horizontal axis is written under it; plain numbers until set.
    void SetXLabel(std::function<QString(double)> label);
    // The labels the horizontal axis shows now, left to right (for tests).
    QStringList XLabels() const;
    // Tick marks of the vertical axis, as many as its height leaves room for.
    int YTickCount() const;

    // Pushes every changed series to the chart now (otherwise it happens once the event
    // loop runs, so that adding thousands of points redraws once).
    void Flush();

    // Markers drawn across the plot with their labels, at values of the horizontal axis.
    void SetMarkers(const std::vector<std::pair<double, QString>>& markers);
    // The marker within the given number of pixels of a pixel column, the nearest.
    std::optional<double> MarkerNear(int x, int pixels) const;
    int MarkerCount() const { return static_cast<int>(markers_.size()); }

  signals:
    // A click on the chart: button, Shift and Ctrl held, whether it is the second press
    // of a double click, and where. The left and middle buttons click on release when the
    // mouse did not move, the right one on its press.
    void Clicked(Qt::MouseButton button, bool shift, bool ctrl, bool double_click, int x, int y);
    // A drag with the left (a range chosen) or middle button (the view moved), from and to
    // pixel columns; finished on the release.
    void Dragged(Qt::MouseButton button, int from_x, int to_x, bool finished);
    // The wheel turned by steps (one per notch, up positive) at a pixel column, Shift held.
    void Wheeled(int x, double steps, bool shift);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class TFastLineSeries;
    void schedule_flush();
    void update_x_axis();
    // Places the labels of both axes as far apart as their text needs.
    void fit_ticks();

    QCategoryAxis* x_axis_;
    QValueAxis* y_axis_;
    bool x_range_set_ = false;
    bool fitting_ = false;
    void place_markers();
    struct Marker {
        double value;
        QGraphicsLineItem* line;
        QGraphicsSimpleTextItem* label;
    };
    std::vector<Marker> markers_;
    // A press of the left or middle button, until its release.
    Qt::MouseButton pressed_ = Qt::NoButton;
    QPoint press_at_;
    bool dragging_ = false;
    Qt::KeyboardModifiers press_modifiers_;
    std::function<QString(double)> x_label_;
    std::vector<std::unique_ptr<TFastLineSeries>> series_;
    bool flush_scheduled_ = false;
};

} // namespace trimora
