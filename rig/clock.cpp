// The monotonic clock behind the rig in the programs.
#include "rig/clock.h"

#include <chrono>

namespace vireo::rig {

std::int64_t SteadyClock::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vireo::rig
