// The 8254 of the simulated board: counters, latches and the flip-flops.
#include "rig/timer8254.h"

namespace vireo::rig {

std::int64_t Timer8254::Clock(Counter& c, std::int64_t k) {
  if (k <= 0 || (!c.running && !c.pending_load)) return 0;
  if (c.pending_load) {
    // Mode 2 takes the count into the counting element on the first clock after the write;
    // that clock does not count down.
    c.pending_load = false;
    c.running = true;
    c.ce = c.reload;
    --k;
  }
  // phase 0 is the clock of a reload (count N), phase N - 1 shows count 1.
  const std::int64_t n = c.reload;
  const std::int64_t total = (n - c.ce) + k;
  c.ce = static_cast<std::uint32_t>(n - total % n);
  return total / n;
}

void Timer8254::CatchUp(std::int64_t tick) {
  const std::int64_t k = tick - tick_;
  if (k <= 0) return;
  tick_ = tick;
  Clock(counters_[0], k);
  const std::int64_t counter1_periods = Clock(counters_[1], k);
  Clock(counters_[2], counter1_periods);
}

void Timer8254::Latch(Counter& c) {
  if (c.latched) return;  // an unread latch keeps its count
  c.latched = true;
  c.latch = Shown(c);
}

void Timer8254::WriteControl(std::uint8_t value) {
  const int select = value >> 6;
  if (select == 3) {
    // Read-back: bit 5 low latches counts, bit 4 low would latch status, bits 3-1 pick
    // counters 2, 1, 0, bit 0 must be 0.
    if ((value & 0x10) == 0 || (value & 0x01) != 0) oddities_.Note(Oddity::kTimerReadBack);
    if ((value & 0x20) == 0) {
      for (int i = 0; i < 3; ++i) {
        if ((value & (0x02 << i)) != 0) Latch(counters_[Index(i)]);
      }
    }
    return;
  }
  Counter& c = counters_[Index(select)];
  const int access = (value >> 4) & 3;
  if (access == 0) {  // counter-latch command
    Latch(c);
    return;
  }
  const int mode = (value >> 1) & 7;
  if ((mode & 3) != 2 || (value & 1) != 0) oddities_.Note(Oddity::kTimerMode);
  // A control word stops the counter until its new count arrives, and resets its latch and
  // flip-flop.
  c.access = static_cast<std::uint8_t>(access);
  c.awaiting_count = true;
  c.pending_load = false;
  c.running = false;
  c.latched = false;
  c.flip = false;
  c.flip_reading = false;
  if (select == 0) ++counter0_programmings_;
}

void Timer8254::CompleteCount(Counter& c, std::uint32_t n) {
  if (n == 0) n = 65536;
  if (n == 1) oddities_.Note(Oddity::kTimerCount);  // illegal in mode 2
  c.reload = n;
  c.awaiting_count = false;
  c.pending_load = true;
}

void Timer8254::WriteCounter(int counter, std::uint8_t value) {
  Counter& c = counters_[Index(counter)];
  if (!c.awaiting_count) {
    // In mode 2 the chip would take this as the next period's count; the board layer always
    // writes a control word first, so this is a sequence it never makes.
    oddities_.Note(Oddity::kTimerCount);
    return;
  }
  switch (c.access) {
    case 1:
      CompleteCount(c, value);
      return;
    case 2:
      CompleteCount(c, static_cast<std::uint32_t>(value) << 8);
      return;
    default:
      if (c.flip && c.flip_reading) {
        oddities_.Note(Oddity::kTimerFlipFlop);
        c.flip = false;
      }
      if (!c.flip) {
        c.low_byte = value;
        c.flip = true;
        c.flip_reading = false;
      } else {
        c.flip = false;
        CompleteCount(c, c.low_byte + (static_cast<std::uint32_t>(value) << 8));
      }
  }
}

std::uint8_t Timer8254::ReadCounter(int counter) {
  Counter& c = counters_[Index(counter)];
  const std::uint16_t value = c.latched ? c.latch : Shown(c);
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  const auto high = static_cast<std::uint8_t>(value >> 8);
  switch (c.access) {
    case 1:
      c.latched = false;
      return low;
    case 2:
      c.latched = false;
      return high;
    default:
      if (c.flip && !c.flip_reading) {
        oddities_.Note(Oddity::kTimerFlipFlop);
        c.flip = false;
      }
      if (!c.flip) {
        c.flip = true;
        c.flip_reading = true;
        return low;
      }
      c.flip = false;
      c.latched = false;
      return high;
  }
}

}  // namespace vireo::rig
