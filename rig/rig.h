// The simulated rig: a software Digidata 1200A with its amplifiers and virtual neurons, put
// behind the port seam as a third PortBus, so both programs run, and tests close the clamp
// loop, without hardware.
//
// What sits on the simulated bus, at a base address chosen at construction (0x320 unless
// told otherwise; every other port reads 0xFF / 0xFFFF and ignores writes, as an empty ISA
// slot does):
//
//   board_id      +0x02  R8   always 3
//   board_control +0x08  W16  0x40 reset / list closed (clears the ADC queue and the scan
//                             position), 0x50 opens the channel-list RAM, 1 or 2 selects a DAC
//   reg_0a        +0x0A  W16  0 accepted
//   scan_list     +0x0E  W16  list entries while the RAM is open: position bits 0-3, channel
//                             8-11, gain code 13-14 (x1, x2, x4, x8), last entry bit 15
//   adc_trigger   +0x1A  W16  0x80 converts the next list entry, 0x7F resets the scan
//   adc_data      +0x00  R16  the oldest queued result: 12-bit two's complement in bits 4-15
//   dac_data      +0x00  W16  count in bits 4-15 (2047 = +10 V) to the selected DAC
//   8254          +0x10 / +0x12 / +0x14 counters 0-2, +0x16 control (see timer8254.h)
//
// ADC: a trigger converts the amplifier output of the entry's channel (membrane potential x
// the amplifier's gain; channels without a cell read 0 V) times the entry's gain, rounded to
// the nearest count of 10 V / 2048 and clipped at 2047 / -2048.
//
// DAC and amplifiers: each amplifier holds the last voltage routed to it and injects
// voltage / command sensitivity (mV/nA) into its cell. Four-cell wiring: the low nibble of a
// word addresses the external demultiplexer, DAC 1 bit 8 -> cell 0, bit 2 -> cell 2, DAC 2
// bit 1 -> cell 1, bit 4 -> cell 3. Two-cell wiring: DAC 1 -> cell 0, DAC 2 -> cell 1.
//
// Cells: the regular-spiking neuron of neuron.h, one per amplifier, integrated at a fixed
// step (20 us) in lock-step with the clock. They are caught up to "now" -- whole steps only --
// at every port access that samples or drives them (ADC trigger, DAC word) and by Advance().
// Each step injects the bias current plus the amplifier's command.
//
// Timer: counter 0 at 4 MHz from the same clock, caught up at every timer access that needs
// it (all but the reading of a latched count).
//
// ---------------------------------------------------------------------------------------
// Threading contract. Three roles; nothing on the port path locks or waits.
//
//  [bus]   The port accesses (In8, In16, Out8, Out16) and Advance(), plus the inspection
//          and hold methods marked [bus]: one thread at a time, the thread that drives the
//          bus -- the loop thread while a loop runs, otherwise the window thread. A hand-over
//          between the two must be ordered by a thread start or join, as loop control does
//          (start the loop after set-up; join it before touching the board again).
//          The cells live on only while the bus driver keeps calling: a running loop does
//          so at every pass; when no loop runs, the window thread calls Advance() on a timer
//          (say every 10-20 ms) -- and must never call it while a loop thread exists.
//  [scope] DrainScope(): one consumer thread at a time (the scope window's thread). It may
//          run at the same time as the [bus] thread.
//  [any]   Settings (bias, amplifier gains, command sensitivity, spiking on/off, potential
//          hold), LatestLoopStats(), oddity and drop counters: any thread, any time. A new
//          setting takes effect at the next internal step or conversion.
// ---------------------------------------------------------------------------------------
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/ioport/ioport.h"
#include "platform/threads/spsc_ring.h"
#include "rig/clock.h"
#include "rig/neuron.h"
#include "rig/oddities.h"
#include "rig/timer8254.h"

namespace vireo::rig {

enum class Wiring {
  kFourCellDemux,  // four amplifiers, two per DAC behind the analog demultiplexer (Vireo4)
  kTwoCellDirect,  // two amplifiers, one per DAC (Vireo2)
};

inline constexpr int kMaxCells = 4;
inline constexpr double kRestingPotential_mV = -72.0;  // where a new cell starts

// Defaults that make the rig look alive: four cells firing on their own, each a little
// faster than the one before.
inline constexpr std::array<double, kMaxCells> kDefaultBias_nA = {0.45, 0.50, 0.55, 0.60};

struct RigOptions {
  Wiring wiring = Wiring::kFourCellDemux;
  std::uint16_t base = 0x320;  // must lie on a 32-port boundary
  // The neurons' fixed internal step.
  std::int64_t step_ns = 20'000;
  // One scope sample every this many internal steps (5: every 100 us, 10 kHz).
  int scope_decimation = 5;
  std::size_t scope_capacity = 32'768;
  // Loop statistics are published once per window of this much rig time.
  std::int64_t stats_window_ns = 1'000'000'000;
  // A bus driver that stayed away longer than this (a frozen window, a debugger stop) does
  // not make the next access integrate the whole gap: the cells skip the excess.
  std::int64_t max_catch_up_ns = 200'000'000;
};

// One decimated scope sample. Entries past the rig's cell count are 0.
struct ScopeSample {
  double t_s;                               // rig time of the cells' state
  std::array<float, kMaxCells> v_mV;        // membrane potential
  std::array<float, kMaxCells> command_nA;  // command current from the amplifier
};

// The clamp loop's pace as the board sees it: one pass per 0xDE read-back command (the loop
// reads the time once a pass), the step of each pass being the count difference counter 0
// showed, exactly what the loop measures. Steps of a full counter period or longer are gaps
// (loop stopped, board re-programmed) and are not passes.
struct LoopStats {
  std::uint64_t sequence = 0;  // 0: nothing published yet; rises by one per window
  double window_end_s = 0.0;   // rig time at which the window closed
  double window_s = 0.0;
  std::uint64_t passes = 0;
  double pass_rate_hz = 0.0;
  double median_step_s = 0.0;
  double p99_step_s = 0.0;  // steps beyond the histogram (> 1.024 ms) report as max_step_s
  double max_step_s = 0.0;
};

class Rig final : public io::PortBus {
 public:
  // The clock must outlive the rig. Throws std::invalid_argument for a base not on a
  // 32-port boundary or a step_ns / scope_decimation below 1.
  explicit Rig(Clock& clock, RigOptions options = {});
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // ---- [bus] ----
  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

  // Brings the cells up to now (whole steps), publishing scope samples on the way.
  void Advance();

  // Inspection, as of the cells' last step.
  double CellTimeSeconds() const { return static_cast<double>(cells_ns_) * 1e-9; }
  // The membrane potential (mV) the ADC sees: the cell's, or the held value.
  double Potential_mV(int cell) const { return MembraneV(cell); }
  const Neuron& CellModel(int cell) const { return cells_[Index(cell)].neuron; }
  // The amplifier's held command voltage (V) and the current it makes now (nA).
  double CommandVolts(int cell) const { return cells_[Index(cell)].command_V; }
  double Command_nA(int cell) const;
  // Puts a cell at rest at v_mV with its gates at steady state (an experiment's start).
  void RestCell(int cell, double v_mV) { cells_[Index(cell)].neuron.Rest(v_mV); }

  // ---- [any] ----
  int Cells() const { return cell_count_; }
  Wiring GetWiring() const { return options_.wiring; }
  std::uint16_t Base() const { return options_.base; }
  const RigOptions& Options() const { return options_; }

  void SetBias_nA(int cell, double nA) { Store(settings_[Index(cell)].bias_nA, nA); }
  double Bias_nA(int cell) const { return Load(settings_[Index(cell)].bias_nA); }
  // Potential output gain ("AMP X"), 10 by default.
  void SetAmpGain(int cell, double gain) { Store(settings_[Index(cell)].amp_gain, gain); }
  double AmpGain(int cell) const { return Load(settings_[Index(cell)].amp_gain); }
  // Command input in mV/nA, 100 by default.
  void SetCommandSensitivity(int cell, double mV_per_nA) {
    Store(settings_[Index(cell)].sensitivity_mV_per_nA, mV_per_nA);
  }
  double CommandSensitivity(int cell) const {
    return Load(settings_[Index(cell)].sensitivity_mV_per_nA);
  }
  // Off leaves only the leak: a passive cell (g 10.25 nS, E -70.3 mV, C 0.5 nF).
  void SetSpiking(int cell, bool on) {
    settings_[Index(cell)].spiking.store(on, std::memory_order_relaxed);
  }
  bool Spiking(int cell) const {
    return settings_[Index(cell)].spiking.load(std::memory_order_relaxed);
  }
  // An ideal voltage clamp on the cell (a test aid and a bench convenience): the membrane
  // sits at v_mV, the gates follow it, command and bias are ignored.
  void HoldPotential(int cell, double v_mV) { Store(settings_[Index(cell)].hold_mV, v_mV); }
  void ReleasePotential(int cell) { Store(settings_[Index(cell)].hold_mV, kFree); }

  // The last complete statistics window (a snapshot; retries while one is being published).
  LoopStats LatestLoopStats() const;

  std::uint64_t OddityCount(Oddity o) const { return oddities_.Count(o); }
  std::uint64_t Oddities() const { return oddities_.Total(); }
  // Scope samples lost to a full ring, and rig time the cells skipped (see max_catch_up_ns).
  std::uint64_t ScopeDropped() const { return scope_dropped_.load(std::memory_order_relaxed); }
  std::int64_t SkippedNs() const { return skipped_ns_.load(std::memory_order_relaxed); }

  // ---- [scope] ----
  // Moves up to max samples, oldest first, into out; returns how many.
  std::size_t DrainScope(ScopeSample* out, std::size_t max) { return scope_.Drain(out, max); }

 private:
  static constexpr double kFree = std::numeric_limits<double>::quiet_NaN();
  struct Settings {
    std::atomic<double> bias_nA{0.0};
    std::atomic<double> amp_gain{10.0};
    std::atomic<double> sensitivity_mV_per_nA{100.0};
    std::atomic<double> hold_mV{kFree};  // NaN: the membrane is free
    std::atomic<bool> spiking{true};
  };
  struct Cell {
    Neuron neuron;
    double command_V = 0.0;  // held by the amplifier
  };
  static constexpr int kStepsHistogram = 4096;  // one bin per count: 0 ... 1.024 ms
  static constexpr int kFifoSize = 16;
  static constexpr int kListSize = 16;

  static std::size_t Index(int cell) { return static_cast<std::size_t>(cell); }
  static void Store(std::atomic<double>& a, double v) { a.store(v, std::memory_order_relaxed); }
  static double Load(const std::atomic<double>& a) { return a.load(std::memory_order_relaxed); }

  std::int64_t Now();  // rig time in ns, never decreasing
  double MembraneV(int cell) const;
  void CatchUpCells(std::int64_t now_ns);
  void CatchUpTimer(std::int64_t now_ns) { timer_.CatchUp(now_ns / Timer8254::kNsPerTick); }
  void StepCells();
  void PublishScope();

  void WriteControl(std::uint16_t value);
  void WriteListEntry(std::uint16_t value);
  void WriteTrigger(std::uint16_t value);
  std::uint16_t ReadAdc();
  void WriteDac(std::uint16_t word);
  void WriteTimerControl(std::uint8_t value);
  std::uint8_t ReadTimer(int counter);
  void WriteTimer(int counter, std::uint8_t value);

  void NotePass(std::int64_t now_ns, std::uint16_t count);
  void CloseStatsWindow(std::int64_t now_ns);

  Clock& clock_;
  const RigOptions options_;
  const int cell_count_;
  const std::int64_t origin_ns_;
  std::int64_t last_ns_ = 0;

  OddityCounters oddities_;
  std::array<Settings, kMaxCells> settings_;

  // [bus]-owned board and cell state.
  std::array<Cell, kMaxCells> cells_;
  double step_ms_ = 0.0;
  std::int64_t cells_ns_ = 0;
  int steps_to_sample_ = 0;
  Timer8254 timer_;
  std::uint16_t control_ = 0x40;
  bool list_open_ = false;
  std::array<std::uint16_t, kListSize> list_{};
  int list_length_ = 0;
  std::array<std::uint16_t, kListSize> staging_{};
  int staging_length_ = 0;
  bool staging_closed_ = false;
  int scan_position_ = 0;
  std::array<std::uint16_t, kFifoSize> fifo_{};
  int fifo_head_ = 0;
  int fifo_count_ = 0;

  // Loop statistics: built by the bus driver, published through a sequence lock.
  bool have_readback_ = false;
  std::uint16_t last_readback_count_ = 0;
  std::int64_t last_readback_ns_ = 0;
  std::uint64_t counter0_programmings_seen_ = 0;
  std::int64_t window_start_ns_ = -1;
  std::uint64_t window_passes_ = 0;
  std::uint32_t window_max_steps_ = 0;
  std::vector<std::uint32_t> histogram_;  // counts of steps per count value, then overflow
  struct PublishedStats {
    std::atomic<std::uint64_t> seq{0};  // odd while being written
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<double> window_end_s{0.0};
    std::atomic<double> window_s{0.0};
    std::atomic<std::uint64_t> passes{0};
    std::atomic<double> median_step_s{0.0};
    std::atomic<double> p99_step_s{0.0};
    std::atomic<double> max_step_s{0.0};
  } published_;

  threads::SpscRing<ScopeSample> scope_;
  std::atomic<std::uint64_t> scope_dropped_{0};
  std::atomic<std::int64_t> skipped_ns_{0};
};

}  // namespace vireo::rig
