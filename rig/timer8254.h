// The board's 8254 counter/timer, at register level, clocked by a tick count the rig derives
// from its clock.
//
// Modelled: control words (counter select, access mode LSB / MSB / LSB then MSB, mode, BCD
// bit); a written count of 0 meaning 65536; mode 2 (rate generator): the count loads on the
// first clock after it is written, then counts N ... 1 and reloads, so a read never shows 0
// except for N = 65536, which shows as 0x0000 on the clock it is (re)loaded; the counter-latch
// command and the read-back command (a counter whose latch is still unread keeps it); one
// LSB/MSB flip-flop per counter, reset by a control word to that counter.
//
// Clocking on the simulated board: counters 0 and 1 run from the 4 MHz oscillator; counter 2
// is clocked by counter 1's output, one clock per counter-1 period. With counter 1 at 32 (as
// set-up leaves it while it waits) counter 2 runs at 125 kHz, so it reads 0xFFFF 8-16 us after
// it is loaded with 65536; with counter 1 back at 65536 it crawls at 61 Hz. Like a real board
// polled over the ISA bus, a poller that is preempted across those 8 us misses 0xFFFF, and the
// next one is 0.52 s away.
//
// Not modelled, and flagged when used: modes other than 2 (they count as mode 2), BCD, the
// status read-back, a count written without a control word, reads and writes interleaved on
// one counter. Gates are taken as high.
#pragma once

#include <array>
#include <cstdint>

#include "rig/oddities.h"

namespace vireo::rig {

class Timer8254 {
 public:
  static constexpr std::int64_t kNsPerTick = 250;  // 4 MHz

  explicit Timer8254(OddityCounters& oddities) : oddities_(oddities) {}

  // Runs the counters on to oscillator tick `tick` (absolute; earlier ticks are ignored).
  void CatchUp(std::int64_t tick);

  // Port accesses; the caller catches up first where the result depends on time.
  void WriteControl(std::uint8_t value);
  void WriteCounter(int counter, std::uint8_t value);
  std::uint8_t ReadCounter(int counter);

  // True while a latched count is waiting to be read: reading it then needs no catching up.
  bool Latched(int counter) const { return counters_[Index(counter)].latched; }
  // Counter 0's count as the last read-back or latch command left it in its latch.
  std::uint16_t LatchValue(int counter) const { return counters_[Index(counter)].latch; }
  // Counts of counter 0 programmed since construction (the loop's time base restarted).
  std::uint64_t Counter0Programmings() const { return counter0_programmings_; }

 private:
  struct Counter {
    bool awaiting_count = false;  // control word written, count not yet complete
    bool pending_load = false;    // count complete, loads on the next clock
    bool running = false;
    std::uint8_t access = 3;  // 1: LSB only, 2: MSB only, 3: LSB then MSB
    std::uint32_t reload = 65536;
    std::uint32_t ce = 0;  // counting element, 1 ... reload
    std::uint8_t low_byte = 0;
    bool flip = false;          // next byte of a two-byte access is the MSB
    bool flip_reading = false;  // the half-done two-byte access is a read
    bool latched = false;
    std::uint16_t latch = 0;
  };

  static std::size_t Index(int counter) { return static_cast<std::size_t>(counter); }
  // Clocks one counter k times; returns how many times it reloaded (its output's rising edges).
  static std::int64_t Clock(Counter& c, std::int64_t k);
  static std::uint16_t Shown(const Counter& c) { return static_cast<std::uint16_t>(c.ce); }
  void Latch(Counter& c);
  void CompleteCount(Counter& c, std::uint32_t n);

  OddityCounters& oddities_;
  std::array<Counter, 3> counters_{};
  std::int64_t tick_ = 0;
  std::uint64_t counter0_programmings_ = 0;
};

}  // namespace vireo::rig
