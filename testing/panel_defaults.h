// What the tests and the benchmarks start from: the clamp state and the model instances as
// the window's default fields leave them (converted to SI), reset and switched on. A case or
// a benchmark that needs other values starts here and changes only those.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/board/board.h"
#include "core/models/chemical_synapse.h"
#include "core/models/electrical_synapse.h"
#include "core/models/hh_current.h"

namespace vireo::testing {

// The channel table's defaults: cell c on scan position c at ADC gain 8, AMP X 10, out gain
// 100 mV/nA; every element off.
template <class State>
void SetUpLikeTheWindow(State& s) {
  s = State{};
  s.scan_length = static_cast<std::int16_t>(State::kCells);
  for (int c = 0; c < State::kCells; ++c) {
    const auto i = static_cast<std::size_t>(c);
    s.scan_channels[i] = static_cast<std::int16_t>(c);
    s.scan_gain_codes[i] = GainCode(8);
    s.adc_volts_per_count[i] = VoltsPerCount(8);
    s.amp_gain[i] = 10.0;
    s.out_gain[i] = 0.1;
  }
}

// Element I<k> with its default texts, attached to `cell`.
inline HHCurrent PanelHH(int cell = 0) {
  HHCurrent hh{};
  hh.Reset();
  hh.SetCell(cell);
  hh.Set_G_max(5e-8);
  hh.Set_E_r(-0.01);
  hh.Set_p(1);
  hh.Set_a_m(1.0);
  hh.Set_V_t_m(-0.078);
  hh.Set_V_s_m(0.007);
  hh.Set_Tau_0_m(0.272);
  hh.Set_a_T_m(-1.5);
  hh.Set_V_t_Tm(-0.042);
  hh.Set_V_s_Tm(-0.009);
  hh.Set_q(0);
  hh.Set_a_h(1.0);
  hh.Set_V_t_h(-0.078);
  hh.Set_V_s_h(0.007);
  hh.Set_Tau_0_h(0.272);
  hh.Set_a_T_h(-1.5);
  hh.Set_V_t_Th(-0.042);
  hh.Set_V_s_Th(-0.009);
  hh.Enable();
  return hh;
}

// Element C<pre>_<post> with its default texts (inactivation off: a_h 0).
inline ChemicalSynapse PanelSynapse(int pre = 0, int post = 1) {
  ChemicalSynapse c{};
  c.Reset();
  c.SetPreCell(pre);
  c.SetPostCell(post);
  c.Set_G_syn(5e-8);
  c.Set_V_syn(-0.08);
  c.Set_Tau_syn(0.01);
  c.Set_V_thres(-0.045);
  c.Set_V_slope(0.01);
  c.Set_a_h(0.0);
  c.Set_V_t_h(-0.078);
  c.Set_V_s_h(0.007);
  c.Set_Tau_0_h(0.272);
  c.Set_a_T_h(-1.5);
  c.Set_V_t_Th(-0.042);
  c.Set_V_s_Th(-0.009);
  c.Enable();
  return c;
}

// Element E<a>_<b> with its default texts (50 nS, not rectifying).
inline ElectricalSynapse PanelGapJunction(int positive = 0, int negative = 1) {
  ElectricalSynapse e{};
  e.Reset();
  e.SetPositiveCell(positive);
  e.SetNegativeCell(negative);
  e.Set_G_e(5e-8);
  e.Enable();
  return e;
}

}  // namespace vireo::testing
