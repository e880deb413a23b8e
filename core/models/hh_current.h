// A Hodgkin-Huxley-type conductance added to one cell: G_max * m^p * h^q * (E_r - V).
//
// Both gates relax with first-order kinetics towards a sigmoidal steady state; the time
// constant is itself a sigmoid of the potential. Each call advances the gates over the
// interval that ends now with the steady state and time constant of the *previous* call
// (the _prev members), so the gates lag the membrane potential by one loop pass.
//
// Plain value class: all-zero in static storage, no constructor, no allocation. The window
// thread configures it (Reset, setters, Enable) only while no loop runs; the clamp loop calls
// Cell() and Current(dt) on every pass.
#pragma once

#include <cstdint>

#include "core/models/voltage_table.h"

namespace vireo {

class HHCurrent {
 public:
  void Reset();
  void Enable() { enabled = true; }
  void Disable() { enabled = false; }
  void SetCell(int c) { cell = c; }
  int Cell() const { return cell; }

  void Set_G_max(double value) { G_max = value; }
  void Set_E_r(double value) { E_r = value; }
  void Set_p(std::uint32_t value) { p = value; }
  void Set_a_m(double value) { a_m = value; }
  void Set_V_t_m(double value) { V_t_m = value; }
  void Set_V_s_m(double value) { V_s_m = value; }
  void Set_Tau_0_m(double value) { Tau_0_m = value; }
  void Set_a_T_m(double value) { a_T_m = value; }
  void Set_V_t_Tm(double value) { V_t_Tm = value; }
  void Set_V_s_Tm(double value) { V_s_Tm = value; }
  void Set_q(std::uint32_t value) { q = value; }
  void Set_a_h(double value) { a_h = value; }
  void Set_V_t_h(double value) { V_t_h = value; }
  void Set_V_s_h(double value) { V_s_h = value; }
  void Set_Tau_0_h(double value) { Tau_0_h = value; }
  void Set_a_T_h(double value) { a_T_h = value; }
  void Set_V_t_Th(double value) { V_t_Th = value; }
  void Set_V_s_Th(double value) { V_s_Th = value; }

  // Advances the gates by dt (s) and returns the ionic current (A) at the potential
  // cell_voltage[Cell()]; positive is injected into the cell (depolarising).
  // A disabled instance returns 0 and changes nothing.
  double Current(double dt, const VoltageTable& cell_voltage);

  // State, in declared order, readable for tests and the scope; written only through the
  // operations above. Units: S, V, s.
  bool enabled;
  int cell;
  double G_max;
  double E_r;
  double m;
  double m_prev;
  std::uint32_t p;
  double m_pow;
  double m_inf;
  double m_inf_prev;
  double a_m;
  double V_t_m;
  double V_s_m;
  double tau_m;
  double tau_m_prev;
  double Tau_0_m;
  double a_T_m;
  double V_t_Tm;
  double V_s_Tm;
  double h;
  double h_prev;
  std::uint32_t q;
  double h_pow;
  double h_inf;
  double h_inf_prev;
  double a_h;
  double V_t_h;
  double V_s_h;
  double tau_h;
  double tau_h_prev;
  double Tau_0_h;
  double a_T_h;
  double V_t_Th;
  double V_s_Th;
};

}  // namespace vireo
