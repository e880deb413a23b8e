// Real-time scheduling for the clamp loop, where the system allows it.
//
// At normal priority the kernel may take the clamp loop off its CPU for milliseconds at a
// time; the amplifiers then hold the last command while the cell moves on. Where the process
// has the right, the clamp loop therefore runs under SCHED_FIFO, alone on one CPU, with the
// process's memory locked and its own stack touched before the first pass, so that neither
// another task nor a page fault can stall it. Everything else (the window, the telemetry
// consumer, the hold loop) stays off that CPU.
//
// The choice is made once at start-up, from a probe of what the system grants (a plain
// struct, so tests can pose any machine) and the operator's options. The loop thread applies
// it to itself before its first pass; if the system refuses then, the loop runs at normal
// priority and says so once on stderr.
//
// Nothing here changes a system-wide setting: the kernel's real-time throttling stays as the
// administrator left it. By default it keeps 50 ms of every second of a CPU for normal tasks,
// and a loop that never sleeps loses that share in one piece: the amplifiers would hold one
// command for 50 ms, once a second, as soon as any kernel worker waits on the loop's CPU. The
// real-time clamp loop therefore hands the share back in small pieces, a rest of a few tens of
// microseconds after every millisecond of clamping (KernelShare), which keeps it under the
// throttle. A loop that spins under SCHED_FIFO still reads its stop flag on
// every pass; the window thread, on another CPU, can always set it. That is why a machine
// with a single usable CPU never gets a real-time loop: the spinning loop would starve the
// window that has to stop it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireo::threads {

// A resource limit with no ceiling (RLIM_INFINITY).
inline constexpr std::uint64_t kUnlimited = UINT64_MAX;

// What the system grants this process.
struct SystemProbe {
  bool root = false;                // effective uid 0
  bool caps_known = false;          // the effective capability set could be read
  bool cap_sys_nice = false;        // may choose real-time scheduling at any priority
  bool cap_ipc_lock = false;        // may lock any amount of memory
  std::uint64_t rtprio_limit = 0;   // RLIMIT_RTPRIO soft limit: highest priority allowed
  std::uint64_t memlock_limit = 0;  // RLIMIT_MEMLOCK soft limit, bytes
  int online_cpus = 1;
  std::vector<int> allowed_cpus;  // online CPUs this process may run on, ascending
  // The kernel's real-time throttling (kernel.sched_rt_runtime_us and _period_us): real-time
  // tasks may use rt_runtime_us of every rt_period_us of a CPU; -1: no throttling. The
  // kernel's defaults when they cannot be read.
  std::int64_t rt_runtime_us = 950'000;
  std::int64_t rt_period_us = 1'000'000;
};

// Reads the running process (call it on the main thread at start-up, before any thread's
// affinity has been narrowed).
SystemProbe ProbeSystem();

// SCHED_FIFO priorities the operator may choose: 99 stays free for the kernel's own
// per-CPU watchdog and migration threads, which must be able to preempt the loop.
inline constexpr int kMinRtPriority = 1;
inline constexpr int kMaxRtPriority = 98;
inline constexpr int kDefaultRtPriority = 80;

// The operator's options: --no-realtime, --rt-priority N, --cpu N.
struct RealtimeOptions {
  bool enabled = true;
  int priority = kDefaultRtPriority;
  std::optional<int> cpu;  // unset: the last CPU the process may use
};

enum class SchedulingReason : std::uint8_t {
  kNotAsked,   // normal: nobody decided (a program built without start-up, a test)
  kRealtime,   // SCHED_FIFO on its own CPU
  kDisabled,   // normal: --no-realtime
  kNoRight,    // normal: neither cap_sys_nice, root nor an RLIMIT_RTPRIO that allows it
  kSingleCpu,  // normal: a spinning real-time loop would starve the window on the one CPU
  kRefused,    // normal: the system refused when the loop thread asked (error: errno)
};

// How the clamp loop is (to be) scheduled. Small and trivially copyable, so a loop thread
// can publish the scheduling in effect through one atomic.
struct Scheduling {
  SchedulingReason reason = SchedulingReason::kNotAsked;
  std::uint8_t priority = 0;  // SCHED_FIFO priority when real-time
  bool lock_memory = false;   // planned: will lock; in effect: is locked
  // When real-time: microseconds of rest after every millisecond of clamping, the kernel's
  // share handed back in small pieces (KernelShare); 0: the kernel does not throttle.
  std::uint8_t rest_us = 0;
  std::int16_t cpu = -1;   // the loop's CPU when real-time
  std::int16_t error = 0;  // errno of a refusal, or of a failed memory lock

  bool RealTime() const { return reason == SchedulingReason::kRealtime; }
};

// The plan, or why the options were refused (error not empty: the program should not start).
struct SchedulingDecision {
  Scheduling plan;
  std::string error;
};

SchedulingDecision DecideScheduling(const SystemProbe& probe, const RealtimeOptions& options);

// One line for the operator: "SCHED_FIFO 80 on CPU 1, memory locked",
// "normal scheduling: no right to real-time", ...
std::string Describe(const Scheduling& s);

// The rest (microseconds per millisecond of clamping) that keeps a real-time loop under the
// throttle `probe` reports, with a fifth to spare for timer wake-ups: 60 us under the kernel's
// defaults, 0 without throttling, at most kMaxRestUs.
inline constexpr int kMaxRestUs = 250;
int RestFor(const SystemProbe& probe);

// The clamp loop's side of the bargain: after each pass, with the step that pass measured on
// the board's timer, KernelShare rests the calling thread for rest_us once a millisecond of
// clamping has gone by. The rest is one clock_nanosleep; the next pass's step covers it, so the
// models integrate across it as across any longer step. A plan without rest does nothing.
class KernelShare {
 public:
  static constexpr double kClampingBetweenRests_s = 1e-3;

  explicit KernelShare(const Scheduling& plan)
      : rest_ns_(plan.RealTime() ? static_cast<long>(plan.rest_us) * 1000 : 0) {}

  void AfterPass(double step_s) {
    if (rest_ns_ == 0) return;
    clamping_s_ += step_s;
    if (clamping_s_ < kClampingBetweenRests_s) return;
    clamping_s_ = 0.0;
    Rest();
  }

 private:
  void Rest() const;
  long rest_ns_;
  double clamping_s_ = 0.0;
};

// What to tell the operator on stderr at start-up about a plan (one line, no newline), or
// an empty string when there is nothing to say. `program` is the executable's path, for the
// setcap command.
std::string StartupNotice(const Scheduling& plan, std::string_view program);

// The path of the running executable (for the setcap command), or "" if unknown.
std::string ExecutablePath();

// On the loop thread, before its first pass: locks the process's memory (once per process),
// pins the calling thread to plan.cpu, makes it SCHED_FIFO at plan.priority and touches its
// stack. Returns the scheduling in effect: the plan itself, or normal scheduling with
// kRefused when the system said no (reported once per process on stderr). A plan that is not
// real-time is returned unchanged and nothing is done.
Scheduling ApplyToCallingThread(const Scheduling& plan);

// Narrows the calling thread's CPUs to those it may use now, less `cpu`; threads it creates
// afterwards inherit that. False (nothing changed) when no other CPU would be left or the
// system refused. Call it on the main thread at start-up, before any other thread exists,
// when the clamp loop will run real-time on `cpu`.
bool KeepCallingThreadOffCpu(int cpu);

// CPUs the calling thread may run on now, ascending.
std::vector<int> CallingThreadCpus();

}  // namespace vireo::threads
