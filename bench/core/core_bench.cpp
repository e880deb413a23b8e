// What one model step and one port access cost: ns per Current() call of each model kind
// with every option that adds work switched on (HH with q = 1 inactivation, synapse with
// a_h != 0, rectifying junction), and ns per access through the port seam to a bus that does
// nothing, i.e. the seam's own price on top of the port instruction.
#include <benchmark/benchmark.h>

#include "core/board/board.h"
#include "core/models/chemical_synapse.h"
#include "core/models/electrical_synapse.h"
#include "core/models/hh_current.h"
#include "platform/ioport/ioport.h"
#include "testing/panel_defaults.h"

namespace vireo {
namespace {

// Potentials that move a little every pass, as recorded ones do, so no call sees the same
// arguments twice in a row.
VoltageTable Potentials(int pass) {
  VoltageTable v{};
  const double wobble = 1e-4 * (pass & 63);
  v[0] = -0.035 + wobble;
  v[1] = -0.06 - wobble;
  return v;
}

constexpr double kStep = 2e-5;  // s, a typical pass

void BM_HHCurrent(benchmark::State& state) {
  HHCurrent hh = testing::PanelHH(0);
  hh.Set_p(3);
  hh.Set_q(1);
  int pass = 0;
  for (auto _ : state) {
    const VoltageTable v = Potentials(pass++);
    benchmark::DoNotOptimize(hh.Current(kStep, v));
  }
}
BENCHMARK(BM_HHCurrent);

void BM_ChemicalSynapse(benchmark::State& state) {
  ChemicalSynapse c = testing::PanelSynapse(0, 1);
  c.Set_a_h(1.0);
  int pass = 0;
  for (auto _ : state) {
    const VoltageTable v = Potentials(pass++);
    benchmark::DoNotOptimize(c.Current(kStep, v));
  }
}
BENCHMARK(BM_ChemicalSynapse);

void BM_ElectricalSynapse(benchmark::State& state) {
  ElectricalSynapse e{};
  e.Reset();
  e.SetPositiveCell(0);
  e.SetNegativeCell(1);
  e.Set_G_e(5e-8);
  e.SetRectifying();
  e.Enable();
  int pass = 0;
  for (auto _ : state) {
    const VoltageTable v = Potentials(pass++);
    benchmark::DoNotOptimize(e.Current(v));
  }
}
BENCHMARK(BM_ElectricalSynapse);

// A bus that does nothing but is not known to the compiler: each call goes through the seam.
class NullBus final : public io::PortBus {
 public:
  std::uint8_t In8(std::uint16_t port) override { return static_cast<std::uint8_t>(port); }
  std::uint16_t In16(std::uint16_t port) override { return port; }
  void Out8(std::uint16_t, std::uint8_t) override {}
  void Out16(std::uint16_t, std::uint16_t) override {}
};

void BM_PortReadWord(benchmark::State& state) {
  NullBus bus;
  io::SetPortBus(&bus);
  std::uint16_t port = 0x320;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadWord(port));
    benchmark::ClobberMemory();
  }
  io::SetPortBus(nullptr);
}
BENCHMARK(BM_PortReadWord);

void BM_PortWriteWord(benchmark::State& state) {
  NullBus bus;
  io::SetPortBus(&bus);
  std::uint16_t value = 0;
  for (auto _ : state) {
    WriteWord(0x320, value++);
    benchmark::ClobberMemory();
  }
  io::SetPortBus(nullptr);
}
BENCHMARK(BM_PortWriteWord);

// The board's per-pass port work for four cells (19 accesses), for scale.
void BM_FourCellPortTraffic(benchmark::State& state) {
  NullBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(0x320);
  std::int16_t raw[kScanPositions] = {};
  VoltageTable voltage{};
  const double amp_gain[4] = {10, 10, 10, 10};
  double per_count[kScanPositions];
  for (double& p : per_count) p = VoltsPerCount(8);
  for (auto _ : state) {
    ScanInputs(4, raw, voltage.data(), amp_gain, per_count);
    benchmark::DoNotOptimize(ElapsedSeconds());
    for (const OutputRoute& route : kFourCellRoutes) {
      WriteOutput(route.dac_select, CommandWord(OutputCount(1e-9, 0.1), route.demux_bits));
    }
    benchmark::ClobberMemory();
  }
  io::SetPortBus(nullptr);
}
BENCHMARK(BM_FourCellPortTraffic);

}  // namespace
}  // namespace vireo
