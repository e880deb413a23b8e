// What --record, --run and --headless ask for, done on the window thread as an operator would:
// start recording at start-up (--record FILE, an existing FILE refused); press Start / Update,
// clamp for --run SECONDS, press Stop / Reset Out, finish the recording and end the program
// with exit code 0. Any failure on the way (no board found, a field the panel refuses, the
// file exists, a recorder error) is said on stderr and ends the program with exit code 1.
#pragma once

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "recording/recorder.h"

namespace vireo::app {

class UnattendedRun final : public QObject {
 public:
  struct Plan {
    std::string program;                                // "Vireo4", for messages
    std::optional<recording::RecordingOptions> record;  // --record
    double run_s = -1.0;                                // --run; negative: no unattended run
    // The panel's settings as a settings file has them, taken when the recording starts.
    std::function<std::string()> panel_settings;
    std::function<std::string()> rig_knobs;
    // The clamp loop's scheduling when the recording starts (its root attributes).
    std::function<recording::LoopScheduling()> scheduling;
    // What the panel's error box would have shown since the last call (unattended, errors go
    // to stderr instead of a box nobody closes); empty: nothing.
    std::function<std::string()> take_panel_error;
  };

  static constexpr int kWatchMs = 200;       // how often a running recording is checked
  static constexpr int kEventWaitMs = 2000;  // for Stop/Reset Out to reach the recording

  UnattendedRun(QWidget& main_window, recording::Recorder& recorder, Plan plan, std::ostream& err);

 private:
  void Begin();
  void Finish();
  void Watch();
  void Fail(const std::string& why);
  bool Press(const char* button);

  QWidget& main_window_;
  recording::Recorder& recorder_;
  Plan plan_;
  std::ostream& err_;
  QTimer watch_;
  std::string panel_error_;
  bool done_ = false;
};

}  // namespace vireo::app
