// The two-cell real-time engine: the clamp loop (one DAC per cell, no demultiplexer, no hold
// loop) and its control, the loop control both engines share.
#pragma once

#include "core/models/clamp_state.h"
#include "engine/loop_control.h"
#include "telemetry/tap.h"

namespace vireo::two_cell {

extern TwoCellState state;

// One pass: scan 2 inputs, time step, 14 models, sums, two DAC words (selects 1 then 2), and
// with a tap the pass's record after them.
void TwoCellClampPass(TwoCellState& s, double& t_prev, telemetry::Tap* tap = nullptr);

// The loop kinds of this program: the clamp loop only.
struct TwoCellLoops {
  using State = TwoCellState;
  static constexpr auto ClampPass = &two_cell::TwoCellClampPass;
};

// Starts and stops the clamp thread (see engine/loop_control.h); no hold loop.
using LoopControl = engine::LoopControl<TwoCellLoops>;

}  // namespace vireo::two_cell
