// The two-cell real-time engine: the clamp loop (one DAC per cell, no demultiplexer, no hold
// loop) and its control, with the same stop and start as the four-cell engine.
#pragma once

#include "core/models/clamp_state.h"

namespace vireo::two_cell {

extern TwoCellState state;

// One pass: scan 2 inputs, time step, 14 models, sums, two DAC words (selects 1 then 2).
void TwoCellClampPass(TwoCellState& s, double& t_prev);

class LoopControl {
 public:
  enum class Kind { kNone, kClamp };
  explicit LoopControl(TwoCellState& s);
  ~LoopControl();
  LoopControl(const LoopControl&) = delete;
  LoopControl& operator=(const LoopControl&) = delete;

  void StopLoops();
  void StartClampLoop();
  void Pause();
  void Resume();
  Kind Running() const;
};

}  // namespace vireo::two_cell
