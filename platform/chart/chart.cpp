/*
 * Draws line series and vertical markers on a Qt chart and turns mouse input into signals. Each
 * series keeps its points sorted by x in its own vectors. A change marks the series dirty and asks
 * the chart for a zero-delay flush, so many AddXY calls end in a single replace on the Qt series.
 * The flush then widens the horizontal axis to cover the active series, unless SetXRange has fixed
 * it. fit_ticks rebuilds the category labels and the vertical tick count, and repositions the
 * markers whenever the axis range, the label format or the size changes. Left and middle presses
 * wait for their release or a drag before any signal is sent.
 */
#include "platform/chart/chart.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace trimora {

TFastLineSeries::TFastLineSeries(TChart& chart, QLineSeries* series, QColor color)
    : chart_(chart), series_(series), color_(color) {}

// An inactive series schedules nothing here, because SetActive(true) marks it dirty and pushes it
// anyway.
void TFastLineSeries::Clear() {
    points_.clear();
    labels_.clear();
    dirty_ = true;
    if (active_) chart_.schedule_flush();
}

// The labels vector stays parallel to points_, with the same index for each point.
void TFastLineSeries::AddXY(double x, double y, const QString& label) {
    // After every point with the same x: the line runs through them in the order added.
    const auto at = std::upper_bound(points_.begin(), points_.end(), x,
                                     [](double value, const QPointF& p) { return value < p.x(); });
    // For x values 1, 2, 2, 3, adding x=2 gives index 3, after both existing 2s.
    const auto index = at - points_.begin();
    points_.insert(at, QPointF(x, y));
    labels_.insert(labels_.begin() + index, label);
    dirty_ = true;
    if (active_) chart_.schedule_flush();
}

void TFastLineSeries::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    series_->setVisible(active);
    // Points added while the series was inactive never reached Qt, so dirty_ is forced before the
    // flush. The axis is recomputed because update_x_axis skips inactive series. Switching a
    // series off only hides it and leaves the range as it is.
    if (active) {
        dirty_ = true;
        flush();
        chart_.update_x_axis();
    }
}

void TFastLineSeries::flush() {
    if (!dirty_ || !active_) return;
    dirty_ = false;
    // The Qt series receives the whole point list in one call instead of one point at a time.
    series_->replace(QList<QPointF>(points_.begin(), points_.end()));
}

// The chart is handed over at construction: the view owns it then. (A view built
// without one makes a chart of its own, which setChart would leave behind.)
TChart::TChart(QWidget* parent) : QChartView(new QChart(), parent) {
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    // Little room around the plot: on a small window the plot is what counts.
    chart->setMargins(QMargins(4, 2, 8, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // A category axis lets fit_ticks place each label at a value it chooses. OnValue puts the text
    // at that value, not centred between two labels.
    x_axis_ = new QCategoryAxis(chart);
    x_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    y_axis_ = new QValueAxis(chart);
    // The vertical range is fixed here, and nothing in this file changes it later.
    y_axis_->setRange(-32768, 32768);
    x_axis_->setRange(0, 1);
    x_axis_->setLabelFormat("%.0f");
    y_axis_->setLabelFormat("%.0f");
    chart->addAxis(x_axis_, Qt::AlignBottom);
    chart->addAxis(y_axis_, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false);
    // The labels are spaced for the plot's own width, known once the chart is laid out.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        // fit_ticks changes the axes, which can move the plot area and emit this signal again.
        // fitting_ stops that re-entry.
        if (!fitting_) fit_ticks();
    });
}

TChart::~TChart() = default;

QString TChart::TitleFirstLine() const {
    return chart()->title().section('\n', 0, 0);
}

void TChart::SetTitleFirstLine(const QString& line) {
    const QString title = chart()->title();
    const qsizetype end = title.indexOf('\n');
    // With the title "A\nB", setting "C" gives "C\nB". With a title that has no newline, the line
    // replaces the whole title.
    chart()->setTitle(end < 0 ? line : line + title.mid(end));
}

TFastLineSeries& TChart::AddSeries(const QString& name, QColor color) {
    auto* series = new QLineSeries(chart());
    series->setName(name);
    series->setColor(color);
    series->setPointsVisible(false);
    chart()->addSeries(series);
    series->attachAxis(x_axis_);
    series->attachAxis(y_axis_);
    // Each series holds a reference back to this chart. The Qt series is parented to the chart's
    // QChart.
    series_.push_back(std::make_unique<TFastLineSeries>(*this, series, color));
    return *series_.back();
}

void TChart::schedule_flush() {
    // Only one timer is pending at a time. Flush clears the flag, so a direct Flush call lets the
    // next change schedule again.
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void TChart::Flush() {
    flush_scheduled_ = false;
    for (auto& series : series_)
        series->flush();
    update_x_axis();
}

void TChart::update_x_axis() {
    // Nothing in this file clears x_range_set_, so after SetXRange the automatic range never comes
    // back.
    if (x_range_set_) return;
    // The horizontal axis spans the x values of every series.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& series : series_) {
        if (!series->active_ || series->points_.empty()) continue;
        low = std::min(low, series->points_.front().x());
        high = std::max(high, series->points_.back().x());
    }
    // If no active series has points, low stays at infinity and is above high, so the axis keeps
    // its current range.
    if (low > high) return;
    // When every x is equal, for example 500, the range becomes 500 to 501, so the axis never has
    // zero width.
    if (low == high) high = low + 1;
    x_axis_->setRange(low, high);
    fit_ticks();
}

void TChart::SetXRange(double low, double high) {
    // This also catches NaN, because the comparison is then false.
    if (!(high > low)) high = low + 1;
    x_range_set_ = true;
    x_axis_->setRange(low, high);
    fit_ticks();
}

double TChart::XMin() const {
    return x_axis_->min();
}

double TChart::XMax() const {
    return x_axis_->max();
}

void TChart::SetXLabel(std::function<QString(double)> label) {
    x_label_ = std::move(label);
    fit_ticks();
}

QStringList TChart::XLabels() const {
    return x_axis_->categoriesLabels();
}

int TChart::YTickCount() const {
    return y_axis_->tickCount();
}

void TChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    fit_ticks();
}

namespace {

// Steps of the time axis in ms: 1, 2 and 5 times the powers of ten up to a second, then
// the steps a clock is read in.
double NiceStep(double least) {
    // Returns the first step at or above least, for example 740 gives 1000. Above a day it rounds
    // up to whole days: 100000000 gives 172800000.
    static const double kSteps[] = {
        1,      2,      5,       10,      20,      50,       100,      200,      500,
        1000,   2000,   5000,    10000,   15000,   30000,    60000,    120000,   300000,
        600000, 900000, 1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    for (const double step : kSteps)
        if (step >= least) return step;
    return std::ceil(least / 86400000) * 86400000;
}

} // namespace

void TChart::fit_ticks() {
    // Markers are placed first because the plot area or range may have just changed.
    place_markers();
    fitting_ = true;
    // The destructor resets fitting_ on every exit from this function, including a throw.
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{fitting_};
    const QFontMetrics x_metrics(x_axis_->labelsFont());
    const QRectF area = chart()->plotArea();
    // Before layout the plot area is empty, so the widget size minus an allowance for the axes
    // stands in for it.
    const double width = area.width() > 0 ? area.width() : std::max(1, this->width() - 80);
    const double height = area.height() > 0 ? area.height() : std::max(1, this->height() - 60);

    // The vertical axis: -32768, 0 and 32768 at the least, the quarters where they fit.
    const int line = QFontMetrics(y_axis_->labelsFont()).height();
    // With a 14-pixel line, a height of 105 or more gives 5 ticks, 50.4 or more gives 3, and
    // anything less gives 2.
    y_axis_->setTickCount(height >= 5 * line * 1.5 ? 5 : height >= 3 * line * 1.2 ? 3 : 2);

    // The horizontal one: labels a step apart that leaves each its whole text.
    for (const QString& label : x_axis_->categoriesLabels())
        x_axis_->remove(label);
    const double low = x_axis_->min();
    const double high = x_axis_->max();
    const auto text = [this](double value) {
        return x_label_ ? x_label_(value) : QString::number(value, 'f', 0);
    };
    // The width of the wider end label, plus four average characters of gap.
    const double label_width =
        std::max(x_metrics.horizontalAdvance(text(high)), x_metrics.horizontalAdvance(text(low))) +
        x_metrics.averageCharWidth() * 4;
    const double fitting = std::max(1.0, std::floor(width / label_width));
    // With width 600, label_width 60 and a range of 0 to 10000, ten labels fit, so the least step
    // is 1000 and NiceStep gives 1000.
    const double step = NiceStep((high - low) / fitting);
    x_axis_->setStartValue(low);
    // No label whose right half would stand past the plot's right edge, where it is cut off.
    const double last = high - (high - low) * (label_width / 2) / width;
    // Labels start at the first multiple of step at or above low: low 1234 with step 500 starts at
    // 1500.
    for (double value = std::ceil(low / step) * step; value <= last; value += step)
        x_axis_->append(text(value), value);
}

double TChart::XScreenToValue(int x) const {
    const QRectF area = chart()->plotArea();
    if (area.width() <= 0) return 0;
    // The pixel goes from widget to scene to chart coordinates, because plotArea is in chart
    // coordinates.
    const QPointF in_scene = mapToScene(QPoint(x, 0));
    const QPointF in_chart = chart()->mapFromScene(in_scene);
    return x_axis_->min() +
           (in_chart.x() - area.left()) / area.width() * (x_axis_->max() - x_axis_->min());
}

int TChart::XValueToScreen(double value) const {
    const QRectF area = chart()->plotArea();
    const double in_chart =
        area.left() + (value - x_axis_->min()) / (x_axis_->max() - x_axis_->min()) * area.width();
    return mapFromScene(chart()->mapToScene(QPointF(in_chart, 0))).x();
}

void TChart::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // The base QChartView handler is never called, so its own mouse handling does not act here.
    event->accept();
    // Other buttons, such as the right one, send Clicked on the press, with double_click false.
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        pressed_ = event->button();
        press_at_ = at;
        // The click sent on release reports the modifiers held at the press, not those held at the
        // release.
        press_modifiers_ = event->modifiers();
        dragging_ = false;
        return;
    }
    emit Clicked(event->button(), shift, ctrl, false, at.x(), at.y());
}

void TChart::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (pressed_ == Qt::NoButton) return;
    const QPoint at = event->position().toPoint();
    // A drag starts only once horizontal movement reaches the platform drag distance. Vertical
    // movement alone never starts one. After that, every move sends Dragged.
    if (!dragging_ && std::abs(at.x() - press_at_.x()) < QApplication::startDragDistance()) return;
    dragging_ = true;
    emit Dragged(pressed_, press_at_.x(), at.x(), false);
}

void TChart::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A release with nothing pressed, or of another button, is ignored.
    if (event->button() != pressed_) return;
    const Qt::MouseButton button = pressed_;
    pressed_ = Qt::NoButton;
    const QPoint at = event->position().toPoint();
    if (dragging_) {
        dragging_ = false;
        // A finished drag sends no click.
        emit Dragged(button, press_at_.x(), at.x(), true);
        return;
    }
    emit Clicked(button, press_modifiers_.testFlag(Qt::ShiftModifier),
                 press_modifiers_.testFlag(Qt::ControlModifier), false, press_at_.x(),
                 press_at_.y());
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The release of this second press is no click of its own.
    pressed_ = Qt::NoButton;
    emit Clicked(event->button(), event->modifiers().testFlag(Qt::ShiftModifier),
                 event->modifiers().testFlag(Qt::ControlModifier), true, at.x(), at.y());
    event->accept();
}

void TChart::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // The vertical delta is preferred, and the horizontal one is used only when it alone moved. At
    // 120 per notch, -240 becomes -2 steps.
    const int amount = delta.y() != 0 ? delta.y() : delta.x();
    event->accept();
    if (amount == 0) return;
    emit Wheeled(event->position().toPoint().x(), amount / 120.0,
                 event->modifiers().testFlag(Qt::ShiftModifier));
}

void TChart::SetMarkers(const std::vector<std::pair<double, QString>>& markers) {
    // The old line and label items are deleted outright before the new set is built.
    for (Marker& marker : markers_) {
        delete marker.line;
        delete marker.label;
    }
    markers_.clear();
    QPen pen(QColor(120, 60, 170));
    pen.setStyle(Qt::DashLine);
    for (const auto& [value, text] : markers) {
        auto* line = new QGraphicsLineItem(chart());
        line->setPen(pen);
        // The z values keep markers drawn above the series, with labels above their lines.
        line->setZValue(10);
        auto* label = new QGraphicsSimpleTextItem(text, chart());
        label->setBrush(pen.color());
        label->setZValue(11);
        markers_.push_back({value, line, label});
    }
    place_markers();
}

std::optional<double> TChart::MarkerNear(int x, int pixels) const {
    std::optional<double> nearest;
    // best starts one past the limit, so a marker exactly pixels away still counts. Strict < keeps
    // the first of equally near markers.
    int best = pixels + 1;
    for (const Marker& marker : markers_) {
        const int distance = std::abs(XValueToScreen(marker.value) - x);
        if (distance < best) best = distance, nearest = marker.value;
    }
    return nearest;
}

void TChart::place_markers() {
    const QRectF area = chart()->plotArea();
    const double low = x_axis_->min(), high = x_axis_->max();
    for (const Marker& marker : markers_) {
        // Markers outside the axis range, or drawn before the chart is laid out, are hidden.
        const bool inside = area.width() > 0 && marker.value >= low && marker.value <= high;
        marker.line->setVisible(inside);
        marker.label->setVisible(inside);
        if (!inside) continue;
        // This is the same mapping as XValueToScreen, but it stays in chart coordinates, where the
        // items live.
        const double x = area.left() + (marker.value - low) / (high - low) * area.width();
        marker.line->setLine(x, area.top(), x, area.bottom());
        marker.label->setPos(x + 2, area.top());
    }
}

} // namespace trimora
