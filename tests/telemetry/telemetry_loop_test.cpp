// The tap and the consumer with a real clamp loop on the simulated rig: the loop thread
// pushes, the consumer's thread drains, the window thread starts, pauses, resumes and stops
// the loop and posts events. Every record arrives once, the loop clock runs on across loop
// starts, and each event sits between the records it fell between. Meant for
// ThreadSanitizer as much as for the assertions.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/board/board.h"
#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/rig.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"
#include "testing/panel_defaults.h"

namespace vireo::telemetry {
namespace {

// Keeps every record and event, in arrival order.
class Keeper final : public RowSink {
 public:
  struct Item {
    bool is_event;
    PassRecord record;
    EventKind kind;
    double loop_time;
  };
  void Rows(std::span<const PassRecord> records) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const PassRecord& r : records) items_.push_back({false, r, {}, r.loop_time});
  }
  void Event(const LoopEvent& e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back({true, {}, e.kind, e.loop_time});
  }
  std::vector<Item> Items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  std::size_t Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const Item& i : items_) n += !i.is_event;
    return n;
  }
  // Records of loop start `segment` (or a later one) have arrived.
  bool Reached(std::uint32_t segment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Item& i : items_) {
      if (!i.is_event && i.record.segment >= segment) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Item> items_;
};

void WaitForRecords(const Keeper& keeper, std::size_t at_least, std::uint32_t of_segment) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((keeper.Records() < at_least || !keeper.Reached(of_segment)) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(TelemetryLoopTest, ARunningClampLoopThroughTheTapToTheConsumerAcrossLoopStarts) {
  rig::SteadyClock clock;
  rig::Rig rig(clock, rig::RigOptions{});
  io::SetPortBus(&rig);
  SetBaseAddress(0x320);
  ASSERT_EQ(DetectAndReset(OutputWiring::kFourCellDemux), kBoardIdentity);
  ProgramTimer();
  FourCellState& s = four_cell::state;
  testing::SetUpLikeTheWindow(s);
  LoadChannelList(s.scan_length, s.scan_channels.data(), s.scan_gain_codes.data());
  rig.Advance();

  Tap tap;
  Consumer consumer(tap);
  Keeper keeper;
  consumer.Attach(&keeper);
  {
    four_cell::LoopControl loops(s);
    loops.SetTelemetry(&tap, &consumer);
    consumer.Post(EventKind::kStartUpdate);
    loops.StartClampLoop();
    WaitForRecords(keeper, 500, 1);
    loops.Pause();  // as around a base-address change
    consumer.Post(EventKind::kBaseAddressChange, "base 0x320 -> 0x320");
    loops.Resume();
    const std::size_t before = keeper.Records();
    WaitForRecords(keeper, before + 500, 2);
    (void)consumer.GetStatus();
    loops.StopLoops();
    consumer.Post(EventKind::kStopResetOut);
  }
  consumer.Stop();
  io::SetPortBus(nullptr);

  // A starved consumer lets the ring fill: the passes it could not take are counted, and the
  // clock of the next record shows the gap. Without drops, each record is the pass after the
  // one before.
  const bool drops = tap.Dropped() > 0;
  const auto ExpectNextPass = [](const PassRecord& r, double last_time, bool gaps) {
    if (gaps) {
      EXPECT_GE(r.loop_time, last_time + r.dt - 1e-12);
    } else {
      EXPECT_DOUBLE_EQ(r.loop_time, last_time + r.dt);
    }
  };
  const std::vector<Keeper::Item> items = keeper.Items();
  std::vector<std::string> events;
  std::uint32_t segment = 0;
  double last_time = 0.0;
  const PassRecord* last = nullptr;
  std::size_t records = 0;
  for (const Keeper::Item& item : items) {
    if (item.is_event) {
      if (item.kind == EventKind::kDrops) continue;  // a loaded machine may drop; counted below
      events.push_back(EventName(item.kind));
      EXPECT_EQ(item.loop_time, last == nullptr ? 0.0 : last->loop_time) << events.back();
      continue;
    }
    const PassRecord& r = item.record;
    ++records;
    EXPECT_EQ(r.cells, 4);
    EXPECT_GT(r.dt, 0.0);
    if (r.segment != segment) {
      // A loop start: the segment rises by one and the clock goes on from where it stopped.
      EXPECT_EQ(r.segment, segment + 1);
      segment = r.segment;
      ExpectNextPass(r, last_time, drops);
    } else if (last != nullptr) {
      ExpectNextPass(r, last_time, drops);
    }
    last_time = r.loop_time;
    last = &item.record;
  }
  EXPECT_EQ(records, tap.PushedCount());
  EXPECT_EQ(segment, 2U);
  EXPECT_EQ(events, (std::vector<std::string>{"start_update", "loop_paused", "base_address_change",
                                              "loop_resumed", "stop_reset_out"}));
}

}  // namespace
}  // namespace vireo::telemetry
