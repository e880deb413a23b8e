// The "Virtual rig" window: what an electrophysiologist would have on the bench beside the
// clamp program -- a scope showing every virtual cell's membrane potential and the command
// current its amplifier injects, scrolling over the last five seconds -- the rig's truth, not
// what the clamp measured (the Loop monitor shows that, and the loop's pace) -- and per cell
// the knobs of the rig (bias current, the amplifier's potential-output gain and command
// sensitivity).
//
// Everything here runs on the window thread. One timer (kTickMs) drains the rig's scope ring
// and repaints; the same timer keeps the cells alive when no loop thread drives the bus, by
// calling Rig::Advance() -- only then: `loop_running` says whether a loop thread exists, and
// while one does the loop is the bus's only driver. The clamp loop itself is not touched.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rig/rig.h"
#include "rig/scope/trace_store.h"

class QDoubleSpinBox;

namespace vireo::rig {

class CellPlot;

class ScopeWindow final : public QWidget {
 public:
  using LoopQuery = std::function<bool()>;  // true while a loop thread exists

  static constexpr int kTickMs = 16;  // ~60 Hz: drain, repaint, keep idle cells going
  static constexpr double kSpanSeconds = 5.0;

  ScopeWindow(Rig& rig, LoopQuery loop_running, QWidget* parent = nullptr);
  ~ScopeWindow() override;

  // One tick of the timer: Advance() if no loop runs, drain the ring, repaint, trace.
  void Tick();

  // A test aid for runs of the real program: appends to `path`, every 50 ms of rig time, one
  // JSON line {"t": s, "loop": 1 while a loop thread exists, "v": [mV per cell, newest],
  // "v_min": [...], "v_max": [...], "i": [nA], "i_min": [...], "i_max": [...]} (extremes
  // over the 50 ms).
  void TraceTo(const std::string& path);

  const TraceStore& Store() const { return store_; }

 private:
  void BuildCellSettings(QWidget* box, int cell);
  void NoteForTrace(const ScopeSample& sample);
  void WriteTrace(bool loop_running);

  Rig& rig_;
  LoopQuery loop_running_;
  TraceStore store_;
  std::vector<CellPlot*> plots_;
  std::vector<ScopeSample> drain_;
  std::FILE* trace_ = nullptr;
  double last_trace_s_ = -1.0;
  std::array<TraceStore::Range, kMaxCells> trace_range_{};
  bool trace_range_empty_ = true;
};

}  // namespace vireo::rig
