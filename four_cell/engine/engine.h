// The four-cell real-time engine: the clamp loop, the hold loop and their control.
//
// Each loop is a pass function (one pass, testable against the recorder) plus a thin driver
// on a thread of its own that reads t_prev before the first pass and repeats the pass until
// asked to stop. At most one loop thread exists; a stop is complete when it returns.
#pragma once

#include <sys/types.h>

#include "core/models/clamp_state.h"
#include "platform/threads/loop_thread.h"

namespace vireo::four_cell {

// The process's clamp state (static storage: all zero before the window is built).
extern FourCellState state;

// One pass of the clamp loop: scan, time step, 26 models, sums, four DAC words.
void ClampPass(FourCellState& s, double& t_prev);
// One pass of the hold loop: the rest levels of cells 0, 1, 2, 3, then 0 again.
void HoldPass(const FourCellState& s);

// Starts and stops the loop thread. Every method belongs to the window thread. The window
// writes the clamp state only while Running() is kNone (after StopLoops or Pause).
class LoopControl {
 public:
  enum class Kind { kNone, kClamp, kHold };
  explicit LoopControl(FourCellState& s);
  ~LoopControl();  // stops a running loop; writes nothing to the board
  LoopControl(const LoopControl&) = delete;
  LoopControl& operator=(const LoopControl&) = delete;

  void StopLoops();       // clamp loop, then hold loop; complete on return
  void StartClampLoop();  // normal priority; stops whatever runs first
  void StartHoldLoop();   // below normal priority; stops whatever runs first
  // Board work from the window thread while a loop may run: Pause() stops it, Resume()
  // starts the same kind again with a fresh t_prev and the models untouched. Resume() after
  // a Pause() that found nothing running starts nothing; any Start or StopLoops in between
  // cancels the pending resume.
  void Pause();
  void Resume();
  Kind Running() const;

  // Kernel id of the running loop thread, 0 when none runs or it has not begun yet.
  pid_t ThreadId() const { return thread_.ThreadId(); }

 private:
  FourCellState& state_;
  threads::LoopThread thread_;
  Kind running_ = Kind::kNone;
  Kind paused_ = Kind::kNone;
};

}  // namespace vireo::four_cell
