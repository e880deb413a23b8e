// A gap junction between two cells, optionally rectifying.
//
// Current() is the current through the junction from the positive cell into the negative
// cell, G_e * (V_positive - V_negative); the clamp loop takes it from the positive cell and
// gives it to the negative one, so in standard mode each cell receives
// G_e * (other cell's potential - its own). Rectifying, the junction passes current only
// while the positive cell is the more depolarised ("+ cell" chooses the direction).
#pragma once

#include "core/models/voltage_table.h"

namespace vireo {

class ElectricalSynapse {
 public:
  void Reset() {
    enabled = false;
    rectifying = false;
  }
  void Enable() { enabled = true; }
  void Disable() { enabled = false; }
  void Set_G_e(double value) { G_e = value; }
  void SetPositiveCell(int c) { positive_cell = c; }
  void SetNegativeCell(int c) { negative_cell = c; }
  void SetRectifying() { rectifying = true; }
  void SetStandard() { rectifying = false; }
  int PositiveCell() const { return positive_cell; }
  int NegativeCell() const { return negative_cell; }

  // Junction current (A) from the positive into the negative cell; takes no time step.
  double Current(const VoltageTable& cell_voltage) {
    if (!enabled) return 0.0;
    V_diff = cell_voltage[static_cast<std::size_t>(positive_cell)] -
             cell_voltage[static_cast<std::size_t>(negative_cell)];
    if (rectifying && !(V_diff > 0.0)) return 0.0;
    return G_e * V_diff;
  }

  // State, in declared order (S, V).
  double G_e;
  double V_diff;
  int positive_cell;
  int negative_cell;
  bool enabled;
  bool rectifying;
};

}  // namespace vireo
