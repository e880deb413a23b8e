// How steady the four-cell clamp loop runs on this machine: the loop on the simulated rig,
// every element on, its records going through the tap to the telemetry consumer, for a given
// time, under the scheduling the programs would choose (or --no-realtime), and the
// distribution of its step.
//
// The step is the time from the end of one pass to the end of the next, read on the monotonic
// clock: the board's 8254 wraps every 16.384 ms, so the loop's own dt cannot show the long
// stalls this is looking for. The clock read costs some 20-30 ns a pass.
//
//   loop_latency [--seconds N] [--no-realtime] [--rt-priority N] [--cpu N]
//
// Prints a human summary and one line for scripts:
//   result passes=... rate_hz=... median_us=... p99_us=... p9999_us=... max_us=...
//          over100us=... over1ms=... sched="..."
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/engine/elements_on.h"
#include "core/board/board.h"
#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "platform/threads/loop_thread.h"
#include "platform/threads/realtime.h"
#include "rig/clock.h"
#include "rig/rig.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"
#include "testing/panel_defaults.h"

namespace vireo {
namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Steps in 10 ns bins up to 100 us, then 1 us bins up to 1 s; longer steps count in the last
// bin, and the exact maximum is kept beside. Fixed size and touched before the loop starts,
// so recording a step is two additions.
class StepHistogram {
 public:
  static constexpr std::int64_t kFineNs = 10;
  static constexpr std::int64_t kFineEndNs = 100'000;
  static constexpr std::int64_t kCoarseNs = 1'000;
  static constexpr std::int64_t kCoarseEndNs = 1'000'000'000;
  static constexpr std::size_t kFineBins = kFineEndNs / kFineNs;
  static constexpr std::size_t kBins = kFineBins + (kCoarseEndNs - kFineEndNs) / kCoarseNs;

  // `at_ns`: when the step ended, for the list of stalls.
  void Add(std::int64_t ns, std::int64_t at_ns) {
    if (ns < 0) ns = 0;
    ++bins_[Bin(ns)];
    ++count_;
    max_ns_ = std::max(max_ns_, ns);
    if (ns >= kStallNs && stall_count_ < kStalls) stalls_[stall_count_++] = {at_ns - ns, ns};
  }

  // The first steps of 1 ms or more: when they began and how long they lasted. Their rhythm
  // tells who took the CPU (a period of 1 s is the kernel handing normal tasks their share).
  struct Stall {
    std::int64_t began_ns;
    std::int64_t ns;
  };
  static constexpr std::int64_t kStallNs = 1'000'000;
  static constexpr std::size_t kStalls = 64;
  const Stall* Stalls() const { return stalls_.data(); }
  std::size_t StallCount() const { return stall_count_; }

  std::uint64_t Count() const { return count_; }
  std::int64_t MaxNs() const { return max_ns_; }

  // The upper edge of the bin holding the q-quantile (so never optimistic).
  std::int64_t QuantileNs(double q) const {
    if (count_ == 0) return 0;
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < kBins; ++b) {
      seen += bins_[b];
      if (seen >= rank) return std::min(UpperEdge(b), max_ns_);
    }
    return max_ns_;
  }

  std::uint64_t CountAbove(std::int64_t ns) const {
    std::uint64_t n = 0;
    for (std::size_t b = Bin(ns) + 1; b < kBins; ++b) n += bins_[b];
    return n;
  }

 private:
  static std::size_t Bin(std::int64_t ns) {
    if (ns < kFineEndNs) return static_cast<std::size_t>(ns / kFineNs);
    if (ns >= kCoarseEndNs) return kBins - 1;
    return kFineBins + static_cast<std::size_t>((ns - kFineEndNs) / kCoarseNs);
  }
  static std::int64_t UpperEdge(std::size_t b) {
    if (b < kFineBins) return static_cast<std::int64_t>(b + 1) * kFineNs;
    return kFineEndNs + static_cast<std::int64_t>(b - kFineBins + 1) * kCoarseNs;
  }

  std::array<std::uint32_t, kBins> bins_{};
  std::array<Stall, kStalls> stalls_{};
  std::size_t stall_count_ = 0;
  std::uint64_t count_ = 0;
  std::int64_t max_ns_ = 0;
};

struct Options {
  double seconds = 10.0;
  threads::RealtimeOptions realtime;
};

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1'000'000 || v > 1'000'000) return false;
  out = static_cast<int>(v);
  return true;
}

// Returns false (after saying why) for a command line it cannot take.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--no-realtime") {
      o.realtime.enabled = false;
    } else if (arg == "--seconds" && has_value) {
      char* end = nullptr;
      o.seconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(o.seconds > 0.0) || o.seconds > 86400.0) {
        std::fprintf(stderr, "loop_latency: --seconds wants a positive number\n");
        return false;
      }
    } else if (arg == "--rt-priority" && has_value) {
      if (!ParseInt(argv[++i], o.realtime.priority)) {
        std::fprintf(stderr, "loop_latency: --rt-priority wants an integer\n");
        return false;
      }
    } else if (arg == "--cpu" && has_value) {
      int cpu = 0;
      if (!ParseInt(argv[++i], cpu)) {
        std::fprintf(stderr, "loop_latency: --cpu wants an integer\n");
        return false;
      }
      o.realtime.cpu = cpu;
    } else {
      std::fprintf(stderr,
                   "usage: loop_latency [--seconds N] [--no-realtime] [--rt-priority N] "
                   "[--cpu N]\n");
      return false;
    }
  }
  return true;
}

FourCellState state;

int Run(const Options& o) {
  const threads::SchedulingDecision decision =
      threads::DecideScheduling(threads::ProbeSystem(), o.realtime);
  if (!decision.error.empty()) {
    std::fprintf(stderr, "loop_latency: %s\n", decision.error.c_str());
    return 2;
  }
  const threads::Scheduling plan = decision.plan;
  const std::string notice = threads::StartupNotice(plan, threads::ExecutablePath());
  if (!notice.empty()) std::fprintf(stderr, "loop_latency: %s\n", notice.c_str());
  // As the programs do: this (the window's) thread and every thread it starts later leave the
  // loop's CPU alone.
  if (plan.RealTime()) (void)threads::KeepCallingThreadOffCpu(plan.cpu);

  rig::SteadyClock clock;
  rig::Rig rig(clock);
  io::SetPortBus(&rig);
  SetBaseAddress(0x320);
  if (DetectAndReset(OutputWiring::kFourCellDemux) != 3) {
    std::fprintf(stderr, "loop_latency: the simulated board did not answer\n");
    return 1;
  }
  // The timer's start-up wait must catch counter 2 at one count; on a loaded machine this
  // thread may be away at that moment. The step measured here does not depend on the board's
  // timer, so a few tries, then on regardless.
  for (int attempt = 0; attempt < 5 && !ProgramTimer(); ++attempt) {
  }
  const std::array<std::int16_t, 4> channels{0, 1, 2, 3};
  const std::array<std::uint16_t, 4> codes{GainCode(8), GainCode(8), GainCode(8), GainCode(8)};
  LoadChannelList(4, channels.data(), codes.data());
  testing::SetUpLikeTheWindow(state);
  bench::SwitchAllOn(state);

  // As in the programs, every pass goes through the tap, drained by the telemetry consumer
  // on a thread of its own (started here, so off the loop's CPU).
  telemetry::Tap tap;
  telemetry::Consumer consumer(tap);
  tap.BeginSegment();

  auto histogram = std::make_unique<StepHistogram>();  // value-initialised: every page touched
  StepHistogram* h = histogram.get();
  threads::LoopThread loop;
  std::int64_t last_ns = 0;
  const std::int64_t start_ns = MonotonicNs();
  // As in the programs, the rests follow what the loop's thread was granted: a loop the
  // system refused real-time is not throttled and does not rest.
  struct Carried {
    double t_prev;
    threads::KernelShare share;
  };
  const threads::LoopThread* thread = &loop;
  loop.Start(
      plan,
      [thread, plan, &last_ns] {
        const threads::Scheduling granted = thread->InEffect().value_or(plan);
        last_ns = MonotonicNs();
        return Carried{ElapsedSeconds(), threads::KernelShare(granted)};
      },
      [h, &last_ns, &tap](Carried& c) {
        const double before = c.t_prev;
        four_cell::ClampPass(state, c.t_prev, &tap);
        c.share.AfterPass(StepBetween(before, c.t_prev));
        const std::int64_t now = MonotonicNs();
        h->Add(now - last_ns, now);
        last_ns = now;
      });
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  const std::optional<threads::Scheduling> in_effect = loop.InEffect();
  loop.Stop();
  consumer.Stop();
  io::SetPortBus(nullptr);

  const std::string sched = threads::Describe(in_effect.value_or(plan));
  auto us = [](std::int64_t ns) { return static_cast<double>(ns) * 1e-3; };
  const double median = us(h->QuantileNs(0.5));
  const double p99 = us(h->QuantileNs(0.99));
  const double p9999 = us(h->QuantileNs(0.9999));
  const double max = us(h->MaxNs());
  std::printf("four-cell clamp loop on the simulated rig, 26 elements on, %.1f s\n", o.seconds);
  std::printf("scheduling: %s\n", sched.c_str());
  std::printf("passes: %llu (%.0f per second)\n", static_cast<unsigned long long>(h->Count()),
              static_cast<double>(h->Count()) / o.seconds);
  std::printf("step (us): median %.2f  p99 %.2f  p99.99 %.2f  max %.1f\n", median, p99, p9999, max);
  std::printf("steps over 100 us: %llu, over 1 ms: %llu\n",
              static_cast<unsigned long long>(h->CountAbove(100'000)),
              static_cast<unsigned long long>(h->CountAbove(1'000'000)));
  for (std::size_t i = 0; i < h->StallCount(); ++i) {
    const StepHistogram::Stall& st = h->Stalls()[i];
    std::printf("  stall at %.3f s: %.2f ms\n", static_cast<double>(st.began_ns - start_ns) * 1e-9,
                static_cast<double>(st.ns) * 1e-6);
  }
  std::printf(
      "result passes=%llu rate_hz=%.0f median_us=%.2f p99_us=%.2f p9999_us=%.2f max_us=%.1f "
      "over100us=%llu over1ms=%llu sched=\"%s\"\n",
      static_cast<unsigned long long>(h->Count()), static_cast<double>(h->Count()) / o.seconds,
      median, p99, p9999, max, static_cast<unsigned long long>(h->CountAbove(100'000)),
      static_cast<unsigned long long>(h->CountAbove(1'000'000)), sched.c_str());
  return 0;
}

}  // namespace
}  // namespace vireo

int main(int argc, char** argv) {
  vireo::Options options;
  if (!vireo::Parse(argc, argv, options)) return 2;
  return vireo::Run(options);
}
