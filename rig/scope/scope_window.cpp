// The "Virtual rig" window: scope rows drawn with QPainter and the rig's knobs.
#include "rig/scope/scope_window.h"

#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/plot/strip.h"

namespace vireo::rig {

namespace {

// Membrane potential axis: from below the K+ reversal to above the spike's peak.
constexpr double kVBottom_mV = -100.0;
constexpr double kVTop_mV = 60.0;
// Ticks fall every 40 mV inside the axis. The axis ends at -100 and 60 mV are not ticked
// themselves.
constexpr std::array<double, 4> kVTicks_mV = {-80.0, -40.0, 0.0, 40.0};

}  // namespace

// One cell's row: potential on top, command current below, time running to the right.
class CellPlot final : public QWidget {
 public:
  // Keeps a reference to the store and reads it only when painting. The store is shared by every
  // row, and the cell index picks this row's values from it.
  CellPlot(const TraceStore& store, int cell, QWidget* parent)
      : QWidget(parent), store_(store), cell_(cell) {
    setObjectName(QString("Cell%1_scope").arg(cell));
    // 90 px: four rows still fit under the Loop monitor on a 1080-line screen.
    setMinimumSize(360, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent fills its whole rectangle itself, so Qt need not erase the background before each
    // repaint at the window's tick rate.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void DrawStrip(QPainter& p, const QRectF& area, double bottom, double top, bool potential);

  const TraceStore& store_;
  const int cell_;
};

void CellPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  QFont small = font();
  small.setPixelSize(11);
  p.setFont(small);

  // Margins leave 54 px on the left for value labels and 18 px at the bottom for time labels. The
  // potential strip takes 64% of what remains after the 8 px gap. At a height of 90 px, the traces
  // get 68 px: the potential strip gets (68 - 8) x 0.64 = 38.4 px and the current strip gets 21.6
  // px.
  constexpr double kLeft = 54.0, kRight = 6.0, kTop = 4.0, kBottom = 18.0, kGap = 8.0;
  const QRectF traces(kLeft, kTop, width() - kLeft - kRight, height() - kTop - kBottom);
  const double v_height = (traces.height() - kGap) * 0.64;
  const QRectF v_area(traces.left(), traces.top(), traces.width(), v_height);
  const QRectF i_area(traces.left(), v_area.bottom() + kGap, traces.width(),
                      traces.height() - v_height - kGap);

  // The current strip is symmetric about 0 nA. Its half-range is derived by plot::CommandScale_nA
  // from the largest command the store reports for this cell.
  const double scale = plot::CommandScale_nA(store_.PeakCommand_nA(cell_));
  DrawStrip(p, v_area, kVBottom_mV, kVTop_mV, true);
  DrawStrip(p, i_area, -scale, scale, false);

  // Time axis: a tick every second, the newest sample at the right edge.
  p.setPen(palette().windowText().color());
  const double span = store_.SpanSeconds();
  for (int s = 0; s <= static_cast<int>(span); ++s) {
    // s counts seconds back from the newest sample. With a 5 s span and 300 px of traces, s = 2
    // lands 120 px left of the right edge, and s = 5 lands on the left edge.
    const double x = traces.right() - traces.width() * s / span;
    p.drawLine(QPointF(x, i_area.bottom()), QPointF(x, i_area.bottom() + 3));
    // The "0 s" label is right-aligned, ending 4 px past its tick, so it stays inside the widget.
    // The others are centred on their ticks.
    if (s == 0) {
      p.drawText(QRectF(x - 40, i_area.bottom() + 3, 44, 14), Qt::AlignRight | Qt::AlignVCenter,
                 "0 s");
    } else {
      p.drawText(QRectF(x - 20, i_area.bottom() + 3, 40, 14), Qt::AlignCenter,
                 QString("-%1").arg(s));
    }
  }
}

void CellPlot::DrawStrip(QPainter& p, const QRectF& area, double bottom, double top,
                         bool potential) {
  plot::Strip strip;
  strip.area = area;
  strip.bottom = bottom;
  strip.top = top;
  if (potential) {
    strip.value_ticks.assign(kVTicks_mV.begin(), kVTicks_mV.end());
  } else {
    strip.value_ticks = {bottom, 0.0, top};
  }
  strip.command = !potential;
  const double span = store_.SpanSeconds();
  // Grid lines go at whole seconds only, as fractions of the span. The edges are left out: for 5 s
  // they are 0.2, 0.4, 0.6 and 0.8.
  for (int s = 1; s < static_cast<int>(span); ++s) strip.time_grid.push_back(s / span);
  strip.colour = potential ? plot::kPotentialColour : plot::kCommandColour;
  strip.caption = potential ? QString("Cell %1   membrane potential (mV)").arg(cell_)
                            : QString("command current (nA)");
  // Latest() is read only once the store holds a sample.
  if (!store_.Empty()) {
    // The newest value, as a meter beside the trace would show it.
    const auto c = static_cast<std::size_t>(cell_);
    strip.now = potential ? QString("%1 mV").arg(store_.Latest().v_mV[c], 0, 'f', 1)
                          : QString("%1 nA").arg(store_.Latest().command_nA[c], 0, 'f', 2);
  }
  // Oldest slice at the left, the newest at the right edge; broken where the cells skipped
  // time or before the first sample.
  const int slices = store_.Slices();
  plot::DrawStrip(p, strip, palette().windowText().color(), slices,
                  [&](int col) -> std::optional<plot::ColumnRange> {
                    // Slice indices count back from the newest, so the last column shows slice 0.
                    // A null slice has no data and is drawn as a break.
                    const TraceStore::Range* r = store_.Slice(cell_, slices - 1 - col);
                    if (r == nullptr) return std::nullopt;
                    return potential ? plot::ColumnRange{r->v_min_mV, r->v_max_mV}
                                     : plot::ColumnRange{r->i_min_nA, r->i_max_nA};
                  });
}

// drain_ is a reusable 4096-sample buffer, so draining allocates nothing per tick.
ScopeWindow::ScopeWindow(Rig& rig, LoopQuery loop_running, QWidget* parent)
    : QWidget(parent, Qt::Window),
      rig_(rig),
      loop_running_(std::move(loop_running)),
      store_(rig.Cells(), kSpanSeconds),
      drain_(4096) {
  setObjectName("Virtual_rig");
  setWindowTitle("Virtual rig");
  // A side window: closing it leaves the program running, closing the main window ends both,
  // and showing it does not take the keyboard from the clamp panel.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_ShowWithoutActivating, true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  for (int c = 0; c < rig_.Cells(); ++c) {
    auto* row = new QHBoxLayout;
    auto* plot = new CellPlot(store_, c, this);
    plots_.push_back(plot);
    // Stretch 1 for the plot and 0 for the knobs box sends any extra width to the trace.
    row->addWidget(plot, 1);
    auto* box = new QGroupBox(QString("Cell %1").arg(c), this);
    box->setObjectName(QString("Cell%1_settings").arg(c));
    BuildCellSettings(box, c);
    row->addWidget(box, 0);
    layout->addLayout(row, 1);
  }
  // The starting height grows by 205 px per cell: 880 px for four cells.
  resize(760, 60 + 205 * rig_.Cells());

  // The timer is a child of the window, so it stops firing when the window is destroyed.
  auto* tick = new QTimer(this);
  connect(tick, &QTimer::timeout, this, &ScopeWindow::Tick);
  tick->start(kTickMs);
}

ScopeWindow::~ScopeWindow() {
  // Closes the file opened by TraceTo, if any.
  if (trace_ != nullptr) std::fclose(trace_);
}

void ScopeWindow::BuildCellSettings(QWidget* box, int cell) {
  auto* form = new QFormLayout(box);
  // Tight rows: with a window manager's frames, four cells of knobs under the Loop monitor
  // still fit a 1080-line screen.
  form->setVerticalSpacing(2);
  form->setContentsMargins(6, 2, 6, 2);
  struct Knob {
    const char* name;
    const char* label;
    const char* tip;
    double min, max, step;
    int decimals;
    // Plain function pointers, so the table can be static and hold captureless lambdas.
    double (*get)(const Rig&, int);
    void (*set)(Rig&, int, double);
  };
  static const std::array<Knob, 3> kKnobs = {{
      {"bias_nA", "bias (nA)",
       "Steady current injected into the cell (positive depolarises); the cells fire on "
       "their own at the default bias.",
       -5.0, 5.0, 0.05, 2, [](const Rig& r, int c) { return r.Bias_nA(c); },
       [](Rig& r, int c, double v) { r.SetBias_nA(c, v); }},
      {"amp_gain", "AMP X",
       "Amplifier potential output = membrane potential x this gain. Set the panel's AMP X "
       "of this channel to the same value.",
       0.1, 1000.0, 1.0, 1, [](const Rig& r, int c) { return r.AmpGain(c); },
       [](Rig& r, int c, double v) { r.SetAmpGain(c, v); }},
      {"command_mV_per_nA", "mV/nA",
       "Command sensitivity: the amplifier injects 1 nA for this many mV at its command "
       "input. Set the panel's mV/nA of this channel to the same value.",
       1.0, 10000.0, 10.0, 0, [](const Rig& r, int c) { return r.CommandSensitivity(c); },
       [](Rig& r, int c, double v) { r.SetCommandSensitivity(c, v); }},
  }};
  for (const Knob& k : kKnobs) {
    auto* spin = new QDoubleSpinBox(box);
    spin->setObjectName(QString("Cell%1_%2").arg(cell).arg(k.name));
    spin->setRange(k.min, k.max);
    spin->setSingleStep(k.step);
    spin->setDecimals(k.decimals);
    // The spin box is set before connect, so this initial value is not written back into the rig.
    spin->setValue(k.get(rig_, cell));
    spin->setToolTip(k.tip);
    spin->setKeyboardTracking(false);  // a typed number takes effect on Enter or leaving
    // Each edit goes straight to the rig's atomic setting, which any thread may write. The rig
    // picks it up at its next step or conversion.
    connect(spin, &QDoubleSpinBox::valueChanged, this,
            [this, cell, set = k.set](double value) { set(rig_, cell, value); });
    form->addRow(k.label, spin);
  }
}

void ScopeWindow::Tick() {
  // An empty query counts as no loop, so this thread then drives the bus itself.
  const bool running = loop_running_ && loop_running_();
  // No loop thread: this thread is the bus's driver and keeps the cells living.
  if (!running) rig_.Advance();
  // Advance runs first, so the samples it published are drained in the same tick. A full batch may
  // mean more are queued, so draining repeats until a batch comes back short. For example, 10000
  // queued samples drain as 4096, 4096 and 1808.
  for (;;) {
    const std::size_t n = rig_.DrainScope(drain_.data(), drain_.size());
    for (std::size_t k = 0; k < n; ++k) {
      store_.Add(drain_[k]);
      // When tracing, every drained sample widens the per-cell extremes for the next trace line.
      if (trace_ != nullptr) NoteForTrace(drain_[k]);
    }
    if (n < drain_.size()) break;
  }
  // Written after the drain, so Latest() includes this tick's samples.
  WriteTrace(running);
  for (CellPlot* plot : plots_) plot->update();
}

void ScopeWindow::TraceTo(const std::string& path) {
  // Append mode keeps lines from earlier runs. If fopen fails, trace_ stays null and tracing is
  // off.
  if (trace_ != nullptr) std::fclose(trace_);
  trace_ = std::fopen(path.c_str(), "a");
  // A negative time lets the next tick write a line at once.
  last_trace_s_ = -1.0;
}

void ScopeWindow::NoteForTrace(const ScopeSample& sample) {
  for (int c = 0; c < rig_.Cells(); ++c) {
    const auto k = static_cast<std::size_t>(c);
    const float v = sample.v_mV[k];
    const float i = sample.command_nA[k];
    TraceStore::Range& r = trace_range_[k];
    // The first sample after a written line starts fresh extremes for every cell. The flag is
    // cleared after the loop so all cells see the same state.
    if (trace_range_empty_) {
      r = {v, v, i, i};
    } else {
      r = {std::min(r.v_min_mV, v), std::max(r.v_max_mV, v), std::min(r.i_min_nA, i),
           std::max(r.i_max_nA, i)};
    }
  }
  trace_range_empty_ = false;
}

void ScopeWindow::WriteTrace(bool loop_running) {
  // Nothing has been noted since the last line. This also guarantees the store is not empty when
  // Latest() is read.
  if (trace_ == nullptr || trace_range_empty_) return;
  const ScopeSample& s = store_.Latest();
  // Lines are spaced by at least 50 ms of rig time, not wall time. Extremes keep accumulating
  // across skipped ticks until a line is written.
  if (last_trace_s_ >= 0.0 && s.t_s - last_trace_s_ < 0.05) return;
  last_trace_s_ = s.t_s;
  // Prints `, "key": [a, b, ...]`, one four-decimal value per cell, with no comma before the first
  // value.
  const auto list = [&](const char* key, auto value) {
    std::fprintf(trace_, ", \"%s\": [", key);
    for (int c = 0; c < rig_.Cells(); ++c) {
      std::fprintf(trace_, c == 0 ? "%.4f" : ", %.4f", value(static_cast<std::size_t>(c)));
    }
    std::fprintf(trace_, "]");
  };
  std::fprintf(trace_, "{\"t\": %.4f, \"loop\": %d", s.t_s, loop_running ? 1 : 0);
  list("v", [&](std::size_t c) { return static_cast<double>(s.v_mV[c]); });
  list("v_min", [&](std::size_t c) { return static_cast<double>(trace_range_[c].v_min_mV); });
  list("v_max", [&](std::size_t c) { return static_cast<double>(trace_range_[c].v_max_mV); });
  list("i", [&](std::size_t c) { return static_cast<double>(s.command_nA[c]); });
  list("i_min", [&](std::size_t c) { return static_cast<double>(trace_range_[c].i_min_nA); });
  list("i_max", [&](std::size_t c) { return static_cast<double>(trace_range_[c].i_max_nA); });
  std::fprintf(trace_, "}\n");
  // Flushing puts each line on disk as it is written, so a run that is cut short keeps its lines.
  std::fflush(trace_);
  // Starts a new extremes window for the next line.
  trace_range_empty_ = true;
}

}  // namespace vireo::rig
