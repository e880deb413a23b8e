// The consumer's side of the tap: what reaches the sinks and in which order, the flag counts
// and where they restart, drops, the pace of a synthetic stream of steps, the history the
// monitor draws, and the two threads at full speed.
#include "telemetry/consumer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vireo::telemetry {
namespace {

constexpr std::array<std::int16_t, 4> kQuietRaw = {0, 0, 0, 0};

// One synthetic four-cell pass: cell 0 at `v0` volts, every command in range, `flag0` on cell 0
// made by the raw word and the count the pass computed.
void Pass(Tap& tap, double dt, double v0 = -0.06, std::uint8_t flag0 = 0) {
  std::array<std::int16_t, 4> raw = kQuietRaw;
  if (flag0 & kAdcFullScale) raw[0] = 0x7FF0;
  const std::array<double, 4> v = {v0, -0.06, -0.06, -0.06};
  const std::array<double, 4> current = {1e-9, 0, 0, 0};
  std::array<double, 4> value = {20.47, 0, 0, 0};
  if (flag0 & kDacSaturated) value[0] = 5000.0;
  if (flag0 & kCommandNotANumber) value[0] = std::numeric_limits<double>::quiet_NaN();
  const std::array<std::uint16_t, 4> word = {CommandWord(value[0], 8), 1, 2, 4};
  tap.Record<4>(dt, raw.data(), v.data(), current, value, word);
}

// Writes down what it receives: "R<segment>@<loop time in us>" per record, "E:<name>@..." per
// event.
class LogSink final : public RowSink {
 public:
  void Rows(std::span<const PassRecord> records) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const PassRecord& r : records) {
      log_.push_back("R" + std::to_string(r.segment) + "@" + Us(r.loop_time));
    }
    rows_ += records.size();
  }
  void Event(const LoopEvent& e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::string("E:") + EventName(e.kind) + "@" + Us(e.loop_time));
    details_.push_back(e.detail);
  }
  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::vector<std::string> Details() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return details_;
  }

 private:
  static std::string Us(double s) { return std::to_string(static_cast<long>(s * 1e6 + 0.5)); }
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> details_;
  std::size_t rows_ = 0;
};

Consumer::Options ByHand() {
  Consumer::Options o;
  o.run_thread = false;
  return o;
}

void PollAll(Consumer& c) {
  while (c.Poll()) {
  }
}

TEST(ConsumerTest, EventsReachTheSinksBetweenTheRecordsTheyFellBetween) {
  Tap tap(64);
  Consumer consumer(tap, ByHand());
  LogSink sink;
  consumer.Attach(&sink);
  tap.BeginSegment();
  Pass(tap, 20e-6);
  Pass(tap, 20e-6);
  consumer.Post(EventKind::kBaseAddressChange, "base 0x320 -> 0x300");
  // The loop is paused for the base change and resumes in a new segment; its clock goes on.
  tap.BeginSegment();
  Pass(tap, 30e-6);
  consumer.Post(EventKind::kStartUpdate);
  consumer.Post(EventKind::kStopResetOut);
  PollAll(consumer);
  EXPECT_EQ(sink.Log(),
            (std::vector<std::string>{"R1@20", "R1@40", "E:base_address_change@40", "R2@70",
                                      "E:start_update@70", "E:stop_reset_out@70"}));
  EXPECT_EQ(sink.Details()[0], "base 0x320 -> 0x300");
}

TEST(ConsumerTest, AnEventPostedBeforeAnyPassComesFirstAndADetachedSinkHearsNothingMore) {
  Tap tap(64);
  Consumer consumer(tap, ByHand());
  LogSink kept, dropped;
  consumer.Attach(&kept);
  consumer.Attach(&dropped);
  consumer.Attach(&kept);  // twice: still one delivery
  consumer.Post(EventKind::kRecordingStarted);
  tap.BeginSegment();
  Pass(tap, 20e-6);
  PollAll(consumer);
  consumer.Detach(&dropped);
  Pass(tap, 20e-6);
  PollAll(consumer);
  EXPECT_EQ(kept.Log(), (std::vector<std::string>{"E:recording_started@0", "R1@20", "R1@40"}));
  EXPECT_EQ(dropped.Log(), (std::vector<std::string>{"E:recording_started@0", "R1@20"}));
}

TEST(ConsumerTest, FlagCountsPerCellRestartWhereStartUpdateFallsInTheStream) {
  Tap tap(64);
  Consumer consumer(tap, ByHand());
  tap.BeginSegment();
  Pass(tap, 20e-6, 0.0, kAdcFullScale);
  Pass(tap, 20e-6, 0.0, kDacSaturated);
  consumer.Post(EventKind::kStartUpdate);  // the two passes above belong to the old run
  tap.BeginSegment();
  Pass(tap, 20e-6, 0.0, kAdcFullScale | kDacSaturated);
  Pass(tap, 20e-6, 0.0, kAdcFullScale | kCommandNotANumber);
  Pass(tap, 20e-6);
  PollAll(consumer);
  const Status s = consumer.GetStatus();
  EXPECT_EQ(s.flag_counts[0], (std::array<std::uint64_t, 3>{2, 1, 1}));
  EXPECT_EQ(s.flag_counts[1], (std::array<std::uint64_t, 3>{0, 0, 0}));
  EXPECT_EQ(s.records, 5U);
  EXPECT_TRUE(s.has_record);
  EXPECT_EQ(s.latest.segment, 2U);
  EXPECT_DOUBLE_EQ(s.latest.loop_time, 100e-6);
}

TEST(ConsumerTest, AFullRingDropsAndCountsAndTheSinksHearOfTheGap) {
  Tap tap(8);
  for (int k = 0; k < 20; ++k) Pass(tap, 20e-6);  // nobody reads: the loop goes on regardless
  EXPECT_EQ(tap.PushedCount(), 8U);
  EXPECT_EQ(tap.Dropped(), 12U);
  Consumer consumer(tap, ByHand());
  LogSink sink;
  consumer.Attach(&sink);
  PollAll(consumer);
  const std::vector<std::string> log = sink.Log();
  ASSERT_EQ(log.size(), 9U);
  EXPECT_EQ(log[7], "R0@160");
  EXPECT_EQ(log[8], "E:drops@160");
  EXPECT_EQ(sink.Details()[0], "12 records dropped, 12 in all");
  EXPECT_EQ(consumer.GetStatus().dropped, 12U);
  // The ring has room again; the clock kept counting the dropped passes' steps.
  Pass(tap, 20e-6);
  PollAll(consumer);
  EXPECT_EQ(sink.Log().back(), "R0@420");
}

// A synthetic second of steps, in a scrambled order: 980 of 20 us, 9 of 30 us, 10 of 100 us and
// one of 5 ms. p99 is the 990th step in order: 100 us (30 us would be one rank early).
TEST(PaceMeterTest, PercentilesRateAndMaximumOfAWindowClosedByTheNextSegment) {
  std::vector<double> steps(980, 20e-6);
  steps.insert(steps.end(), 9, 30e-6);
  steps.insert(steps.end(), 10, 100e-6);
  steps.push_back(5e-3);
  for (std::size_t k = 0; k < steps.size(); ++k)
    std::swap(steps[k], steps[(k * 7919) % steps.size()]);
  PaceMeter meter;
  double t = 3.0;  // a clock that has run before
  for (double dt : steps) meter.Add(t += dt, dt, 4);
  EXPECT_EQ(meter.Latest().sequence, 0U);  // still open
  meter.Add(t += 20e-6, 20e-6, 5);
  const Pace& p = meter.Latest();
  EXPECT_EQ(p.sequence, 1U);
  EXPECT_EQ(p.segment, 4U);
  EXPECT_EQ(p.passes, 1000U);
  EXPECT_NEAR(p.seconds, 25870e-6, 1e-12);
  EXPECT_NEAR(p.passes_per_s, 1000 / 25870e-6, 1e-6);
  EXPECT_DOUBLE_EQ(p.median_step_s, 20e-6);
  EXPECT_DOUBLE_EQ(p.p99_step_s, 100e-6);
  EXPECT_DOUBLE_EQ(p.max_step_s, 5e-3);
}

TEST(PaceMeterTest, ClosesAWindowEverySecondOfLoopTime) {
  PaceMeter meter;
  double t = 0.0;
  for (int k = 0; k < 2 * 50'000 + 10; ++k) meter.Add(t += 20e-6, 20e-6, 1);
  const Pace& p = meter.Latest();
  EXPECT_EQ(p.sequence, 2U);
  EXPECT_NEAR(static_cast<double>(p.passes), 50'000, 1);
  EXPECT_NEAR(p.passes_per_s, 50'000, 1e-6);
  EXPECT_DOUBLE_EQ(p.median_step_s, 20e-6);
  EXPECT_NEAR(p.end_loop_time, 2.0, 40e-6);
}

TEST(MinMaxHistoryTest, ASinglePassSpikeSurvivesIntoItsColumnAtEverySpan) {
  MinMaxHistory history(20.0, 0.001);
  PassRecord r;
  r.cells = 2;
  for (int k = 1; k <= 2000; ++k) {  // 2 s of 1 ms passes; a spike at 1.5005 s
    r.loop_time = k * 1e-3;
    r.v = {k == 1500 ? 0.03 : -0.06, -0.07, 0, 0};
    r.i = {k * 1e-12, 0, 0, 0};
    history.Add(r);
  }
  std::vector<Envelope> out;
  history.Columns(1.0, 10, out);  // 1.001 ... 2.000 s, 0.1 s per column
  ASSERT_EQ(out.size(), 40U);
  EXPECT_FLOAT_EQ(out[4].v_max_mV, 30.0F);
  EXPECT_FLOAT_EQ(out[3].v_max_mV, -60.0F);
  EXPECT_FLOAT_EQ(out[4].v_min_mV, -60.0F);
  EXPECT_FLOAT_EQ(out[10 + 4].v_max_mV, -70.0F);  // cell 1
  EXPECT_NEAR(out[9].i_max_nA, 2.0, 1e-6);
  EXPECT_NEAR(out[0].i_min_nA, 1.001, 1e-6);
  EXPECT_FALSE(out[2 * 10].valid);  // cell 2 is not in use

  history.Columns(5.0, 5, out);  // the first 3 s of the span saw no pass
  EXPECT_FALSE(out[0].valid);
  EXPECT_FALSE(out[2].valid);
  EXPECT_TRUE(out[3].valid);
  EXPECT_FLOAT_EQ(out[4].v_max_mV, 30.0F);
}

// The loop's side and the consumer's thread at full speed, with events posted from a third
// thread and a sink attached and detached while it runs: every record arrives once, in order,
// and every event after the records that preceded it.
TEST(ConsumerThreadTest, EveryRecordOnceAndInOrderWhileEventsAndSinksComeAndGo) {
  Tap tap(1024);
  Consumer consumer(tap);
  class Checker final : public RowSink {
   public:
    void Rows(std::span<const PassRecord> records) override {
      for (const PassRecord& r : records) {
        if (r.loop_time <= last_) ++out_of_order;
        last_ = r.loop_time;
        ++rows;
      }
    }
    void Event(const LoopEvent& e) override {
      if (e.loop_time > last_) ++out_of_order;
      if (e.kind == EventKind::kRecordingStarted) ++events;
    }
    std::size_t rows = 0, events = 0, out_of_order = 0;

   private:
    double last_ = 0.0;  // an event before the first record carries loop time 0
  } checker;
  LogSink occasional;
  consumer.Attach(&checker);
  constexpr int kPasses = 200'000;
  std::atomic<bool> done{false};
  tap.BeginSegment();
  std::thread loop([&] {
    for (int k = 0; k < kPasses; ++k) Pass(tap, 20e-6);
    done = true;
  });
  int posted = 0;
  while (!done) {
    consumer.Post(EventKind::kRecordingStarted);
    consumer.Attach(&occasional);
    (void)consumer.GetStatus();
    std::vector<Envelope> columns;
    consumer.History(5.0, 300, columns);
    consumer.Detach(&occasional);
    ++posted;
    std::this_thread::yield();
  }
  loop.join();
  consumer.Stop();
  const std::uint64_t dropped = tap.Dropped();
  EXPECT_EQ(checker.rows + dropped, static_cast<std::size_t>(kPasses));
  EXPECT_EQ(checker.events, static_cast<std::size_t>(posted));
  EXPECT_EQ(checker.out_of_order, 0U);
  EXPECT_EQ(consumer.GetStatus().records, checker.rows);
}

}  // namespace
}  // namespace vireo::telemetry
