// The clamp state: the one body of data through which the window, the board layer and the
// loops work together. Each program holds exactly one instance in static storage (so it is
// all zero before the window is built), sized for its own rig:
//
//   Vireo4: 4 cells, 12 chemical synapses, 6 electrical synapses, 8 HH currents
//   Vireo2: 2 cells,  4 chemical synapses, 2 electrical synapses, 8 HH currents
//
// There is no lock. The window thread writes what a loop reads only while no loop thread
// exists (it stops the loop first and starts the next one last); the running loop alone
// writes raw_counts, cell_voltage, cell_current and the models' gate state.
#pragma once

#include <array>
#include <cstdint>

#include "core/models/chemical_synapse.h"
#include "core/models/electrical_synapse.h"
#include "core/models/hh_current.h"
#include "core/models/voltage_table.h"

namespace vireo {

template <int kCellCount, int kChemCount, int kElecCount, int kHHCount>
struct ClampState {
  static constexpr int kCells = kCellCount;
  static constexpr int kChem = kChemCount;
  static constexpr int kElec = kElecCount;
  static constexpr int kHH = kHHCount;

  // ADC channel list: position i samples channel scan_channels[i] at gain code
  // scan_gain_codes[i]; the window sets position c to channel c, so position = cell.
  std::int16_t scan_length;
  std::array<std::int16_t, kScanPositions> scan_channels;
  std::array<std::uint16_t, kScanPositions> scan_gain_codes;
  std::array<double, kScanPositions> adc_volts_per_count;  // V per ADC count, per position
  std::array<std::int16_t, kScanPositions> raw_counts;     // words of the latest scan

  VoltageTable cell_voltage;                // V, membrane potential per cell
  std::array<double, kCells> cell_current;  // A, summed command per cell this pass
  std::array<double, kCells> amp_gain;      // amplifier's potential-output gain ("AMP X")
  std::array<double, kCells> out_gain;      // V per nA: command sensitivity (mV/nA * 0.001)

  // The panel's buttons, read only by Start/Update.
  std::array<bool, kHH> hh_enabled;
  std::array<int, kHH> hh_cell;
  std::array<bool, kElec> elec_enabled;
  std::array<bool, kElec> elec_rectify;
  std::array<int, kElec> elec_positive_cell;
  std::array<bool, kChem> chem_enabled;

  // Which run command came last (Idle: both false); not whether a loop is alive.
  bool is_clamping;
  bool is_disconnected;

  std::array<ChemicalSynapse, kChem> chem_synapses;
  std::array<ElectricalSynapse, kElec> elec_synapses;
  std::array<HHCurrent, kHH> hh_currents;
};

using FourCellState = ClampState<4, 12, 6, 8>;
using TwoCellState = ClampState<2, 4, 2, 8>;

}  // namespace vireo
