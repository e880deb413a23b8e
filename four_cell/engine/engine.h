// The four-cell real-time engine: the clamp loop, the hold loop and their control.
//
// Each loop is a pass function (one pass, testable against the recorder) plus a thin driver
// on a thread of its own that reads t_prev before the first pass and repeats the pass until
// asked to stop. At most one loop thread exists; a stop is complete when it returns.
#pragma once

#include "core/models/clamp_state.h"
#include "engine/loop_control.h"
#include "telemetry/tap.h"

namespace vireo::four_cell {

// The process's clamp state (static storage: all zero before the window is built).
extern FourCellState state;

// One pass of the clamp loop: scan, time step, 26 models, sums, four DAC words, and with a
// tap the pass's record after them.
void ClampPass(FourCellState& s, double& t_prev, telemetry::Tap* tap = nullptr);
// One pass of the hold loop: the rest levels of cells 0, 1, 2, 3, then 0 again.
void HoldPass(const FourCellState& s);

// The loop kinds of this program: the clamp loop and the hold loop.
struct FourCellLoops {
  using State = FourCellState;
  static constexpr auto ClampPass = &four_cell::ClampPass;
  static constexpr auto HoldPass = &four_cell::HoldPass;
};

// Starts and stops the loop thread (see engine/loop_control.h).
using LoopControl = engine::LoopControl<FourCellLoops>;

}  // namespace vireo::four_cell
