#include "ui/graph/graph_window.h"

#include "engine/background_loudness.h"
#include "engine/envelope.h"
#include "engine/failure.h"
#include "engine/loudness_target.h"
#include "engine/split.h"
#include "engine/wave_file.h"
#include "platform/application.h"
#include "platform/core/conversions.h"
#include "platform/event_guard.h"
#include "text/text_conversions.h"
#include "ui/main/form1.h"

#include <QHideEvent>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace trimora {

TFGraph* FGraph = nullptr;

namespace {

constexpr double kBottom = -32768;
constexpr double kTop = 32768;
// The chart's height at the least: the plot with its title and time labels.
constexpr int kLeastChartHeight = 100;

std::int32_t clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

TBitBtn* button(TForm* form, const char* name, const char* caption, int left, int top) {
    auto* b = new TBitBtn(form, name);
    b->SetCaption(caption);
    b->SetBounds(left, top, 75, 25);
    return b;
}

// What the envelope pass does to the graph window while it runs.
class ChartSink final : public EnvelopeSink {
  public:
    ChartSink(TFGraph& window, TChart& chart) : window_(window), chart_(chart) {}

    bool plot_done() override { return window_.FPlotDone != 0; }
    void started(double start_ms, double end_ms) override {
        saved_title_ = chart_.TitleFirstLine();
        chart_.SetTitleFirstLine("Drawing...");
        TFastLineSeries& envelope = chart_.Series(0);
        envelope.SetDrawAllPoints(false);
        envelope.Clear();
        // The range's end goes in when the pass is over: while it draws, a line to it would
        // run across the part still to come.
        envelope.AddXY(start_ms, 0);
        end_ms_ = end_ms;
        serial_ = window_.FPlotSerial;
    }
    void pump() override { Application->ProcessMessages(); }
    void add_pair(double x, std::int32_t minimum, std::int32_t maximum) override {
        TFastLineSeries& envelope = chart_.Series(0);
        envelope.AddXY(x, minimum);
        envelope.AddXY(x, maximum);
    }
    void ended() override {
        // Not for a pass a newer one has taken the series from.
        if (serial_ == window_.FPlotSerial) chart_.Series(0).AddXY(end_ms_, 0);
        chart_.SetTitleFirstLine(saved_title_);
        chart_.Series(0).SetDrawAllPoints(true);
    }

  private:
    TFGraph& window_;
    TChart& chart_;
    QString saved_title_;
    double end_ms_ = 0;
    std::uint64_t serial_ = 0;
};

} // namespace

int extract_envelope(TFGraph* window, const std::string& path, std::int32_t start_ms,
                     std::int32_t end_ms, std::int32_t points, TChart* chart) {
    ChartSink sink(*window, *chart);
    const EnvelopeResult result = envelope_pass(sink, path, start_ms, end_ms, points);
    // Only for the file the main window has loaded: a plot of an earlier one suggests
    // nothing for the next.
    if (result.status > 0 && !result.superseded && Form1 &&
        path == Form1->MediaPlayer1->Player().FileName) {
        if (result.coefficient) Form1->EdtCoeff->SetText(coefficient_text(*result.coefficient));
        if (result.offset) Form1->EdtOffset->SetText(offset_text(*result.offset));
    }
    return result.status;
}

TFGraph::TFGraph(TComponent* owner)
    : TForm(owner, "FGraph"), GrPrev(new TChart(this)), StartAt(new TLabel(this, "StartAt")),
      EdtStartAt(new TEdit(this, "EdtStartAt")), EndAt(new TLabel(this, "EndAt")),
      EdtEndAt(new TEdit(this, "EdtEndAt")), PshApply(button(this, "PshApply", "Apply", 432, 359)),
      BitBtn1(button(this, "BitBtn1", "Refresh", 8, 391)),
      PshReset(button(this, "PshReset", "Current", 93, 391)),
      PshZoomIn(button(this, "PshZoomIn", "Zoom In", 178, 391)),
      PshZoomOut(button(this, "PshZoomOut", " Zoom Out", 262, 391)),
      ViewAll(button(this, "ViewAll", "View All", 347, 391)),
      PshQuit(button(this, "PshQuit", "Hide", 432, 391)),
      PshLoudness(button(this, "PshLoudness", "Loudness", 347, 359)),
      LblLoudness(new TLabel(this, "LblLoudness")) {
    SetCaption("Graphical View");
    SetDesignFont();
    // The designed outer size, 527 by 448, less the frame: the chart fills the width, and
    // the buttons end a few pixels above the bottom edge.
    resize(519, 421);
    move(514, 116);

    GrPrev->setGeometry(0, 0, 519, 337);
    GrPrev->chart()->setTitle("Signal");
    GrPrev->AddSeries("Series1", Qt::red);
    GrPrev->AddSeries("Series2", QColor(0, 128, 0));
    // The play cursor: a strong blue, which stands out on the white plot (7:1) and from
    // the red envelope and the green bracket.
    GrPrev->AddSeries("Series3", QColor(0, 70, 200));

    StartAt->SetBounds(16, 359, 64, 13);
    StartAt->SetCaption("Start View  At"); // labels grow to their caption
    // The view fields hold milliseconds, nine digits at most: narrower than designed, they
    // leave room for Loudness above View All.
    EdtStartAt->SetBounds(88, 359, 85, 21);
    EdtStartAt->SetText("EdtStartAt");
    EndAt->SetBounds(184, 359, 58, 13);
    EndAt->SetCaption("End View At");
    EdtEndAt->SetBounds(248, 359, 85, 21);
    EdtEndAt->SetText("EdtStartAt");
    LblLoudness->SetBounds(16, 341, 0, 13); // in the strip between the chart and the fields

    // Tab order as designed: Zoom In, Zoom Out, Current, Hide, Refresh, the two view
    // fields, View All, Apply; Loudness after the fields, beside which it stands.
    QWidget* order[] = {GrPrev,     PshZoomIn, PshZoomOut,  PshReset, PshQuit, BitBtn1,
                        EdtStartAt, EdtEndAt,  PshLoudness, ViewAll,  PshApply};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    FGraphView = this;
    FHeightMargin = height() - GrPrev->height();
    for (TControl* control : std::initializer_list<TControl*>{
             StartAt, EdtStartAt, EndAt, EdtEndAt, PshApply, BitBtn1, PshReset, PshZoomIn,
             PshZoomOut, ViewAll, PshQuit, PshLoudness, LblLoudness}) {
        bottom_anchored_.emplace_back(control, height() - control->Top());
    }
    // Small enough for a screen at twice the scale (640 by 400 of our pixels) below the
    // player strip, large enough to keep the two rows of buttons whole and some of the
    // plot above them.
    setMinimumSize(PshQuit->Left() + PshQuit->Width() + 8, FHeightMargin + kLeastChartHeight);
    KeepOnScreen();
    FPoints = 2000;
    GrPrev->SetXLabel([](double ms) {
        return QString::fromStdString(ClockText(static_cast<std::int64_t>(std::llround(ms))));
    });

    BitBtn1->OnClick = [this](TObject* s) { RefreshClick(s); };
    PshReset->OnClick = [this](TObject* s) { PshCurrentClick(s); };
    PshZoomIn->OnClick = [this](TObject* s) { PshZoomInClick(s); };
    PshZoomOut->OnClick = [this](TObject* s) { PshZoomOutClick(s); };
    ViewAll->OnClick = [this](TObject* s) { ViewAllClick(s); };
    PshApply->OnClick = [this](TObject* s) { PshApplyClick(s); };
    PshQuit->OnClick = [this](TObject* s) { PshQuitClick(s); };
    PshLoudness->OnClick = [this](TObject* s) { PshLoudnessClick(s); };
    PshLoudness->SetHint("The loudness and true peak of the viewed range");
    loudness_timer_ = new QTimer(this);
    loudness_timer_->setInterval(50);
    QObject::connect(loudness_timer_, &QTimer::timeout, this,
                     [this] { RunGuarded(this, [this] { LoudnessTick(); }); });
    QObject::connect(GrPrev, &TChart::Clicked, this,
                     [this](Qt::MouseButton b, bool shift, bool ctrl, bool dbl, int x, int y) {
                         RunGuarded(this, [=, this] { OnClickB(b, shift, dbl, x, y, ctrl); });
                     });
    QObject::connect(GrPrev, &TChart::Dragged, this,
                     [this](Qt::MouseButton b, int from, int to, bool finished) {
                         RunGuarded(this, [=, this] { OnDrag(b, from, to, finished); });
                     });
    QObject::connect(GrPrev, &TChart::Wheeled, this, [this](int x, double steps, bool shift) {
        RunGuarded(this, [=, this] { OnWheel(x, steps, shift); });
    });
    GrPrev->setFocusPolicy(Qt::ClickFocus);

    // The main window's keys work here too; + and - zoom where they type nothing (on the
    // chart, the buttons), with Ctrl anywhere.
    if (Form1) Form1->InstallTransportKeys(*this);
    const std::pair<const char*, double> zooms[] = {
        {"+", 0.5}, {"Ctrl++", 0.5}, {"Ctrl+=", 0.5}, {"-", 2.0}, {"Ctrl+-", 2.0}};
    for (const auto& [keys, factor] : zooms) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, factor = factor] {
            RunGuarded(this, [this, factor] { ZoomBy(factor); });
        });
    }
    SetShowHint(true); // the buttons have no hints, only their keys
    PshZoomIn->SetKeyText("+");
    PshZoomOut->SetKeyText("-");
    for (TEdit* field : {EdtStartAt, EdtEndAt}) {
        field->OnKeyDown = [this, field](int key, Qt::KeyboardModifiers modifiers) {
            if (!Form1 || !Form1->NudgeTime(field, key, modifiers)) return false;
            DrawMarkers();
            PshApplyClick(this);
            return true;
        };
    }
}

TFGraph::~TFGraph() {
    loudness_.reset(); // its thread ends before anything it could be shown in goes
    BeginDestroy();
    if (FGraph == this) FGraph = nullptr;
    if (FGraphView == this) FGraphView = nullptr;
}

void TFGraph::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // The first time, the frame is known only now; a window the user moved stays put.
    if (!placed_) {
        placed_ = true;
        // Beside the main window, or else below its player strip: a click meant for the
        // strip never lands on the chart.
        if (Form1 && Form1->isVisible()) {
            const QWidget* strip = Form1->Progress;
            PlaceBeside(*Form1, strip->mapToGlobal(QPoint(0, strip->height())).y() + 6);
        } else {
            KeepOnScreen();
        }
    }
}

void TFGraph::hideEvent(QHideEvent* event) {
    TForm::hideEvent(event);
    // Hidden or closed, no one would see it; minimised, the window comes back to it.
    if (!event->spontaneous()) StopLoudness();
}

void TFGraph::resizeEvent(QResizeEvent* event) {
    TForm::resizeEvent(event);
    RunGuarded(this, [this] { OnResize(this); });
}

void TFGraph::OnResize(TObject*) {
    GrPrev->setGeometry(0, 0, width(), height() - FHeightMargin);
    for (const auto& [control, distance] : bottom_anchored_)
        control->SetBounds(control->Left(), height() - distance, control->Width(),
                           control->Height());
}

void TFGraph::RefreshClick(TObject*) {
    DrawMarkers();
    const std::int32_t end = StrToInt(EdtEndAt->Text());
    const std::int32_t start = StrToInt(EdtStartAt->Text());
    PlotRange(FFileName, start, end);
}

void TFGraph::PshCurrentClick(TObject*) {
    const std::int64_t position = StrToInt(Form1->Pos->Text());
    SetViewRange(position - 5000, position + 5000);
}

void TFGraph::PshZoomInClick(TObject*) {
    const std::int32_t start = StrToInt(EdtStartAt->Text());
    const std::int32_t end = StrToInt(EdtEndAt->Text());
    SetViewRange(start, end);
}

void TFGraph::PshZoomOutClick(TObject*) {
    const std::int64_t start = StrToInt(EdtStartAt->Text());
    const std::int64_t end = StrToInt(EdtEndAt->Text());
    const std::int64_t width = end - start;
    SetViewRange(start - width, end + width);
}

void TFGraph::ViewAllClick(TObject*) {
    SetViewRange(0, static_cast<std::int64_t>(Form1->FLengthMs) - 1);
}

void TFGraph::PshApplyClick(TObject*) {
    Form1->Debut->SetText(EdtStartAt->Text());
    Form1->Fin->SetText(EdtEndAt->Text());
}

void TFGraph::PshQuitClick(TObject*) {
    Hide();
}

void TFGraph::PshLoudnessClick(TObject*) {
    StopLoudness();
    const auto format = probe_wave(FFileName);
    if (!format) {
        ShowLoudnessLine("Cannot measure " + FFileName);
        return;
    }
    const std::int64_t first = ms_to_frame(FViewStart, format->sample_rate);
    const std::int64_t end = ms_to_frame(FViewEnd, format->sample_rate);
    loudness_ = std::make_unique<BackgroundLoudness>(FFileName, *format, first,
                                                     std::max<std::int64_t>(0, end - first));
    ShowLoudnessLine("Measuring 00 %");
    loudness_timer_->start();
}

void TFGraph::LoudnessTick() {
    if (!loudness_) {
        loudness_timer_->stop();
        return;
    }
    if (!loudness_->finished()) {
        char text[32];
        std::snprintf(text, sizeof text, "Measuring %02d %%", loudness_->percent());
        ShowLoudnessLine(text);
        return;
    }
    const auto& levels = loudness_->levels();
    const std::string line = levels ? loudness_text(levels->integrated, levels->true_peak)
                                    : "Cannot measure: " + loudness_->error();
    StopLoudness();
    ShowLoudnessLine(line);
}

void TFGraph::StopLoudness() {
    loudness_.reset();
    if (loudness_timer_) loudness_timer_->stop();
    ShowLoudnessLine("");
}

void TFGraph::ShowLoudnessLine(const std::string& line) {
    LblLoudness->SetCaption(line);
}

void TFGraph::OnDblCLick(TObject*) {}

void TFGraph::OnClickB(Qt::MouseButton Button, bool Shift, bool Double, int X, int, bool Ctrl) {
    // A click within a few pixels of a marker takes the marker's time.
    const double value = GrPrev->MarkerNear(X, 4).value_or(GrPrev->XScreenToValue(X));
    const std::int32_t t = clamp32(static_cast<std::int64_t>(std::trunc(value)));
    if (Shift || Double) {
        Form1->PlayFrom(t);
        return;
    }
    if (Ctrl) {
        Form1->SeekTo(t);
        DrawCursor(t);
        return;
    }
    if (Button == Qt::LeftButton) EdtStartAt->SetText(std::to_string(Form1->Snapped(t)));
    if (Button == Qt::RightButton) EdtEndAt->SetText(std::to_string(Form1->Snapped(t)));
    DrawMarkers();
    PshApplyClick(this);
}

void TFGraph::OnDrag(Qt::MouseButton Button, int FromX, int ToX, bool Finished) {
    if (Button == Qt::LeftButton) {
        const auto time_at = [this](int x) {
            const double value = GrPrev->MarkerNear(x, 4).value_or(GrPrev->XScreenToValue(x));
            return clamp32(static_cast<std::int64_t>(std::trunc(std::max(0.0, value))));
        };
        std::int32_t a = time_at(FromX), b = time_at(ToX);
        if (Finished) a = Form1->Snapped(a), b = Form1->Snapped(b);
        EdtStartAt->SetText(std::to_string(std::min(a, b)));
        EdtEndAt->SetText(std::to_string(std::max(a, b)));
        DrawMarkers();
        if (Finished) PshApplyClick(this);
        return;
    }
    if (Button != Qt::MiddleButton) return;
    const double shift = GrPrev->XScreenToValue(FromX) - GrPrev->XScreenToValue(ToX);
    if (!Finished) {
        // The axis follows the mouse at once; the envelope is drawn anew on release.
        GrPrev->SetXRange(FViewStart + shift, FViewEnd + shift);
        return;
    }
    MoveView(FViewStart + shift, FViewEnd + shift);
}

void TFGraph::OnWheel(int X, double Steps, bool Shift) {
    const double start = FViewStart, end = FViewEnd, width = end - start;
    if (Shift) {
        const double shift = -Steps * width / 10;
        MoveView(start + shift, end + shift);
        return;
    }
    const double at = std::clamp(GrPrev->XScreenToValue(X), start, end);
    const double factor = std::pow(0.8, Steps);
    // At least 2 ms in view: the fields hold whole milliseconds.
    const double new_width = std::max(2.0, width * factor);
    const double left = at - (at - start) / width * new_width;
    SetViewRange(std::llround(left), std::llround(left + new_width));
}

void TFGraph::ZoomBy(double factor) {
    const double middle = (FViewStart + FViewEnd) / 2.0;
    const double half = std::max(1.0, (FViewEnd - FViewStart) * factor / 2);
    SetViewRange(std::llround(middle - half), std::llround(middle + half));
}

void TFGraph::MoveView(double start, double end) {
    const double width = end - start;
    const double last = static_cast<double>(Form1->FLengthMs) - 1;
    if (start < 0) start = 0, end = width;
    if (end > last) end = last, start = std::max(0.0, last - width);
    SetViewRange(std::llround(start), std::llround(end));
}

void TFGraph::ShowMarkers(const std::string& path) {
    if (path == markers_of_) return;
    markers_of_ = path;
    std::vector<std::pair<double, QString>> shown;
    try {
        const StreamOwner streams;
        WaveFile input;
        wave_open_read(input, path);
        for (const SplitMark& mark : read_markers(input))
            shown.emplace_back(static_cast<double>(mark.start) * 1000.0 / input.sample_rate,
                               QString::fromStdString(mark.title));
        close_stream(input.stream);
    } catch (const Exception&) {
        // A file that does not open has no markers to show; the plot says why.
    }
    GrPrev->SetMarkers(shown);
}

void TFGraph::InputReloaded() {
    FPlotDone = 1; // a plot of the earlier file stops at its next test
    StopLoudness();
    FFileName = Form1->Fich->Text();
    markers_of_.clear(); // read again, the file may have changed on disk
    TFastLineSeries& envelope = GrPrev->Series(0);
    envelope.Clear();
    if (!isVisible()) return;
    // Once the reload is over (the new length known), the same range of the new file.
    QTimer::singleShot(
        0, this, [this] { RunGuarded(this, [this] { SetViewRange(FViewStart, FViewEnd); }); });
}

void TFGraph::SetViewRange(std::int64_t start, std::int64_t end) {
    FFileName = Form1->Fich->Text();
    if (start < 0) start = 0;
    if (end >= Form1->FLengthMs) end = static_cast<std::int64_t>(Form1->FLengthMs) - 1;
    EdtStartAt->SetText(std::to_string(clamp32(start)));
    EdtEndAt->SetText(std::to_string(clamp32(end)));
    RefreshClick(this);
}

void TFGraph::PlotRange(const std::string& path, std::int32_t start, std::int32_t end) {
    FPlotDone = 1;  // a plot running further out stops at its next test
    StopLoudness(); // it measured another view
    ShowMarkers(path);
    FViewStart = start;
    FViewEnd = end;
    GrPrev->SetXRange(start, end);
    DrawCursor(Form1->MediaPlayer1->Player().Position());
    RequestPlot(GrPrev, FPoints, path, start, end);
}

void TFGraph::RequestPlot(TChart* chart, std::int32_t points, const std::string& path,
                          std::int32_t start, std::int32_t end) {
    FPlotChart = chart;
    FPoints = points;
    FFileName = path;
    FPlotStart = start;
    FPlotEnd = end;
    FPlotDone = 0;
    ++FPlotSerial;
    RunPlot();
}

void TFGraph::RunPlot() {
    extract_envelope(this, FFileName, FPlotStart, FPlotEnd, FPoints, FPlotChart);
    FPlotDone = 1;
}

void TFGraph::DrawMarkers() {
    TFastLineSeries& bracket = GrPrev->Series(1);
    bracket.SetActive(false);
    bracket.Clear();
    const std::int32_t start = StrToInt(EdtStartAt->Text());
    const std::int32_t end = StrToInt(EdtEndAt->Text());
    bracket.AddXY(start, kBottom, "Start");
    bracket.AddXY(start, kTop, "Start");
    bracket.AddXY(end, kTop, "End");
    bracket.AddXY(end, kBottom, "End");
    bracket.SetActive(true);
}

void TFGraph::DrawCursor(std::int32_t position) {
    TFastLineSeries& cursor = GrPrev->Series(2);
    cursor.SetActive(false);
    cursor.Clear();
    if (FViewStart <= position && position <= FViewEnd) {
        cursor.AddXY(position, kBottom, "Pos");
        cursor.AddXY(position, kTop, "Pos");
    }
    cursor.SetActive(true);
}

} // namespace trimora
