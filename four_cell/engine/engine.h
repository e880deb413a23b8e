// The four-cell real-time engine: the clamp loop, the hold loop and their control.
//
// Each loop is a pass function (one pass, testable against the recorder) plus a thin driver
// on a thread of its own that reads t_prev before the first pass and repeats the pass until
// asked to stop. At most one loop thread exists; a stop is complete when it returns.
#pragma once

#include "core/models/clamp_state.h"

namespace vireo::four_cell {

// The process's clamp state (static storage: all zero before the window is built).
extern FourCellState state;

// One pass of the clamp loop: scan, time step, 26 models, sums, four DAC words.
void ClampPass(FourCellState& s, double& t_prev);
// One pass of the hold loop: the rest levels of cells 0, 1, 2, 3, then 0 again.
void HoldPass(const FourCellState& s);

class LoopControl {
 public:
  enum class Kind { kNone, kClamp, kHold };
  explicit LoopControl(FourCellState& s);
  ~LoopControl();  // stops a running loop; writes nothing to the board
  LoopControl(const LoopControl&) = delete;
  LoopControl& operator=(const LoopControl&) = delete;

  void StopLoops();       // clamp loop, then hold loop; complete on return
  void StartClampLoop();  // normal priority
  void StartHoldLoop();   // below normal priority
  // Board work from the window thread while a loop may run: Pause() stops it, Resume()
  // starts the same kind again with a fresh t_prev and the models untouched.
  void Pause();
  void Resume();
  Kind Running() const;
};

}  // namespace vireo::four_cell
