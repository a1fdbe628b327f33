#pragma once
// The graph window: the envelope of a range of the input file on a chart, a green
// bracket at the viewed start and end, a yellow line at the player's position. Clicks
// set the main window's start (left) and end (right); Shift or a double click plays
// from there. One instance, FGraph, created hidden at start-up.
//
// Main header of trimora_graph_window. Not here: the envelope arithmetic
// (engine/envelope.h) or the chart itself (platform/chart/).
#include "platform/chart/chart.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "ui/main/form1.h"

#include <cstdint>
#include <memory>
#include <string>

class QTimer;

namespace trimora {

class BackgroundLoudness;

class TFGraph : public TForm, public TGraphView {
  public:
    explicit TFGraph(TComponent* owner);
    ~TFGraph() override;

    TChart* const GrPrev;
    TLabel* const StartAt;
    TEdit* const EdtStartAt;
    TLabel* const EndAt;
    TEdit* const EdtEndAt;
    TBitBtn* const PshApply;
    TBitBtn* const BitBtn1;
    TBitBtn* const PshReset;
    TBitBtn* const PshZoomIn;
    TBitBtn* const PshZoomOut;
    TBitBtn* const ViewAll;
    TBitBtn* const PshQuit;
    TBitBtn* const PshLoudness;
    TLabel* const LblLoudness; // under the chart: the measurement's progress, then its result

    std::int32_t FPoints = 0;
    std::int32_t FHeightMargin = 0;
    std::int32_t FViewStart = 0;
    std::int32_t FViewEnd = 0;
    std::string FFileName;
    TChart* FPlotChart = nullptr;
    std::int32_t FPlotStart = 0;
    std::int32_t FPlotEnd = 0;
    std::int32_t FPlotDone = 0;
    std::uint64_t FPlotSerial = 0; // counts the plots started, so a pass knows it is the last

    void RefreshClick(TObject* Sender);
    void PshCurrentClick(TObject* Sender) override;
    void PshZoomInClick(TObject* Sender);
    void PshZoomOutClick(TObject* Sender);
    void ViewAllClick(TObject* Sender);
    void PshApplyClick(TObject* Sender);
    void PshQuitClick(TObject* Sender);
    // Measures the viewed range's loudness and true peak on a thread of its own; the line
    // under the chart shows the progress, then the result, until the view changes. A
    // measurement still running gives way to the new one.
    void PshLoudnessClick(TObject* Sender);
    void OnClickB(Qt::MouseButton Button, bool Shift, bool Double, int X, int Y, bool Ctrl = false);
    // A drag on the chart: the left button chooses a range (Start and End), the middle one
    // moves the view; the plot follows once the button is released.
    void OnDrag(Qt::MouseButton Button, int FromX, int ToX, bool Finished);
    // The wheel zooms around the time under the pointer (up: in), with Shift it moves the
    // view a tenth of its width a notch.
    void OnWheel(int X, double Steps, bool Shift);
    // Halves (+) or doubles (-) the viewed range around its middle.
    void ZoomBy(double factor);
    void OnDblCLick(TObject* Sender);
    void OnResize(TObject* Sender);

    void SetViewRange(std::int64_t start, std::int64_t end);
    void PlotRange(const std::string& path, std::int32_t start, std::int32_t end);
    void RequestPlot(TChart* chart, std::int32_t points, const std::string& path,
                     std::int32_t start, std::int32_t end);
    void RunPlot();
    void DrawMarkers();
    void DrawCursor(std::int32_t position) override;
    void ShowGraph() override { Show(); }
    void InputReloaded() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Stops a loudness measurement still running (waiting the few milliseconds its thread
    // needs) and takes its line off the chart.
    void StopLoudness();
    // Follows the measurement: its progress, then its result.
    void LoudnessTick();
    // The line under the chart; empty: none.
    void ShowLoudnessLine(const std::string& line);
    std::unique_ptr<BackgroundLoudness> loudness_;
    QTimer* loudness_timer_ = nullptr;
    // The view moved to [start, end] ms keeping its width, inside the file.
    void MoveView(double start, double end);
    // The file's cue markers on the chart, read once per file.
    void ShowMarkers(const std::string& path);
    std::string markers_of_; // the file whose markers the chart shows
    bool placed_ = false;    // placed inside the screen at its first show
    // The controls kept at their distance from the bottom edge, with that distance.
    std::vector<std::pair<TControl*, int>> bottom_anchored_;
};

extern TFGraph* FGraph;

// The envelope of [start_ms, end_ms] of the file drawn into the chart's first series,
// with "Drawing..." in the title meanwhile, and the suggested level change written into
// the main window's coefficient and offset fields. Returns 1, or -1 when there are no
// points or a frame could not be read.
int extract_envelope(TFGraph* window, const std::string& path, std::int32_t start_ms,
                     std::int32_t end_ms, std::int32_t points, TChart* chart);

} // namespace trimora
