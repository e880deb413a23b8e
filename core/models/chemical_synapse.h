// A graded chemical synapse from a presynaptic onto a postsynaptic cell:
// G_syn * s * h * (V_syn - V_post).
//
// Above threshold the activation s heads for tanh((V_pre - V_thres) / V_slope) with a time
// constant (1 - s_inf) * Tau_syn, which shrinks as the target nears 1 (ever faster rise during
// strong presynaptic depolarisation); below threshold it decays with Tau_syn. An optional
// inactivation gate h (a_h != 0), also driven by the presynaptic potential, multiplies it.
// Like the HH current, every gate steps with the values of the previous call (one-pass lag).
//
// Plain value class: all-zero in static storage, configured only while no loop runs.
#pragma once

#include "core/models/voltage_table.h"

namespace vireo {

class ChemicalSynapse {
 public:
  void Reset();
  void Enable() { enabled = true; }
  void Disable() { enabled = false; }
  void SetPreCell(int c) { pre_cell = c; }
  void SetPostCell(int c) { post_cell = c; }
  int PreCell() const { return pre_cell; }
  int PostCell() const { return post_cell; }

  void Set_G_syn(double value) { G_syn = value; }
  void Set_V_syn(double value) { V_syn = value; }
  void Set_Tau_syn(double value) { Tau_syn = value; }
  void Set_V_thres(double value) { V_thres = value; }
  void Set_V_slope(double value) { V_slope = value; }
  void Set_a_h(double value) { a_h = value; }
  void Set_V_t_h(double value) { V_t_h = value; }
  void Set_V_s_h(double value) { V_s_h = value; }
  void Set_Tau_0_h(double value) { Tau_0_h = value; }
  void Set_a_T_h(double value) { a_T_h = value; }
  void Set_V_t_Th(double value) { V_t_Th = value; }
  void Set_V_s_Th(double value) { V_s_Th = value; }

  // Advances the synapse by dt (s) and returns the synaptic current (A) into the
  // postsynaptic cell. A disabled instance returns 0 and changes nothing.
  double Current(double dt, const VoltageTable& cell_voltage);

  // State, in declared order (S, V, s); written only through the operations above.
  double s;
  double s_prev;
  double s_inf;
  double s_inf_prev;
  int pre_cell;
  int post_cell;
  double G_syn;
  double V_syn;
  double Tau_syn;
  double V_thres;
  double V_slope;
  double h;
  double h_prev;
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
  bool enabled;
};

}  // namespace vireo
