#include "platform/chart/chart.h"

#include <QLineSeries>
#include <QMouseEvent>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace trimora {

TFastLineSeries::TFastLineSeries(TChart& chart, QLineSeries* series, QColor color)
    : chart_(chart), series_(series), color_(color) {}

void TFastLineSeries::Clear() {
    points_.clear();
    labels_.clear();
    dirty_ = true;
    if (active_) chart_.schedule_flush();
}

void TFastLineSeries::AddXY(double x, double y, const QString& label) {
    // After every point with the same x: the line runs through them in the order added.
    const auto at = std::upper_bound(points_.begin(), points_.end(), x,
                                     [](double value, const QPointF& p) { return value < p.x(); });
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
    if (active) {
        dirty_ = true;
        flush();
        chart_.update_x_axis();
    }
}

void TFastLineSeries::flush() {
    if (!dirty_ || !active_) return;
    dirty_ = false;
    series_->replace(QList<QPointF>(points_.begin(), points_.end()));
}

// The chart is handed over at construction: the view owns it then. (A view built
// without one makes a chart of its own, which setChart would leave behind.)
TChart::TChart(QWidget* parent) : QChartView(new QChart(), parent) {
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    x_axis_ = new QValueAxis(chart);
    y_axis_ = new QValueAxis(chart);
    y_axis_->setRange(-32768, 32768);
    x_axis_->setRange(0, 1);
    x_axis_->setLabelFormat("%.0f");
    y_axis_->setLabelFormat("%.0f");
    chart->addAxis(x_axis_, Qt::AlignBottom);
    chart->addAxis(y_axis_, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false);
}

TChart::~TChart() = default;

QString TChart::TitleFirstLine() const {
    return chart()->title().section('\n', 0, 0);
}

void TChart::SetTitleFirstLine(const QString& line) {
    const QString title = chart()->title();
    const qsizetype end = title.indexOf('\n');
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
    series_.push_back(std::make_unique<TFastLineSeries>(*this, series, color));
    return *series_.back();
}

void TChart::schedule_flush() {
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
    // The horizontal axis spans the x values of every series.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& series : series_) {
        if (!series->active_ || series->points_.empty()) continue;
        low = std::min(low, series->points_.front().x());
        high = std::max(high, series->points_.back().x());
    }
    if (low > high) return;
    if (low == high) high = low + 1;
    x_axis_->setRange(low, high);
}

double TChart::XScreenToValue(int x) const {
    const QRectF area = chart()->plotArea();
    if (area.width() <= 0) return 0;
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
    emit Clicked(event->button(), event->modifiers().testFlag(Qt::ShiftModifier), false, at.x(),
                 at.y());
    event->accept();
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit Clicked(event->button(), event->modifiers().testFlag(Qt::ShiftModifier), true, at.x(),
                 at.y());
    event->accept();
}

} // namespace trimora
