// Which passes a recording keeps at a chosen rate: the first pass at or after each tick of the
// loop's own clock (ticks at k / rate on the loop clock). The rows stay the clamp's own
// samples, never interpolated: a pass that spans several ticks gives one row, and a tick that
// falls between two passes is served by the later one.
#pragma once

#include <cmath>
#include <cstdint>

namespace vireo::recording {

class Decimator {
 public:
  // rate_hz 0 keeps every pass.
  explicit Decimator(int rate_hz = 0) : period_(rate_hz > 0 ? 1.0 / rate_hz : 0.0) {}

  // Called with every pass's loop time, in order; true for the passes to keep.
  bool Take(double loop_time) {
    if (period_ == 0.0) return true;
    if (started_ && loop_time < static_cast<double>(next_tick_) * period_ - kSlack) return false;
    started_ = true;
    next_tick_ = static_cast<std::int64_t>(std::floor((loop_time + kSlack) / period_)) + 1;
    return true;
  }

 private:
  // The loop clock counts in 0.25 us steps of the board's timer, summed in doubles: a pass that
  // lands on a tick may sum to a hair below it. 10 ns is far below one timer step.
  static constexpr double kSlack = 1e-8;
  double period_;
  bool started_ = false;
  std::int64_t next_tick_ = 0;
};

}  // namespace vireo::recording
