// The rig across threads, as the programs use it: a loop thread on the bus while the window
// thread drains the scope, changes settings and reads the loop statistics, then takes the bus
// back after the join. Meant for ThreadSanitizer as much as for the assertions.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/board/board.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/rig.h"

namespace vireo::rig {
namespace {

TEST(RigThreadsTest, LoopThreadDrivesTheBusWhileTheWindowThreadWatchesAndTunes) {
  SteadyClock clock;
  RigOptions options;
  options.stats_window_ns = 5'000'000;
  Rig rig(clock, options);
  io::SetPortBus(&rig);
  SetBaseAddress(0x320);

  // Set-up on this (the window) thread.
  ASSERT_EQ(DetectAndReset(OutputWiring::kFourCellDemux), 3);
  ProgramTimer();  // its answer is another test's business; counter 0 runs either way
  const std::array<std::int16_t, 4> channels{0, 1, 2, 3};
  const std::array<std::uint16_t, 4> codes{GainCode(8), GainCode(8), GainCode(8), GainCode(8)};
  LoadChannelList(4, channels.data(), codes.data());
  rig.Advance();

  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread loop([&] {
    std::array<std::int16_t, 4> raw{};
    std::array<double, 4> v{};
    const std::array<double, 4> gain{10, 10, 10, 10};
    const std::array<double, 4> vpc{VoltsPerCount(8), VoltsPerCount(8), VoltsPerCount(8),
                                    VoltsPerCount(8)};
    double t_prev = ElapsedSeconds();
    while (!stop.load(std::memory_order_relaxed)) {
      ScanInputs(4, raw.data(), v.data(), gain.data(), vpc.data());
      const double t = ElapsedSeconds();
      t_prev = t;
      for (int c = 0; c < 4; ++c) {
        const OutputRoute r = kFourCellRoutes[c];
        // A small inward current proportional to depolarisation: keeps the loop busy.
        WriteOutput(r.dac_select,
                    CommandWord(OutputCount(-(v[static_cast<std::size_t>(c)] + 0.07) * 1e-9, 0.1),
                                r.demux_bits));
      }
      passes.fetch_add(1, std::memory_order_relaxed);
    }
    (void)t_prev;
  });

  std::vector<ScopeSample> samples;
  std::array<ScopeSample, 512> buffer{};
  LoopStats stats;
  // Watch and tune for at least 300 ms and until the loop has made a fair number of passes
  // and the rig has published its statistics; a loaded machine (or a sanitizer build) may
  // starve the loop thread for a while, so the wait is bounded generously, not tightly.
  const auto start = std::chrono::steady_clock::now();
  const auto min_end = start + std::chrono::milliseconds(300);
  const auto give_up = start + std::chrono::seconds(30);
  int turn = 0;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= give_up) break;
    if (now >= min_end && passes.load(std::memory_order_relaxed) > 200 && stats.sequence >= 1) {
      break;
    }
    const std::size_t n = rig.DrainScope(buffer.data(), buffer.size());
    samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    const int c = turn++ % 4;
    rig.SetBias_nA(c, 0.3 + 0.1 * (turn % 5));
    rig.SetAmpGain(c, turn % 2 ? 10.0 : 20.0);
    rig.SetCommandSensitivity(c, turn % 3 ? 100.0 : 200.0);
    rig.SetSpiking(c, turn % 7 != 0);
    if (turn % 11 == 0) {
      rig.HoldPotential(c, -60.0);
    } else {
      rig.ReleasePotential(c);
    }
    stats = rig.LatestLoopStats();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  loop.join();

  // The window thread drives the bus again: the cells live on through Advance().
  const double t_loop_end = rig.CellTimeSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rig.Advance();
  EXPECT_GT(rig.CellTimeSeconds(), t_loop_end);
  for (std::size_t n; (n = rig.DrainScope(buffer.data(), buffer.size())) > 0;) {
    samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  io::SetPortBus(nullptr);

  EXPECT_GT(passes.load(), 100);
  EXPECT_GE(stats.sequence, 1U);
  EXPECT_GT(stats.passes, 0U);
  ASSERT_GT(samples.size(), 100U);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].t_s, samples[i - 1].t_s) << i;
  }
  EXPECT_EQ(rig.Oddities(), 0U);
}

}  // namespace
}  // namespace vireo::rig
