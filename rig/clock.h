// The rig's sense of time: an injected clock, so the same rig runs on the monotonic clock in
// the programs and on a hand-driven clock in tests (a thousand loop passes of exactly 20 us).
//
// NowNs() may be called from any thread; the rig reads it once per port access that samples
// or drives the board's time base, the ADC or the cells.
#pragma once

#include <atomic>
#include <cstdint>

namespace vireo::rig {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds from an arbitrary origin; never decreases.
  virtual std::int64_t NowNs() = 0;
};

// std::chrono::steady_clock: what the programs use.
class SteadyClock final : public Clock {
 public:
  std::int64_t NowNs() override;
};

// Time moves only when a test says so. Thread-safe: a test thread may advance it while a loop
// thread reads it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_ns = 0) : now_ns_(start_ns) {}

  // Each reading returns the current time, then moves it on by the per-reading step.
  std::int64_t NowNs() override {
    return now_ns_.fetch_add(step_per_reading_ns_.load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
  }
  void Advance(std::int64_t ns) { now_ns_.fetch_add(ns, std::memory_order_relaxed); }
  std::int64_t Peek() const { return now_ns_.load(std::memory_order_relaxed); }

  // 0 (the default) freezes time between Advance calls. A few hundred ns to a microsecond per
  // reading imitates ISA bus cycles, for board set-up that polls the timer (ProgramTimer
  // waits for counter 2 to move, which it never does while time stands still).
  void SetStepPerReading(std::int64_t ns) {
    step_per_reading_ns_.store(ns, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::int64_t> now_ns_;
  std::atomic<std::int64_t> step_per_reading_ns_{0};
};

}  // namespace vireo::rig
