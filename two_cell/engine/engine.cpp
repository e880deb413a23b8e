// The two-cell clamp loop, one pass; engine/loop_control.h runs it.
//
// Chemical synapses (indices into chem_synapses): 0 C0_1_a, 1 C1_0_a, 2 C0_1_b, 3 C1_0_b;
// both gap junctions join cells 0 and 1. Each cell has a DAC of its own (select 1: cell 0,
// select 2: cell 1) and no demultiplexer bits.
#include "two_cell/engine/engine.h"

#include <array>
#include <cstddef>

#include "core/board/board.h"

namespace vireo::two_cell {

TwoCellState state;

namespace {
constexpr std::size_t kC0_1_a = 0;
constexpr std::size_t kC1_0_a = 1;
constexpr std::size_t kC0_1_b = 2;
constexpr std::size_t kC1_0_b = 3;
}  // namespace

void TwoCellClampPass(TwoCellState& s, double& t_prev) {
  ScanInputs(s.scan_length, s.raw_counts.data(), s.cell_voltage.data(), s.amp_gain.data(),
             s.adc_volts_per_count.data());

  // The time base is read after the scan; the same step goes to every model of the pass.
  const double dt = StepSince(t_prev);

  const VoltageTable& v = s.cell_voltage;
  auto& chem = s.chem_synapses;
  auto& current = s.cell_current;

  // The two parallel synapses of each direction add; the first is assigned.
  current[0] = chem[kC1_0_a].Current(dt, v);
  current[0] += chem[kC1_0_b].Current(dt, v);
  current[1] = chem[kC0_1_a].Current(dt, v);
  current[1] += chem[kC0_1_b].Current(dt, v);

  // Both junction currents first, then the signs: the positive cell loses e, the other gains.
  const std::array<double, 2> e = {s.elec_synapses[0].Current(v), s.elec_synapses[1].Current(v)};
  for (std::size_t j = 0; j < 2; ++j) {
    if (s.elec_synapses[j].PositiveCell() == 0) {
      current[1] += e[j];
      current[0] -= e[j];
    } else {
      current[1] -= e[j];
      current[0] += e[j];
    }
  }

  for (HHCurrent& hh : s.hh_currents) {
    const auto c = static_cast<std::size_t>(hh.Cell());
    current[c] += hh.Current(dt, v);
  }

  for (std::size_t cell = 0; cell < 2; ++cell) {
    const OutputRoute& route = kTwoCellRoutes[cell];
    WriteOutput(route.dac_select,
                CommandWord(OutputCount(current[cell], s.out_gain[cell]), route.demux_bits));
  }
}

}  // namespace vireo::two_cell
