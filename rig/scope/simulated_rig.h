// The rig behind --simulate: a virtual Digidata 1200A at 0x320 on the real clock, wired as
// the program expects, and its "Virtual rig" window.
//
// Test aid: VIREO_RIG_TRACE=<file> makes the scope append the cells' potentials and commands
// (see ScopeWindow::TraceTo).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "rig/clock.h"
#include "rig/rig.h"
#include "rig/scope/scope_window.h"

namespace vireo::rig {

class SimulatedRig {
 public:
  explicit SimulatedRig(Wiring wiring);
  SimulatedRig(const SimulatedRig&) = delete;
  SimulatedRig& operator=(const SimulatedRig&) = delete;

  // The port backend the program runs on.
  Rig& Board() { return rig_; }

  // Opens the "Virtual rig" window (the start-up places it beside the main window).
  // `loop_running` answers on the window thread whether a loop thread exists.
  std::unique_ptr<ScopeWindow> OpenScope(std::function<bool()> loop_running);

 private:
  SteadyClock clock_;
  Rig rig_;  // after the clock it runs on
};

}  // namespace vireo::rig
