/*
 * Measures the loop's pace in windows of loop time. Each step is counted into a histogram indexed
 * by whole timer counts, and the lowest and highest bins used are tracked. Add closes the running
 * window before accepting a pass of another segment, or one that arrives after window_s_ has
 * elapsed. So the pass that triggers a close opens the next window. Close derives nearest-rank
 * median and p99 from the histogram, publishes the result as latest_, and resets the per-window
 * counters.
 */
#include "telemetry/pace.h"

#include <algorithm>
#include <cmath>

#include "core/board/board.h"

namespace vireo::telemetry {

namespace {
constexpr std::uint32_t kBins = 65536;  // one per count of counter 0's period
}

PaceMeter::PaceMeter(double window_s) : window_s_(window_s), histogram_(kBins, 0) {}

void PaceMeter::Add(double loop_time, double dt, std::uint32_t segment) {
  // Elapsed time is measured from the loop clock before the window's first pass. With window_s_ =
  // 1 and a start of 5.0, the pass at 6.0 or later closes the window.
  if (passes_ > 0 && (segment != segment_ || loop_time - start_loop_time_ >= window_s_)) {
    Close();
  }
  if (passes_ == 0) {
    segment_ = segment;
    start_loop_time_ = loop_time - dt;
  }
  // The board's steps are whole counts; anything else (a test's synthetic step) is rounded.
  const double counts = std::round(dt / kSecondsPerCount);
  const auto bin =
      static_cast<std::uint32_t>(std::clamp(std::isfinite(counts) ? counts : 0.0, 0.0, 65535.0));
  // The bin range restarts with each window; Close leaves lowest_bin_ and highest_bin_ as they
  // were.
  if (passes_ == 0) {
    lowest_bin_ = highest_bin_ = bin;
  } else {
    lowest_bin_ = std::min(lowest_bin_, bin);
    highest_bin_ = std::max(highest_bin_, bin);
  }
  ++histogram_[bin];
  ++passes_;
  seconds_ += dt;
  end_loop_time_ = loop_time;
  if (passes_ == 1 || dt > max_step_s_) max_step_s_ = dt;
}

void PaceMeter::Close() {
  // Nearest-rank percentiles over the histogram; only the bins in use are visited and cleared.
  const auto rank = [&](double fraction) {
    // Nearest rank: with 200 passes the median is the 100th smallest step and p99 the 198th.
    return static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(passes_)));
  };
  const std::uint64_t median_rank = std::max<std::uint64_t>(1, rank(0.5));
  const std::uint64_t p99_rank = std::max<std::uint64_t>(1, rank(0.99));
  std::uint64_t seen = 0;
  double median = 0.0, p99 = 0.0;
  bool have_median = false, have_p99 = false;
  // Only the bins used are walked and zeroed, so the histogram is all zero again for the next
  // window without clearing 65536 entries.
  for (std::uint32_t b = lowest_bin_; b <= highest_bin_; ++b) {
    seen += histogram_[b];
    histogram_[b] = 0;
    if (!have_median && seen >= median_rank) {
      median = b * kSecondsPerCount;
      have_median = true;
    }
    if (!have_p99 && seen >= p99_rank) {
      p99 = b * kSecondsPerCount;
      have_p99 = true;
    }
  }
  Pace pace;
  // Counting on from the previous window keeps the sequence rising, so a reader can tell a new
  // window from one it has already seen.
  pace.sequence = latest_.sequence + 1;
  pace.segment = segment_;
  pace.passes = passes_;
  pace.seconds = seconds_;
  pace.passes_per_s = seconds_ > 0.0 ? static_cast<double>(passes_) / seconds_ : 0.0;
  pace.median_step_s = median;
  pace.p99_step_s = p99;
  pace.max_step_s = max_step_s_;
  pace.end_loop_time = end_loop_time_;
  latest_ = pace;
  // Setting passes_ to zero makes the next Add start a new window, taking its segment, start time
  // and bin range afresh.
  passes_ = 0;
  seconds_ = 0.0;
  max_step_s_ = 0.0;
}

}  // namespace vireo::telemetry
