// What the simulated rig costs on the real clock: one cell step; one pass worth of the board
// layer's port traffic (4 conversions, the time read-back, 4 DAC words) with the cells kept in
// lock-step behind it; and the four-cell clamp loop against the rig with every element on,
// run for 10 s as a scope window would watch it, reporting passes per second and the
// median, p99 and maximum of the step the loop measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/board/board.h"
#include "core/models/clamp_state.h"
#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/neuron.h"
#include "rig/rig.h"
#include "testing/panel_defaults.h"

namespace vireo::rig {
namespace {

void BM_NeuronStep(benchmark::State& state) {
  Neuron cell;
  for (auto _ : state) {
    cell.Step(0.02, 0.6, true);
    benchmark::DoNotOptimize(cell);
  }
}
BENCHMARK(BM_NeuronStep);

// The board at 0x320 on the rig as the window's start-up leaves it: probed and reset, the
// time base running, the channel list of `s` loaded.
void StartBoardOnRig(Rig& rig, const FourCellState& s) {
  io::SetPortBus(&rig);
  SetBaseAddress(0x320);
  DetectAndReset(OutputWiring::kFourCellDemux);
  ProgramTimer();
  LoadChannelList(s.scan_length, s.scan_channels.data(), s.scan_gain_codes.data());
}

void BM_BoardPassOnRig(benchmark::State& state) {
  static FourCellState s;
  vireo::testing::SetUpLikeTheWindow(s);
  SteadyClock clock;
  Rig rig(clock);
  StartBoardOnRig(rig, s);
  for (auto _ : state) {
    ScanInputs(s.scan_length, s.raw_counts.data(), s.cell_voltage.data(), s.amp_gain.data(),
               s.adc_volts_per_count.data());
    benchmark::DoNotOptimize(ElapsedSeconds());
    for (std::size_t c = 0; c < 4; ++c) {
      WriteOutput(kFourCellRoutes[c].dac_select,
                  CommandWord(s.cell_voltage[c] * 100.0, kFourCellRoutes[c].demux_bits));
    }
  }
  io::SetPortBus(nullptr);
  state.counters["passes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["oddities"] = static_cast<double>(rig.Oddities());
}
BENCHMARK(BM_BoardPassOnRig)->UseRealTime();

// Every one of the 26 elements on, with the panel's default kinetics; conductances of a few
// nS so the virtual cells keep firing instead of being clamped flat, and the optional
// inactivation gates and rectification switched on in half of them so every branch of the
// models runs.
void SetUpEveryElementOn(FourCellState& s) {
  vireo::testing::SetUpLikeTheWindow(s);
  std::size_t k = 0;
  for (int pre = 0; pre < 4; ++pre) {
    for (int post = 0; post < 4; ++post) {
      if (pre == post) continue;
      ChemicalSynapse& c = s.chem_synapses[k];
      c = vireo::testing::PanelSynapse(pre, post);
      c.Set_G_syn(2e-9);
      c.Set_a_h(k % 2 == 0 ? 0.0 : 1.0);
      ++k;
    }
  }
  k = 0;
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      ElectricalSynapse& e = s.elec_synapses[k];
      e = vireo::testing::PanelGapJunction(a, b);
      e.Set_G_e(1e-9);
      if (k % 2 == 1) e.SetRectifying();
      ++k;
    }
  }
  for (std::size_t i = 0; i < 8; ++i) {
    HHCurrent& hh = s.hh_currents[i];
    hh = vireo::testing::PanelHH(static_cast<int>(i % 4));
    hh.Set_G_max(2e-9);
    hh.Set_q(i < 4 ? 0 : 1);
  }
}

void BM_FourCellClampLoopOnRig(benchmark::State& state) {
  static FourCellState s;
  SetUpEveryElementOn(s);
  SteadyClock clock;
  Rig rig(clock);
  StartBoardOnRig(rig, s);

  // The scope window's side: drain the feed 60 times a second.
  std::atomic<bool> stop{false};
  std::thread scope([&] {
    std::vector<ScopeSample> buffer(4096);
    while (!stop.load(std::memory_order_relaxed)) {
      while (rig.DrainScope(buffer.data(), buffer.size()) == buffer.size()) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  });

  // Measured steps in counts of 0.25 us; a step is always shorter than the counter period.
  std::vector<std::uint64_t> histogram(65536, 0);
  std::uint64_t passes = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(10);
    double t_prev = ElapsedSeconds();
    for (;;) {
      for (int i = 0; i < 256; ++i) {  // look at the wall clock now and then, not every pass
        const double before = t_prev;
        four_cell::ClampPass(s, t_prev);
        double dt = t_prev - before;
        if (dt < 0.0) dt += kCounterPeriod;
        ++histogram[static_cast<std::size_t>(std::lround(dt / kSecondsPerCount))];
      }
      passes += 256;
      if (std::chrono::steady_clock::now() >= end) break;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  stop.store(true);
  scope.join();
  io::SetPortBus(nullptr);

  const auto step_at_rank = [&](double q) {
    const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(passes)));
    std::uint64_t seen = 0;
    for (std::size_t n = 0; n < histogram.size(); ++n) {
      seen += histogram[n];
      if (seen >= rank) return static_cast<double>(n) * kSecondsPerCount;
    }
    return 0.0;
  };
  std::size_t max_counts = histogram.size() - 1;
  while (max_counts > 0 && histogram[max_counts] == 0) --max_counts;
  const LoopStats rig_stats = rig.LatestLoopStats();
  state.counters["passes/s"] = static_cast<double>(passes) / seconds;
  state.counters["dt_median_us"] = step_at_rank(0.5) * 1e6;
  state.counters["dt_p99_us"] = step_at_rank(0.99) * 1e6;
  state.counters["dt_max_us"] = static_cast<double>(max_counts) * kSecondsPerCount * 1e6;
  state.counters["rig_1s_passes/s"] = rig_stats.pass_rate_hz;
  state.counters["rig_1s_median_us"] = rig_stats.median_step_s * 1e6;
  state.counters["rig_1s_p99_us"] = rig_stats.p99_step_s * 1e6;
  state.counters["oddities"] = static_cast<double>(rig.Oddities());
  state.counters["scope_dropped"] = static_cast<double>(rig.ScopeDropped());
}
BENCHMARK(BM_FourCellClampLoopOnRig)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vireo::rig

BENCHMARK_MAIN();
