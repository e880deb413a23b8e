// The Loop monitor's recording controls: a file field with a fresh default name
// (vireo4-YYYYMMDD-HHMMSS.h5 in the folder used last), Record and Stop, the rate, and while a
// recording runs its elapsed time, rows, file size and drops. An existing file is overwritten
// only after the operator said yes; a recorder error is shown on the monitor's message line.
//
// Window thread only. It drives a Recorder (which knows the disk) and reads its status on a
// timer; it knows nothing of HDF5 and never touches the loop.
#pragma once

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "recording/recorder.h"

namespace vireo::monitor {

class RecordingControls final : public QObject {
 public:
  struct Hooks {
    // The panel's settings in the settings-file format, and the rig's knobs (JSON; empty on
    // the board), as they are now.
    std::function<std::string()> panel_settings;
    std::function<std::string()> rig_knobs;
    // The clamp loop's scheduling now (kept in the file's root attributes).
    std::function<recording::LoopScheduling()> scheduling;
    // Asks the operator whether `path` may be overwritten (a modal question by default).
    std::function<bool(const QString& path)> confirm_overwrite;
    // The monitor's message line.
    std::function<void(const QString& text, bool error)> message;
  };

  static constexpr int kRefreshMs = 250;

  // Fills `group` (a monitor group) with the controls. `base` names the program, its version,
  // backend and cells; its path, rate and settings are taken from the controls.
  RecordingControls(QGroupBox& group, recording::Recorder& recorder,
                    recording::RecordingOptions base, Hooks hooks);

  // "vireo4-20261216-031500.h5" for Vireo4 at that local time.
  static QString DefaultName(const std::string& program, const QDateTime& when);

  // The buttons' work, callable by tests.
  void Record();
  void Stop();
  void Refresh();  // the status line, and the end of a failed recording

  QLineEdit& FileField() { return *file_; }
  QComboBox& RateBox() { return *rate_; }
  QString StatusText() const { return status_->text(); }
  bool Recording() const { return recording_; }

 private:
  void ShowIdle();

  recording::Recorder& recorder_;
  recording::RecordingOptions base_;
  Hooks hooks_;
  QString folder_;  // the folder used last
  QLineEdit* file_ = nullptr;
  QComboBox* rate_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer timer_;
  bool recording_ = false;
};

// "1 234 567" rows, "74.1 MB", "01:02:03".
QString FormatRecordingStatus(const recording::RecorderStatus& st);

}  // namespace vireo::monitor
