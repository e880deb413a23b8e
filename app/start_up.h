// main()'s part of start-up, shared by Vireo4 and Vireo2: the command line, and the port
// backend and side windows it chooses. Without options the program drives the board through
// the PC's I/O ports, unchanged. With --simulate the simulated rig takes the board's place at
// 0x320, wired as the program expects (four cells behind the demultiplexer, or two cells on
// their own DACs), and the "Virtual rig" window opens beside the main one. In both modes the
// "Loop monitor" opens beside the main window too, unless --no-monitor.
//
// Test aids for runs of the real program (nothing happens unless the variable is set):
//   VIREO_RIG_TRACE=<file>   the scope appends the cells' potentials and commands (see
//                            ScopeWindow::TraceTo), --simulate only;
//   VIREO_STATUS_LOG=<file>  every change of the status window is appended as one JSON line
//                            {"colour": "#rrggbb", "lines": [...]};
//   VIREO_MONITOR_TRACE=<file>  the Loop monitor appends its state, pace and warnings once a
//                            second (see MonitorWindow::TraceTo).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/command_line.h"
#include "app/launch.h"
#include "monitor/monitor_window.h"
#include "panel/settings.h"
#include "platform/forms/application.h"
#include "platform/threads/realtime.h"
#include "recording/recorder.h"
#include "rig/scope/simulated_rig.h"

namespace vireo::app {

// Owns what the command line chose for the run (the simulated rig, with --simulate; the
// recorder) and makes the program's Launch from it.
class Session {
 public:
  Session(const ProgramInfo& info, const CommandLine& line);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  Launch MakeLaunch();
  rig::Rig* SimulatedRig() { return rig_ != nullptr ? &rig_->Board() : nullptr; }
  // The program's one recorder: --record starts it, the Loop monitor drives it. It outlives
  // the windows and the loops, so the file is finished after the last pass has reached it.
  recording::Recorder& Recorder() { return recorder_; }
  // What a recording of this run says about itself (program, version, backend, cells).
  recording::RecordingOptions RecordingBase() const;
  // What a recording keeps of the panel (its settings-file JSON) and of the rig (its knobs;
  // empty on the board). Window thread.
  std::string PanelSettings(QWidget& main_window) const;
  std::string RigKnobs() const;

 private:
  ProgramInfo info_;
  CommandLine line_;
  std::unique_ptr<rig::SimulatedRig> rig_;
  bool monitor_ = true;
  std::unique_ptr<forms::ErrorDisplay> errors_;  // unattended runs: the error box on stderr
  recording::Recorder recorder_;  // destroyed (recording finished) after everything above
};

// The Loop monitor's scheduling line, "Scheduling: " and what `scheduling` tells, kept fresh
// every refresh_ms: the text changes when a clamp loop starts (the system may refuse
// real-time then) and when none runs (the plan for the next one).
void KeepSchedulingShown(monitor::MonitorWindow& window, std::function<std::string()> scheduling,
                         int refresh_ms = monitor::MonitorWindow::kPaceMs);

// The clamp loop's scheduling for this run: the command line's options judged against what
// the system grants (`probe`). A value this machine cannot take (a priority out of range, a
// CPU it does not have) is refused on `err` as a bad option is: nothing, exit with 2. What
// the operator should know (no right to real-time and how to grant it; a single CPU) is one
// line on `err`.
std::optional<threads::Scheduling> ChooseClampScheduling(const ProgramInfo& info,
                                                         const threads::RealtimeOptions& options,
                                                         const threads::SystemProbe& probe,
                                                         std::ostream& err);

// What --settings and --set ask for, checked in full before any window exists: the file, then
// each --set on top in the order given. The catalogue is the program's own.
struct StartSettings {
  explicit StartSettings(const panel::ProgramTraits& traits);
  StartSettings(const StartSettings&) = delete;
  StartSettings& operator=(const StartSettings&) = delete;
  panel::Catalogue catalogue;
  panel::Settings settings;
};
// nullptr when the command line names no settings; throws panel::SettingsError at the first
// refused file or entry.
std::unique_ptr<StartSettings> ReadStartSettings(const ProgramInfo& info, const CommandLine& line);

// What a recording keeps of the clamp loop's scheduling (its root attributes).
recording::LoopScheduling RecordedScheduling(const threads::Scheduling& s);

// The simulated rig's knobs per cell, as JSON: bias (nA), AMP X, mV/nA, spiking.
std::string RigKnobsJson(const rig::Rig& rig);

// The whole of main(): parse, answer or refuse (an unknown option, a value this machine cannot
// take, a refused settings file or --set entry: a message on stderr and exit code 2, before
// any window or loop), choose the clamp loop's scheduling (and keep this, the window's thread,
// and every thread it starts off a real-time loop's CPU), otherwise run the program on the
// chosen bus with only the program's name on the toolkit's command line, its window prepared
// with the settings. Returns the exit code.
using RunFunction = int (*)(int& argc, char** argv, const Launch& launch);
int RunMain(int argc, char** argv, const ProgramInfo& info, RunFunction run);

}  // namespace vireo::app
