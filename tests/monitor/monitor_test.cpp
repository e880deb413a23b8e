// The "Loop monitor" window: its state and pace line in every state of the loop, the per-cell
// warnings and drop count from the consumer's counts, traces drawn from the history at each
// span, the places other rooms fill (groups, message line, scheduling line), and the trace aid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "core/board/board.h"
#include "monitor/monitor_window.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"
#include "testing/test_app.h"

namespace vireo::monitor {
namespace {

// A four-cell pass: cell 1 at the ADC's top end when `blind`, cell 2's command `value2` counts.
void Pass(telemetry::Tap& tap, double t_step, bool blind, double value2 = 0.0) {
  // Only cell 1 depends on `blind`: its raw count and its volts move together, so the consumer
  // sees a full-scale reading on that cell alone.
  const std::array<std::int16_t, 4> raw = {0, blind ? std::int16_t{0x7FF0} : std::int16_t{0}, 0, 0};
  const std::array<double, 4> v = {-0.065, blind ? 0.125 : -0.05, -0.06, -0.07};
  // Only cell 2 carries a command; a NaN `value2` passes into both its current and its value,
  // which is how the warnings test gets a "not a number" pass.
  const std::array<double, 4> current = {0.0, 0.0, value2 / 204.7 * 1e-9, 0.0};
  const std::array<double, 4> value = {0.0, 0.0, value2, 0.0};
  std::array<std::uint16_t, 4> word{};
  // Each word is built with that cell's own route bits, so the recorded words match the commands
  // in `value`.
  for (std::size_t c = 0; c < 4; ++c)
    word[c] = CommandWord(value[c], kFourCellRoutes[c].demux_bits);
  // The template argument is the cell count and must match the four-element arrays above.
  tap.Record<4>(t_step, raw.data(), v.data(), current, value, word);
}

// Members are built in declaration order, and that order is needed: the application first, then
// the tap, then the consumer reading it, then the window reading the consumer.
class MonitorTest : public ::testing::Test {
 protected:
  // With no consumer thread, records reach the window only when a test calls Poll.
  telemetry::Consumer::Options ByHand() {
    telemetry::Consumer::Options o;
    o.run_thread = false;
    return o;
  }
  // Drains the tap completely; Poll returns false once nothing is left.
  void Poll() {
    while (consumer.Poll()) {
    }
  }

  QApplication& app = testing::TestApp();  // before any widget
  telemetry::Tap tap{1 << 16};
  telemetry::Consumer consumer{tap, ByHand()};
  LoopState state = LoopState::kNoLoop;
  // The window asks for the loop state through this lambda, so a test steers it by assigning
  // `state`.
  MonitorWindow window{consumer, 4, [this] { return state; }};
};

// The pace shows only while it belongs to the latest segment and neither the pace nor the last
// record is stale; otherwise one of two fixed phrases replaces it.
TEST(FormatStateLineTest, EachStateOfTheLoopAndThePaceOnlyWhileItIsCurrent) {
  telemetry::Status s;
  s.has_record = true;
  s.latest.segment = 3;
  s.record_age_s = 0.1;
  s.pace.sequence = 7;
  s.pace.segment = 3;
  s.pace.passes_per_s = 52310.4;
  s.pace.median_step_s = 19e-6;
  s.pace.p99_step_s = 21.25e-6;
  s.pace.max_step_s = 150e-6;
  s.pace_age_s = 0.4;
  EXPECT_EQ(FormatStateLine(LoopState::kClamping, s),
            "Loop: clamping   52,310 passes/s   step median 19.00 \u00b5s   p99 21.25 \u00b5s   "
            "max 150.0 \u00b5s");
  EXPECT_EQ(FormatStateLine(LoopState::kNoLoop, s), "Loop: no loop");
  EXPECT_TRUE(FormatStateLine(LoopState::kHolding, s).startsWith("Loop: holding"));

  telemetry::Status first_second = s;  // a new loop: the last pace is the old segment's
  first_second.latest.segment = 4;
  // The pace is for segment 3 while the latest record is in segment 4, so the old pace is hidden.
  EXPECT_EQ(FormatStateLine(LoopState::kClamping, first_second),
            "Loop: clamping, measuring the pace...");
  telemetry::Status silent = s;  // a loop the monitor has not heard from for seconds
  silent.pace_age_s = 3.0;
  silent.record_age_s = 3.0;
  // At ages of 3 s the loop counts as silent; 0.1 s and 0.4 s above still counted as current.
  EXPECT_EQ(FormatStateLine(LoopState::kClamping, silent),
            "Loop: clamping, no pass reported lately");
}

TEST_F(MonitorTest, WarnsPerCellWithCountsAndRestartsAtStartUpdate) {
  tap.BeginSegment();
  // Passes k < 30 are blind, giving 30 full-scale passes on cell 1; k = 0, 10, ..., 90 send 5000
  // on cell 2, giving 10 saturated passes.
  for (int k = 0; k < 100; ++k) Pass(tap, 1e-3, k < 30, k % 10 == 0 ? 5000.0 : 0.0);
  Pass(tap, 1e-3, false, std::numeric_limits<double>::quiet_NaN());
  Poll();
  // Tick copies the consumer's counts into the labels; without it the texts would be stale.
  window.Tick();
  EXPECT_EQ(window.FlagText(0), "Cell 0: in range");
  EXPECT_EQ(window.FlagText(1),
            "Cell 1: ADC at full scale in 30 passes (the clamp was blind) since Start/Update");
  EXPECT_EQ(window.FlagText(2),
            "Cell 2: DAC saturated in 10 passes (the command was cut); command not a number in "
            "1 pass (sent as 0) since Start/Update");
  const auto* flag1 = window.findChild<QLabel*>("Cell1_flags");
  ASSERT_NE(flag1, nullptr);
  EXPECT_EQ(flag1->palette().color(QPalette::WindowText), QColor(190, 0, 0));
  EXPECT_EQ(window.DropText(), "Dropped records: none");

  // The Start/Update event restarts the counts, so cell 1 reads in range again and loses its red.
  consumer.Post(telemetry::EventKind::kStartUpdate);
  Poll();
  window.Tick();
  EXPECT_EQ(window.FlagText(1), "Cell 1: in range");
  EXPECT_NE(flag1->palette().color(QPalette::WindowText), QColor(190, 0, 0));
}

TEST_F(MonitorTest, StateAndPaceFollowTheLoopOnTheTimer) {
  window.RefreshPace();
  EXPECT_EQ(window.StateText(), "Loop: no loop");
  state = LoopState::kClamping;
  tap.BeginSegment();
  // 50,010 passes of 20 µs make 1.0002 s, so the first full second holds 50,000 passes.
  for (int k = 0; k < 50'010; ++k) Pass(tap, 20e-6, false);  // just over one second
  Poll();
  window.RefreshPace();
  EXPECT_TRUE(
      window.StateText().startsWith("Loop: clamping   50,000 passes/s   step median "
                                    "20.00 \u00b5s"))
      << window.StateText().toStdString();
  state = LoopState::kNoLoop;
  window.RefreshPace();
  EXPECT_EQ(window.StateText(), "Loop: no loop");
}

TEST_F(MonitorTest, DrawsBothTracesOfEveryCellAtEachSpan) {
  window.resize(700, 800);
  window.show();
  tap.BeginSegment();
  // 3000 passes of 1 ms make 3 s; cell 2's command flips between +1000 and -1000 every 50 passes.
  for (int k = 0; k < 3000; ++k) Pass(tap, 1e-3, false, k % 100 < 50 ? 1000.0 : -1000.0);
  Poll();
  for (double span : {1.0, 5.0, 20.0}) {
    window.SetSpan(span);
    EXPECT_EQ(window.Span(), span);
    const int n = window.ColumnCount();
    ASSERT_GT(n, 300);
    int traced = 0;
    // Counts the valid columns in the third run of n entries in Columns().
    for (int col = 0; col < n; ++col) traced += window.Columns()[std::size_t(2 * n + col)].valid;
    // 3 s of passes: all of a 1 s span, 3/5 and 3/20 of the longer ones.
    const double expected = n * std::min(1.0, 3.0 / span);
    // For example, at a 5 s span, 3/5 of n columns should hold data, give or take two.
    EXPECT_NEAR(traced, expected, 2.0) << span;
  }
  // A span not in the list leaves both the span and the combo box as they were.
  window.SetSpan(7.0);  // not offered: unchanged
  EXPECT_EQ(window.Span(), 20.0);
  EXPECT_EQ(window.findChild<QComboBox*>("Monitor_span")->currentText(), "20 s");

  window.SetSpan(5.0);
  auto* plot = window.findChild<QWidget*>("Cell2_monitor");
  ASSERT_NE(plot, nullptr);
  // Counts pixels of the two exact trace colours; each must cover more than 50 pixels on cell 2's
  // plot.
  const QImage image = plot->grab().toImage();
  int blue = 0, red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      blue += c == QColor(0, 60, 190);
      red += c == QColor(200, 40, 0);
    }
  }
  EXPECT_GT(blue, 50);
  EXPECT_GT(red, 50);
}

TEST_F(MonitorTest, OtherRoomsAddGroupsAMessageAndTheSchedulingLine) {
  QGroupBox* group = window.AddGroup("Settings", "Settings_group");
  auto* save = new QPushButton("Save settings...", group);
  save->setObjectName("Save_settings");
  EXPECT_EQ(window.findChild<QGroupBox*>("Settings_group"), group);
  EXPECT_EQ(window.findChild<QPushButton*>("Save_settings"), save);

  auto* message = window.findChild<QLabel*>("Monitor_message");
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isHidden());
  // The second argument makes the text red; a message without it is not red, and an empty one
  // hides the line.
  window.SetMessage("Recorder: disk full, recording stopped", true);
  EXPECT_EQ(window.MessageText(), "Recorder: disk full, recording stopped");
  EXPECT_FALSE(message->isHidden());
  EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(190, 0, 0));
  window.SetMessage("Settings loaded from rig.json");
  EXPECT_NE(message->palette().color(QPalette::WindowText), QColor(190, 0, 0));
  window.SetMessage("");
  EXPECT_TRUE(message->isHidden());

  window.SetScheduling("Scheduling: real-time (SCHED_FIFO 80, CPU 1, memory locked)");
  EXPECT_EQ(window.SchedulingText(), "Scheduling: real-time (SCHED_FIFO 80, CPU 1, memory locked)");
  EXPECT_FALSE(window.findChild<QLabel*>("Loop_scheduling")->isHidden());
}

TEST_F(MonitorTest, DropsAndTheTraceAidForRunsOfTheRealProgram) {
  // The tap holds four records, so ten passes leave 10 - 4 = 6 dropped.
  telemetry::Tap small(4);
  telemetry::Consumer::Options o;
  o.run_thread = false;
  telemetry::Consumer c(small, o);
  MonitorWindow w(c, 2, [] { return LoopState::kClamping; });
  for (int k = 0; k < 10; ++k) Pass(small, 20e-6, true);
  while (c.Poll()) {
  }
  const std::string path = ::testing::TempDir() + "monitor_trace.jsonl";
  // Removing an old file first ensures the line read below comes from this run.
  std::remove(path.c_str());
  w.TraceTo(path);
  w.Tick();
  w.RefreshPace();
  EXPECT_EQ(w.DropText(),
            "Dropped records: 6 (the monitor and recorder missed them; the loop did not wait)");
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // Only cell 1 is flagged, because every pass was blind; ten passes of 20 µs give no pace yet,
  // hence "measuring the pace".
  EXPECT_NE(line.find("\"flagged\": [false, true]"), std::string::npos) << line;
  EXPECT_NE(line.find("\"state\": \"Loop: clamping, measuring the pace...\""), std::string::npos)
      << line;
  EXPECT_NE(line.find("\"drops\": \"Dropped records: 6"), std::string::npos) << line;
}

}  // namespace
}  // namespace vireo::monitor
