// The parts every clamp pass has, whatever the program's element set: the scan and the time
// step at the start, the sign rule of a gap junction, the HH currents, and the DAC words at
// the end. Inline, so a pass compiles to the same straight code as if written out in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/board/board.h"
#include "core/models/hh_current.h"
#include "telemetry/tap.h"

namespace vireo::engine {

// Scans every input, then reads the time base: the step since the last pass, the same for
// every model of this pass.
template <class State>
inline double ScanAndStep(State& s, double& t_prev) {
  ScanInputs(s.scan_length, s.raw_counts.data(), s.cell_voltage.data(), s.amp_gain.data(),
             s.adc_volts_per_count.data());
  return StepSince(t_prev);
}

// A gap junction's current e between cells a and b: the positive cell loses e, the other cell
// gains it, so each receives G_e * (other cell's potential - its own).
template <class Currents>
inline void ShareJunction(Currents& current, std::size_t a, std::size_t b, int positive_cell,
                          double e) {
  if (positive_cell == static_cast<int>(a)) {
    current[b] += e;
    current[a] -= e;
  } else {
    current[b] -= e;
    current[a] += e;
  }
}

// Every HH current into its own cell.
template <class State>
inline void AddHHCurrents(State& s, double dt) {
  for (HHCurrent& hh : s.hh_currents) {
    const auto c = static_cast<std::size_t>(hh.Cell());
    s.cell_current[c] += hh.Current(dt, s.cell_voltage);
  }
}

// One command word per cell, in cell order, through the program's output routes; then, with
// a tap, the pass's record: what was read, computed and sent, copied after the last word so
// the tap never delays an output.
template <class State, std::size_t kCells>
inline void WriteCommands(const State& s, const OutputRoute (&routes)[kCells], double dt,
                          telemetry::Tap* tap) {
  static_assert(kCells == static_cast<std::size_t>(State::kCells));
  std::array<double, kCells> count;
  std::array<std::uint16_t, kCells> word;
  for (std::size_t cell = 0; cell < kCells; ++cell) {
    const OutputRoute& route = routes[cell];
    count[cell] = OutputCount(s.cell_current[cell], s.out_gain[cell]);
    word[cell] = CommandWord(count[cell], route.demux_bits);
    WriteOutput(route.dac_select, word[cell]);
  }
  if (tap != nullptr) {
    tap->Record<kCells>(dt, s.raw_counts.data(), s.cell_voltage.data(), s.cell_current, count,
                        word);
  }
}

}  // namespace vireo::engine
