// The rig's cells and what it publishes: integration in lock-step with the clock, the scope
// feed, cells alive on their own, commands that move a cell, the catch-up bound, and the
// loop statistics derived from the time read-backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/board/board.h"
#include "rig/rig.h"
#include "tests/rig/rig_fixture.h"

namespace vireo::rig {
namespace {

using testing::RigOnBus;

std::vector<ScopeSample> DrainAll(Rig& rig) {
  std::vector<ScopeSample> out;
  std::array<ScopeSample, 256> buffer{};
  for (;;) {
    const std::size_t n = rig.DrainScope(buffer.data(), buffer.size());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < buffer.size()) return out;
  }
}

TEST(RigCellsTest, CellsStepInLockStepWithTheClockAndFeedTheScope) {
  RigOnBus bus;
  bus.SetUpBoard();  // moved the clock a little while polling the timer
  bus.rig.Advance();
  DrainAll(bus.rig);
  const double t0 = bus.rig.CellTimeSeconds();
  // Irregular advances, some shorter than a step; whole steps only are taken.
  const std::int64_t advances[] = {7'000, 13'000, 33'000, 1'000'000, 19'999, 1, 250'000};
  std::int64_t total = bus.clock.Peek();
  for (int round = 0; round < 40; ++round) {
    for (std::int64_t a : advances) {
      bus.clock.Advance(a);
      total += a;
      bus.rig.Advance();
      ASSERT_NEAR(bus.rig.CellTimeSeconds(), static_cast<double>(total / 20'000 * 20'000) * 1e-9,
                  1e-12);
    }
  }
  const std::vector<ScopeSample> samples = DrainAll(bus.rig);
  ASSERT_FALSE(samples.empty());
  // One sample per 5 steps (100 us), at exact multiples of 100 us, none missing.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double expected = std::ceil((t0 + 1e-12) / 1e-4) * 1e-4 + static_cast<double>(i) * 1e-4;
    ASSERT_NEAR(samples[i].t_s, expected, 1e-9) << i;
  }
  EXPECT_NEAR(samples.back().t_s, bus.rig.CellTimeSeconds(), 1e-4);
  // An ADC conversion catches the cells up by itself.
  bus.clock.Advance(1'000'000);
  std::array<std::int16_t, 4> raw{};
  std::array<double, 4> v{};
  const std::array<double, 4> gain{10, 10, 10, 10};
  const std::array<double, 4> vpc{VoltsPerCount(8), VoltsPerCount(8), VoltsPerCount(8),
                                  VoltsPerCount(8)};
  ScanInputs(4, raw.data(), v.data(), gain.data(), vpc.data());
  EXPECT_NEAR(bus.rig.CellTimeSeconds(),
              static_cast<double>((total + 1'000'000) / 20'000 * 20'000) * 1e-9, 1e-12);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(v[static_cast<std::size_t>(c)], bus.rig.Potential_mV(c) * 1e-3,
                VoltsPerCount(8) / 10);
  }
  EXPECT_EQ(bus.rig.ScopeDropped(), 0U);
}

TEST(RigCellsTest, DefaultCellsFireOnTheirOwnEachFasterThanTheLast) {
  RigOnBus bus;
  std::array<int, 4> spikes{};
  std::array<bool, 4> above{};
  for (int ms = 0; ms < 3000; ++ms) {
    bus.Run(1'000'000);
    for (const ScopeSample& s : DrainAll(bus.rig)) {
      for (std::size_t c = 0; c < 4; ++c) {
        const bool a = s.v_mV[c] > 0.0F;
        if (a && !above[c] && s.t_s >= 1.0) ++spikes[c];  // sustained firing: last 2 s
        above[c] = a;
      }
    }
  }
  EXPECT_GT(spikes[0], 4);
  for (std::size_t c = 1; c < 4; ++c) EXPECT_GT(spikes[c], spikes[c - 1]) << c;
  EXPECT_EQ(bus.rig.ScopeDropped(), 0U);
}

TEST(RigCellsTest, DacCommandMovesAPassiveCellToOhmsLaw) {
  RigOptions options;
  RigOnBus bus(options);
  bus.SetUpBoard();
  for (int c : {1, 3}) {
    bus.rig.SetSpiking(c, false);
    bus.rig.SetBias_nA(c, 0.0);
  }
  // Finer command resolution: 1 V/nA at the program and 1000 mV/nA at the amplifier.
  bus.rig.SetCommandSensitivity(1, 1000.0);
  WriteOutput(kFourCellRoutes[1].dac_select,
              CommandWord(OutputCount(0.2e-9, 1.0), kFourCellRoutes[1].demux_bits));
  const double injected_nA = bus.rig.Command_nA(1);
  EXPECT_NEAR(injected_nA, 0.2, 0.005);
  bus.Run(600'000'000);  // over 12 time constants of 48.8 ms
  const double g_leak_nS = 10.25;
  EXPECT_NEAR(bus.rig.Potential_mV(1), -70.3 + injected_nA / g_leak_nS * 1000.0, 0.01);
  EXPECT_NEAR(bus.rig.Potential_mV(3), -70.3, 0.01);
  const std::vector<ScopeSample> samples = DrainAll(bus.rig);
  ASSERT_FALSE(samples.empty());
  EXPECT_FLOAT_EQ(samples.back().command_nA[1], static_cast<float>(injected_nA));
  EXPECT_EQ(samples.back().command_nA[3], 0.0F);
}

TEST(RigCellsTest, ALongAbsenceIsSkippedNotIntegratedAtTheNextAccess) {
  RigOnBus bus;
  bus.clock.Advance(1'000'010'000);
  bus.rig.Advance();
  EXPECT_EQ(bus.rig.SkippedNs(), 800'000'000);
  EXPECT_NEAR(bus.rig.CellTimeSeconds(), 1.0, 1e-12);
}

// A bare loop: one time read-back per pass, the clock moved by each step in turn.
LoopStats RunPasses(RigOnBus& bus, const std::vector<std::int64_t>& pattern_ns, int passes) {
  ElapsedSeconds();
  for (int i = 0; i < passes; ++i) {
    bus.clock.Advance(pattern_ns[static_cast<std::size_t>(i) % pattern_ns.size()]);
    ElapsedSeconds();
  }
  return bus.rig.LatestLoopStats();
}

TEST(RigCellsTest, LoopStatsFollowTheStepsTheLoopMeasures) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> pattern_ns;
    double median_s, p99_s, max_s;
  };
  std::vector<std::int64_t> three_percent_slow(100, 10'000);
  std::fill(three_percent_slow.begin() + 97, three_percent_slow.end(), 200'000);
  const Case cases[] = {
      {"steady 20 us", {20'000}, 20e-6, 20e-6, 20e-6},
      {"3 % slow passes", three_percent_slow, 10e-6, 200e-6, 200e-6},
      {"beyond the histogram", {10'000, 10'000, 2'000'000}, 10e-6, 2e-3, 2e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOptions options;
    options.stats_window_ns = 100'000'000;
    RigOnBus bus(options);
    bus.SetUpBoard();
    const LoopStats s = RunPasses(bus, c.pattern_ns, 20'000);
    ASSERT_GE(s.sequence, 1U);
    EXPECT_DOUBLE_EQ(s.median_step_s, c.median_s);
    EXPECT_DOUBLE_EQ(s.p99_step_s, c.p99_s);
    EXPECT_DOUBLE_EQ(s.max_step_s, c.max_s);
    EXPECT_GE(s.window_s, 0.1);
    double mean_ns = 0;
    for (std::int64_t p : c.pattern_ns) mean_ns += static_cast<double>(p);
    mean_ns /= static_cast<double>(c.pattern_ns.size());
    EXPECT_NEAR(s.pass_rate_hz, 1e9 / mean_ns, 0.03 * 1e9 / mean_ns);
    EXPECT_EQ(bus.rig.Oddities(), 0U);
  }
}

TEST(RigCellsTest, LoopStatsLeaveOutGapsAndTimerReprogramming) {
  RigOptions options;
  options.stats_window_ns = 1'000'000'000;  // closed only by the gaps below
  RigOnBus bus(options);
  bus.SetUpBoard();
  EXPECT_EQ(RunPasses(bus, {20'000}, 100).sequence, 0U);
  bus.clock.Advance(20'000'000);  // loop stopped for longer than a counter period
  const LoopStats s = RunPasses(bus, {30'000}, 50);
  EXPECT_EQ(s.sequence, 1U);
  EXPECT_EQ(s.passes, 100U);
  EXPECT_DOUBLE_EQ(s.max_step_s, 20e-6);
  EXPECT_NEAR(s.pass_rate_hz, 50'000, 1);
  // Start/Update re-programs the timer between two loops: no pass spans it.
  bus.clock.Advance(1'000'000);
  bus.SetUpBoard();
  const LoopStats after = RunPasses(bus, {30'000}, 10);
  EXPECT_EQ(after.sequence, 2U);
  EXPECT_EQ(after.passes, 50U);
  EXPECT_DOUBLE_EQ(after.max_step_s, 30e-6);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

}  // namespace
}  // namespace vireo::rig
