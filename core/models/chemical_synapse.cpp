// One step of the graded chemical synapse: activation and optional inactivation, both driven
// by the presynaptic potential and relaxed exactly over dt with the previous call's values.
#include "core/models/chemical_synapse.h"

#include <cmath>

namespace vireo {

void ChemicalSynapse::Reset() {
  enabled = false;
  s_prev = 0.0;
  s_inf_prev = 0.0;
  h_prev = 1.0;
  h_inf_prev = 1.0;
  tau_h_prev = 1.0;
}

double ChemicalSynapse::Current(double dt, const VoltageTable& cell_voltage) {
  if (!enabled) return 0.0;
  const double V_pre = cell_voltage[static_cast<std::size_t>(pre_cell)];

  // Strictly above threshold; at threshold, or with a NaN potential, no release.
  if (V_pre > V_thres) {
    s_inf = std::tanh((V_pre - V_thres) / V_slope);
  } else {
    s_inf = 0.0;
  }

  // A steady state of exactly 1 would give a zero time constant: the synapse is then
  // simply fully open. A NaN steady state takes the same road rather than poisoning s.
  if (s_inf_prev != 1.0 && !std::isnan(s_inf_prev)) {
    s = s_inf_prev + (s_prev - s_inf_prev) * std::exp(-dt / ((1.0 - s_inf_prev) * Tau_syn));
  } else {
    s = 1.0;
  }
  s_prev = s;
  s_inf_prev = s_inf;

  if (a_h == 0.0 || std::isnan(a_h)) {
    h = 1.0;  // no inactivation: its carried state stays at the Reset values
  } else {
    h_inf = a_h / (1.0 + std::exp((V_pre - V_t_h) / V_s_h));
    tau_h = Tau_0_h - a_T_h / (1.0 + std::exp((V_pre - V_t_Th) / V_s_Th));
    h = h_inf_prev + (h_prev - h_inf_prev) * std::exp(-dt / tau_h_prev);
    h_prev = h;
    h_inf_prev = h_inf;
    tau_h_prev = tau_h;
  }

  const double V_post = cell_voltage[static_cast<std::size_t>(post_cell)];
  return ((G_syn * s) * h) * (V_syn - V_post);
}

}  // namespace vireo
