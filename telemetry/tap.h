// The clamp pass's tap: after its DAC words have gone out, the pass hands the tap what it
// already holds (the step, the raw ADC words, the potentials, the summed currents, the output
// counts it computed and the words it sent) and the tap copies them into one PassRecord and
// pushes it into a single-producer single-consumer ring. No port access, no allocation, no
// lock, no system call, no wait: when the ring is full the record is dropped and counted.
//
// The tap also keeps the loop's own clock and the segment number. Both live here, not in the
// loop, so they carry over from one loop thread to the next: a later segment's clock starts
// where the previous one stopped.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/board/board.h"
#include "platform/threads/spsc_ring.h"
#include "telemetry/pass_record.h"

namespace vireo::telemetry {

// Passes the ring holds before it drops: about 1.3 s of the simulated rig's loop at full
// speed and many seconds of a real board's 50 000 passes per second (6.8 MB).
inline constexpr std::size_t kTapCapacity = std::size_t{1} << 16;

// Fills `r` from what a clamp pass of kCells cells holds after its DAC words: raw ADC words,
// potentials (V), summed currents (A), the output counts before CommandWord and the words it
// returned. The count sent and the flags follow CommandWord's rules exactly.
template <std::size_t kCells>
inline void FillRecord(PassRecord& r, double loop_time, double dt, std::uint32_t segment,
                       const std::int16_t* raw, const double* voltage,
                       const std::array<double, kCells>& current,
                       const std::array<double, kCells>& count_value,
                       const std::array<std::uint16_t, kCells>& word) {
  static_assert(kCells <= static_cast<std::size_t>(kMaxCells));
  r.loop_time = loop_time;
  r.dt = dt;
  r.segment = segment;
  r.cells = static_cast<std::uint8_t>(kCells);
  for (std::size_t c = 0; c < kCells; ++c) {
    r.v[c] = voltage[c];
    r.i[c] = current[c];
    r.dac[c] = DacCountOf(word[c]);
    const double value = count_value[c];
    std::uint8_t f = AdcAtFullScale(raw[c]) ? kAdcFullScale : 0;
    if (!std::isfinite(value)) {
      f |= kCommandNotANumber;
    } else if (DacSaturates(value)) {
      f |= kDacSaturated;
    }
    r.flags[c] = f;
  }
}

class Tap {
 public:
  explicit Tap(std::size_t capacity = kTapCapacity) : ring_(capacity) {}
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  // Window thread, before a loop thread starts (Start/Update, the resume after a base-address
  // change): the passes that follow belong to a new segment. The thread start orders it
  // before the loop's first Record().
  void BeginSegment() { ++segment_; }
  std::uint32_t Segment() const { return segment_; }  // window thread, no loop running

  // Loop thread, once per clamp pass, after the DAC words.
  template <std::size_t kCells>
  void Record(double dt, const std::int16_t* raw, const double* voltage,
              const std::array<double, kCells>& current,
              const std::array<double, kCells>& count_value,
              const std::array<std::uint16_t, kCells>& word) {
    loop_time_ += dt;
    PassRecord r;
    FillRecord<kCells>(r, loop_time_, dt, segment_, raw, voltage, current, count_value, word);
    if (!ring_.TryPush(r)) {
      // One writer: a plain load and store, no locked instruction in the pass.
      dropped_.store(dropped_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }

  // Consumer thread.
  std::size_t Drain(PassRecord* out, std::size_t max) { return ring_.Drain(out, max); }
  std::size_t DrainedCount() const { return ring_.DrainedCount(); }
  // Any thread: records pushed so far (the position of "now" in the stream), and dropped.
  std::size_t PushedCount() const { return ring_.PushedCount(); }
  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::size_t Capacity() const { return ring_.Capacity(); }

 private:
  threads::SpscRing<PassRecord> ring_;
  // Loop thread while a loop runs, window thread in between; ordered by thread start and join.
  // On a cache line of its own: the consumer reads the ring's fields, never these.
  alignas(64) double loop_time_ = 0.0;
  std::uint32_t segment_ = 0;
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace vireo::telemetry
