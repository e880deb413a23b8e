// Model instances as the panel's default fields configure them (converted to SI), reset and
// switched on: the starting point of most model cases.
#pragma once

#include "core/models/chemical_synapse.h"
#include "core/models/hh_current.h"

namespace vireo::testing {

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

}  // namespace vireo::testing
