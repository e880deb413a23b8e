// The monitor room: the "Loop monitor" window, what the operator sees of the clamp loop on a
// real board as on the simulated rig. Per cell the potential the clamp reads and the command
// it sends over the last 1, 5 or 20 s of loop time (min/max per pixel column, so no spike is
// lost); the loop's state and pace, refreshed once a second; per cell a warning when the ADC
// was at full scale, the DAC saturated or the command was not a number since the last
// Start/Update; the records the monitor missed.
//
// Everything here runs on the window thread and reads the telemetry consumer's snapshots on
// timers; it never touches the loop, the board or the clamp state. Other rooms add to it: a
// group of controls (AddGroup), a message line (SetMessage) and the scheduling line
// (SetScheduling).
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "telemetry/consumer.h"

namespace vireo::monitor {

// What runs on the loop thread, as the program's loop control knows it.
enum class LoopState { kNoLoop, kClamping, kHolding };

// The state and pace line. The pace is shown only while clamping and only if a second of
// loop time closed within the last 2.5 s of wall time (a new loop's first second, or a loop
// the monitor hears nothing from, says so instead).
QString FormatStateLine(LoopState state, const telemetry::Status& status);
// The warning line of one cell: its flag counts since the last Start/Update.
QString FormatFlagLine(int cell, const telemetry::Status& status);
QString FormatDropLine(const telemetry::Status& status);

class TracePlot;

class MonitorWindow final : public QWidget {
 public:
  using StateQuery = std::function<LoopState()>;

  static constexpr int kTickMs = 50;    // traces and warnings
  static constexpr int kPaceMs = 1000;  // state and pace
  static constexpr double kSpans[3] = {1.0, 5.0, 20.0};
  static constexpr double kDefaultSpan = 5.0;

  MonitorWindow(const telemetry::Consumer& consumer, int cells, StateQuery state,
                QWidget* parent = nullptr);
  ~MonitorWindow() override;

  // A titled group of controls below the traces, for another room to fill (its object name
  // is `object_name`): recording controls, the settings buttons. Groups stack in the order
  // they are added.
  QGroupBox* AddGroup(const QString& title, const QString& object_name);
  // The message line at the bottom: what an operation the window hosts has to say (a
  // settings file loaded, a recorder error). Errors show in red. An empty text clears it.
  void SetMessage(const QString& text, bool error = false);
  // The scheduling line under the state: how the loop is scheduled (real-time or not).
  void SetScheduling(const QString& text);

  void SetSpan(double seconds);  // one of kSpans
  double Span() const { return span_s_; }

  // The timers' work, callable by tests.
  void Tick();         // traces and warnings
  void RefreshPace();  // state and pace

  QString StateText() const { return state_->text(); }
  QString SchedulingText() const { return scheduling_->text(); }
  QString MessageText() const { return message_->text(); }
  QString FlagText(int cell) const;
  QString DropText() const { return drops_->text(); }
  // Columns of the last drawn traces (out[cell * columns + column]) and their count.
  const std::vector<telemetry::Envelope>& Columns() const { return columns_; }
  int ColumnCount() const { return column_count_; }

  // A test aid for runs of the real program: at every pace refresh, appends one JSON line
  // {"state": "<state line>", "flags": ["<cell 0>", ...], "flagged": [true/false per cell],
  //  "drops": "<drop line>", "traced": [columns with a pass, per cell], "columns": n}.
  void TraceTo(const std::string& path);

 private:
  void WriteTrace(const telemetry::Status& status);

  const telemetry::Consumer& consumer_;
  int cells_;
  StateQuery state_query_;
  double span_s_ = kDefaultSpan;
  QLabel* state_ = nullptr;
  QLabel* scheduling_ = nullptr;
  QComboBox* span_box_ = nullptr;
  std::vector<TracePlot*> plots_;
  QWidget* time_axis_ = nullptr;  // under the last row, shared by all
  std::vector<QLabel*> flags_;
  QLabel* drops_ = nullptr;
  QVBoxLayout* groups_ = nullptr;
  QLabel* message_ = nullptr;
  std::vector<telemetry::Envelope> columns_;
  int column_count_ = 0;
  std::FILE* trace_ = nullptr;
};

}  // namespace vireo::monitor
