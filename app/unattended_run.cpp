#include "app/unattended_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <cstdint>
#include <utility>

#include "panel/clamp_panel.h"
#include "platform/forms/controls.h"

namespace vireo::app {
namespace {

// The panel's buttons, by the names the window gives them.
constexpr const char* kStartUpdate = "Vireo";
constexpr const char* kStopResetOut = "OUT_ON";

}  // namespace

UnattendedRun::UnattendedRun(QWidget& main_window, recording::Recorder& recorder, Plan plan,
                             std::ostream& err)
    : main_window_(main_window), recorder_(recorder), plan_(std::move(plan)), err_(err) {
  connect(&watch_, &QTimer::timeout, this, &UnattendedRun::Watch);
  // Exit codes are set through the event loop, which runs only once start-up is over.
  QTimer::singleShot(0, this, &UnattendedRun::Begin);
}

bool UnattendedRun::Press(const char* name) {
  auto* button = main_window_.findChild<QPushButton*>(name);
  if (button == nullptr) return false;
  button->click();
  if (plan_.take_panel_error) panel_error_ = plan_.take_panel_error();
  return panel_error_.empty();
}

void UnattendedRun::Begin() {
  if (plan_.run_s >= 0.0) {
    const auto* status = main_window_.findChild<forms::Memo*>();
    if (status != nullptr && status->Lines().contains(QString::fromUtf8(panel::kBadNews))) {
      Fail("no Digidata 1200A board answered at 0x320 (--simulate runs on the simulated rig)");
      return;
    }
  }
  if (plan_.record) {
    recording::RecordingOptions o = *plan_.record;
    if (plan_.panel_settings) o.panel_settings = plan_.panel_settings();
    if (plan_.rig_knobs) o.rig_knobs = plan_.rig_knobs();
    if (plan_.scheduling) o.scheduling = plan_.scheduling();
    std::string error;
    if (!recorder_.Start(o, &error)) {
      Fail(error);
      return;
    }
    watch_.start(kWatchMs);
  }
  if (plan_.run_s < 0.0) return;
  if (!Press(kStartUpdate)) {
    Fail("Start / Update failed: " + panel_error_);
    return;
  }
  QTimer::singleShot(static_cast<int>(plan_.run_s * 1000.0), this, &UnattendedRun::Finish);
}

void UnattendedRun::Watch() {
  const recording::RecorderStatus st = recorder_.Status();
  if (st.state == recording::RecorderState::kFailed) {
    watch_.stop();
    // Unattended, a recording that stopped is a run that failed; with the window, the
    // monitor shows the error and the clamp goes on.
    if (plan_.run_s >= 0.0) Fail(st.message);
  }
}

void UnattendedRun::Finish() {
  if (done_) return;
  const std::uint64_t seen = recorder_.EventsSeen();
  const bool stopped = Press(kStopResetOut);
  // The press posts Stop/Reset Out to the telemetry consumer, whose thread hands it on: let it
  // reach the recording (bounded) before the file is finished.
  QElapsedTimer waited;
  waited.start();
  while (stopped && recorder_.EventsSeen() == seen && waited.elapsed() < kEventWaitMs) {
    QThread::msleep(5);
  }
  recorder_.Stop();
  watch_.stop();
  if (!stopped) {
    Fail("Stop / Reset Out failed: " + panel_error_);
    return;
  }
  if (plan_.record && recorder_.Status().state == recording::RecorderState::kFailed) {
    Fail(recorder_.Status().message);
    return;
  }
  done_ = true;
  QCoreApplication::exit(0);
}

void UnattendedRun::Fail(const std::string& why) {
  if (done_) return;
  done_ = true;
  watch_.stop();
  err_ << plan_.program << ": " << why << "\n";
  err_.flush();
  // Leave the rig as Stop / Reset Out leaves it, and the file finished as far as it goes.
  if (plan_.run_s >= 0.0) Press(kStopResetOut);
  recorder_.Stop();
  QCoreApplication::exit(1);
}

}  // namespace vireo::app
