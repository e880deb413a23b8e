// The two-cell clamp loop, one pass; engine/loop_control.h runs it.
//
// Chemical synapses (indices into chem_synapses): 0 C0_1_a, 1 C1_0_a, 2 C0_1_b, 3 C1_0_b;
// both gap junctions join cells 0 and 1. Each cell has a DAC of its own (select 1: cell 0,
// select 2: cell 1) and no demultiplexer bits.
#include "two_cell/engine/engine.h"

#include <array>
#include <cstddef>

#include "core/board/board.h"
#include "engine/pass_parts.h"

namespace vireo::two_cell {

TwoCellState state;

namespace {
constexpr std::size_t kC0_1_a = 0;
constexpr std::size_t kC1_0_a = 1;
constexpr std::size_t kC0_1_b = 2;
constexpr std::size_t kC1_0_b = 3;
}  // namespace

void TwoCellClampPass(TwoCellState& s, double& t_prev, telemetry::Tap* tap) {
  const double dt = engine::ScanAndStep(s, t_prev);
  const VoltageTable& v = s.cell_voltage;
  auto& chem = s.chem_synapses;
  auto& current = s.cell_current;

  // The two parallel synapses of each direction add; the first is assigned.
  current[0] = chem[kC1_0_a].Current(dt, v);
  current[0] += chem[kC1_0_b].Current(dt, v);
  current[1] = chem[kC0_1_a].Current(dt, v);
  current[1] += chem[kC0_1_b].Current(dt, v);

  // Both junction currents first, then the signs; both junctions join cells 0 and 1.
  const std::array<double, 2> e = {s.elec_synapses[0].Current(v), s.elec_synapses[1].Current(v)};
  for (std::size_t j = 0; j < 2; ++j) {
    engine::ShareJunction(current, 0, 1, s.elec_synapses[j].PositiveCell(), e[j]);
  }

  engine::AddHHCurrents(s, dt);
  engine::WriteCommands(s, kTwoCellRoutes, dt, tap);
}

}  // namespace vireo::two_cell
