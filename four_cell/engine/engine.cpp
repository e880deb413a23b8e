// The four-cell clamp loop and hold loop, one pass each; engine/loop_control.h runs them.
//
// A pass touches only the clamp state and the board: fixed tables, models by fixed index,
// no allocation, no lock, no wait, no call besides the port accesses and the models' maths.
#include "four_cell/engine/engine.h"

#include <array>
#include <cstddef>

#include "core/board/board.h"
#include "engine/pass_parts.h"

namespace vireo::four_cell {

FourCellState state;

namespace {

// Chemical synapses by postsynaptic cell, in summation order (indices into chem_synapses):
// the first term of each cell is assigned, so cell_current needs no clearing between passes.
constexpr std::size_t kChemInto[4][3] = {
    {3, 6, 9},   // cell 0: C1_0, C2_0, C3_0
    {0, 7, 10},  // cell 1: C0_1, C2_1, C3_1
    {1, 4, 11},  // cell 2: C0_2, C1_2, C3_2
    {2, 5, 8},   // cell 3: C0_3, C1_3, C2_3
};

// The two cells of each gap junction, lower cell first: E0_1, E0_2, E0_3, E1_2, E1_3, E2_3.
struct CellPair {
  std::size_t a;
  std::size_t b;
};
constexpr CellPair kElecPairs[6] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Rest levels of the hold loop in DAC counts per (V/nA) of out gain: 204.7 counts per nA
// times the rest current of each cell (+0.072, -0.190, -0.077, -0.459 nA).
constexpr double kHoldLevels[4] = {14.7384, -38.893, -15.7619, -93.9573};
// Five writes per pass: cell 0 first and again last.
constexpr std::size_t kHoldOrder[5] = {0, 1, 2, 3, 0};

}  // namespace

void ClampPass(FourCellState& s, double& t_prev, telemetry::Tap* tap) {
  const double dt = engine::ScanAndStep(s, t_prev);
  const VoltageTable& v = s.cell_voltage;
  auto& current = s.cell_current;

  for (std::size_t cell = 0; cell < 4; ++cell) {
    current[cell] = s.chem_synapses[kChemInto[cell][0]].Current(dt, v);
    current[cell] += s.chem_synapses[kChemInto[cell][1]].Current(dt, v);
    current[cell] += s.chem_synapses[kChemInto[cell][2]].Current(dt, v);
  }

  // Every junction current first, then the signs.
  std::array<double, 6> e;
  for (std::size_t j = 0; j < 6; ++j) e[j] = s.elec_synapses[j].Current(v);
  for (std::size_t j = 0; j < 6; ++j) {
    const auto [a, b] = kElecPairs[j];
    engine::ShareJunction(current, a, b, s.elec_synapses[j].PositiveCell(), e[j]);
  }

  engine::AddHHCurrents(s, dt);
  engine::WriteCommands(s, kFourCellRoutes, dt, tap);
}

void HoldPass(const FourCellState& s) {
  for (const std::size_t cell : kHoldOrder) {
    const OutputRoute& route = kFourCellRoutes[cell];
    const double value = kHoldLevels[cell] * s.out_gain[cell];
    WriteOutput(route.dac_select, CommandWord(value, route.demux_bits));
  }
}

}  // namespace vireo::four_cell
