// The two-cell real-time engine: the clamp loop (one DAC per cell, no demultiplexer, no hold
// loop) and its control, with the same stop and start as the four-cell engine.
#pragma once

#include <sys/types.h>

#include "core/models/clamp_state.h"
#include "platform/threads/loop_thread.h"

namespace vireo::two_cell {

extern TwoCellState state;

// One pass: scan 2 inputs, time step, 14 models, sums, two DAC words (selects 1 then 2).
void TwoCellClampPass(TwoCellState& s, double& t_prev);

// Starts and stops the clamp thread; every method belongs to the window thread, which writes
// the clamp state only while Running() is kNone.
class LoopControl {
 public:
  enum class Kind { kNone, kClamp };
  explicit LoopControl(TwoCellState& s);
  ~LoopControl();  // stops a running loop; writes nothing to the board
  LoopControl(const LoopControl&) = delete;
  LoopControl& operator=(const LoopControl&) = delete;

  void StopLoops();       // complete on return
  void StartClampLoop();  // normal priority; stops a running loop first
  // Around board work from the window thread (base-address change): Pause() stops a running
  // loop, Resume() starts it again with a fresh t_prev and the models untouched; nothing if
  // Pause() found nothing running or a Start/StopLoops came in between.
  void Pause();
  void Resume();
  Kind Running() const;

  // Kernel id of the running loop thread, 0 when none runs or it has not begun yet.
  pid_t ThreadId() const { return thread_.ThreadId(); }

 private:
  TwoCellState& state_;
  threads::LoopThread thread_;
  Kind running_ = Kind::kNone;
  bool paused_ = false;
};

}  // namespace vireo::two_cell
