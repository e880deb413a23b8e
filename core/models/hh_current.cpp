// One step of the HH-type conductance: gates relaxed exactly over dt with the previous call's
// steady states and time constants, integer powers by repeated multiplication.
#include "core/models/hh_current.h"

#include <cmath>

namespace vireo {

void HHCurrent::Reset() {
  enabled = false;
  // Kinetics restart closed: activation 0 heading for 0, inactivation 1 heading for 1,
  // both with a one-second time constant until the first call has seen a potential.
  m_prev = 0.0;
  m_inf_prev = 0.0;
  tau_m_prev = 1.0;
  h_prev = 1.0;
  h_inf_prev = 1.0;
  tau_h_prev = 1.0;
}

double HHCurrent::Current(double dt, const VoltageTable& cell_voltage) {
  if (!enabled) return 0.0;
  const double V = cell_voltage[static_cast<std::size_t>(cell)];

  m_inf = a_m / (1.0 + std::exp((V - V_t_m) / V_s_m));
  tau_m = Tau_0_m - a_T_m / (1.0 + std::exp((V - V_t_Tm) / V_s_Tm));
  // Exact relaxation over dt with the steady state and time constant seen at the start of
  // the interval (the previous call).
  m = m_inf_prev + (m_prev - m_inf_prev) * std::exp(-dt / tau_m_prev);
  // Integer powers by repeated multiplication: an exponent of 0 gives exactly 1.
  m_pow = 1.0;
  for (std::uint32_t i = 0; i < p; ++i) m_pow = m * m_pow;
  m_prev = m;
  m_inf_prev = m_inf;
  tau_m_prev = tau_m;

  if (q != 0) {
    h_inf = a_h / (1.0 + std::exp((V - V_t_h) / V_s_h));
    tau_h = Tau_0_h - a_T_h / (1.0 + std::exp((V - V_t_Th) / V_s_Th));
    h = h_inf_prev + (h_prev - h_inf_prev) * std::exp(-dt / tau_h_prev);
    h_prev = h;
    h_inf_prev = h_inf;
    tau_h_prev = tau_h;
  } else {
    // No inactivation gate: its carried state stays at the Reset values.
    h = 1.0;
  }
  h_pow = 1.0;
  for (std::uint32_t i = 0; i < q; ++i) h_pow = h * h_pow;

  return ((G_max * m_pow) * h_pow) * (E_r - V);
}

}  // namespace vireo
