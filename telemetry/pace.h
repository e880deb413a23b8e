// The loop's pace, one second of its own clock at a time: passes per second and the median,
// p99 and maximum of the step the board's timer measured. The step is a whole number of
// 0.25 us counts below one counter period, so a histogram of counts gives exact percentiles
// at a fixed cost per pass, however fast the loop runs.
#pragma once

#include <cstdint>
#include <vector>

namespace vireo::telemetry {

struct Pace {
  std::uint64_t sequence = 0;  // 0: no window closed yet; rises with every closed window
  std::uint32_t segment = 0;   // the loop start the window belongs to
  std::uint64_t passes = 0;
  double seconds = 0.0;  // loop time the window covers (sum of its steps), s
  double passes_per_s = 0.0;
  double median_step_s = 0.0;
  double p99_step_s = 0.0;
  double max_step_s = 0.0;
  double end_loop_time = 0.0;  // loop clock at the window's last pass, s
};

class PaceMeter {
 public:
  explicit PaceMeter(double window_s = 1.0);

  // One pass. A window closes when it spans window_s of loop time, and when a pass of
  // another segment arrives (a loop start ends the previous loop's last, partial second).
  void Add(double loop_time, double dt, std::uint32_t segment);
  // The most recently closed window (sequence 0 before the first).
  const Pace& Latest() const { return latest_; }

 private:
  void Close();

  double window_s_;
  std::vector<std::uint32_t> histogram_;  // passes per step in timer counts
  std::uint32_t lowest_bin_ = 0;
  std::uint32_t highest_bin_ = 0;
  std::uint64_t passes_ = 0;
  double seconds_ = 0.0;
  double start_loop_time_ = 0.0;  // loop clock before the window's first pass
  double end_loop_time_ = 0.0;
  double max_step_s_ = 0.0;
  std::uint32_t segment_ = 0;
  Pace latest_;
};

}  // namespace vireo::telemetry
