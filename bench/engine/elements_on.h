// Clamp states for the benchmarks: every model element switched on, from the panel's
// defaults, with the threshold below every cell's potential so each synapse evaluates its
// activation, chemical inactivation on and HH gates m^3 h -- a pass costs what the heaviest
// experiment costs.
#pragma once

#include <cstddef>

#include "core/models/clamp_state.h"
#include "testing/panel_defaults.h"

namespace vireo::bench {

inline void SwitchOn(ChemicalSynapse& c, int pre, int post) {
  c = testing::PanelSynapse(pre, post);
  c.Set_V_thres(-0.05);
  c.Set_a_h(1.0);
}

inline void SwitchOn(ElectricalSynapse& e, int positive, int negative, bool rectifying) {
  e = testing::PanelGapJunction(positive, negative);
  if (rectifying) e.SetRectifying();
}

inline void SwitchOn(HHCurrent& hh, int cell) {
  hh = testing::PanelHH(cell);
  hh.Set_p(3);
  hh.Set_q(1);
}

// All 26 elements of the four-cell program: every ordered pair, every pair, two HH per cell.
inline void SwitchAllOn(FourCellState& s) {
  constexpr int kPre[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  constexpr int kPost[12] = {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
  for (std::size_t k = 0; k < 12; ++k) SwitchOn(s.chem_synapses[k], kPre[k], kPost[k]);
  constexpr int kA[6] = {0, 0, 0, 1, 1, 2};
  constexpr int kB[6] = {1, 2, 3, 2, 3, 3};
  for (std::size_t j = 0; j < 6; ++j) SwitchOn(s.elec_synapses[j], kA[j], kB[j], j % 2 == 1);
  for (std::size_t k = 0; k < 8; ++k) SwitchOn(s.hh_currents[k], static_cast<int>(k % 4));
}

// All 14 elements of the two-cell program.
inline void SwitchAllOn(TwoCellState& s) {
  constexpr int kPre[4] = {0, 1, 0, 1};
  for (std::size_t k = 0; k < 4; ++k) SwitchOn(s.chem_synapses[k], kPre[k], 1 - kPre[k]);
  SwitchOn(s.elec_synapses[0], 0, 1, false);
  SwitchOn(s.elec_synapses[1], 1, 0, true);
  for (std::size_t k = 0; k < 8; ++k) SwitchOn(s.hh_currents[k], static_cast<int>(k % 2));
}

}  // namespace vireo::bench
