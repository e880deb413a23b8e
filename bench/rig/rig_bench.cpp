// What the simulated rig costs on the real clock: one cell step, and one pass worth of the
// board layer's port traffic (4 conversions, the time read-back, 4 DAC words) with the cells
// kept in lock-step behind it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "core/board/board.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/neuron.h"
#include "rig/rig.h"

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

void BM_BoardPassOnRig(benchmark::State& state) {
  SteadyClock clock;
  Rig rig(clock);
  io::SetPortBus(&rig);
  SetBaseAddress(0x320);
  DetectAndReset(OutputWiring::kFourCellDemux);
  ProgramTimer();
  const std::array<std::int16_t, 4> channels{0, 1, 2, 3};
  const std::array<std::uint16_t, 4> codes{GainCode(8), GainCode(8), GainCode(8), GainCode(8)};
  LoadChannelList(4, channels.data(), codes.data());
  std::array<std::int16_t, 4> raw{};
  std::array<double, 4> v{};
  const std::array<double, 4> gain{10, 10, 10, 10};
  const std::array<double, 4> vpc{VoltsPerCount(8), VoltsPerCount(8), VoltsPerCount(8),
                                  VoltsPerCount(8)};
  for (auto _ : state) {
    ScanInputs(4, raw.data(), v.data(), gain.data(), vpc.data());
    benchmark::DoNotOptimize(ElapsedSeconds());
    for (int c = 0; c < 4; ++c) {
      WriteOutput(kFourCellRoutes[c].dac_select, CommandWord(v[static_cast<std::size_t>(c)] * 100.0,
                                                             kFourCellRoutes[c].demux_bits));
    }
  }
  io::SetPortBus(nullptr);
  state.counters["passes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["oddities"] = static_cast<double>(rig.Oddities());
}
BENCHMARK(BM_BoardPassOnRig)->UseRealTime();

}  // namespace
}  // namespace vireo::rig

BENCHMARK_MAIN();
