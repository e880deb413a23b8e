// Deciding, describing and applying the clamp loop's scheduling.
#include "platform/threads/realtime.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

namespace vireo::threads {
namespace {

// Under AddressSanitizer or ThreadSanitizer the process maps terabytes of shadow memory;
// mlockall would try to fault all of it in. Those builds run the loop real-time without
// locking memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMayLockMemory = false;
#else
constexpr bool kMayLockMemory = true;
#endif

// The stack a clamp pass could ever use, and then some: touched once so that the first
// passes take no page fault on it.
constexpr std::size_t kStackPreTouchBytes = 256 * 1024;
// The pre-touch writes one byte every kPageBytes, so each page of its array is faulted in as long
// as pages are no smaller than this.
constexpr std::size_t kPageBytes = 4096;

// Capability numbers 0 to 31 sit in the first 32-bit word and 32 to 63 in the second: capability
// 35, for example, is bit 3 of `high`.
bool CapInSet(std::uint32_t low, std::uint32_t high, int cap) {
  return cap < 32 ? ((low >> cap) & 1U) != 0 : ((high >> (cap - 32)) & 1U) != 0;
}

// A failed getrlimit reads as 0, which HasRightToRealtime and MayLockAllMemory treat as no
// allowance; RLIM_INFINITY maps to kUnlimited so callers compare against one constant.
std::uint64_t SoftLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return 0;
  return limit.rlim_cur == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(limit.rlim_cur);
}

// "0-3,6": the kernel's own notation for a CPU list.
std::string CpuList(const std::vector<int>& cpus) {
  std::ostringstream out;
  // Each round extends j over a run of consecutive CPUs and prints the run as a range only when it
  // holds more than one CPU: {0,1,2,3,6} gives "0-3,6", {4,5} gives "4-5", {5} gives "5", and an
  // empty list gives "".
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (i > 0) out << ',';
    out << cpus[i];
    if (j > i) out << '-' << cpus[j];
    i = j + 1;
  }
  return out.str();
}

bool Contains(const std::vector<int>& cpus, int cpu) {
  for (int c : cpus)
    if (c == cpu) return true;
  return false;
}

// Checked in order: the capability, then root with unreadable capabilities, then the RLIMIT_RTPRIO
// soft limit. With a limit of 50, priority 80 is refused, and a limit of 0 refuses every priority.
bool HasRightToRealtime(const SystemProbe& p, int priority) {
  if (p.cap_sys_nice) return true;
  // Root without readable capabilities: assume the classic superuser.
  if (!p.caps_known && p.root) return true;
  return p.rtprio_limit != 0 &&
         (p.rtprio_limit == kUnlimited || p.rtprio_limit >= static_cast<std::uint64_t>(priority));
}

bool MayLockAllMemory(const SystemProbe& p) {
  // With a finite RLIMIT_MEMLOCK, mlockall(MCL_FUTURE) would make every later allocation past
  // the limit fail; lock only when the limit cannot be reached.
  return p.cap_ipc_lock || (!p.caps_known && p.root) || p.memlock_limit == kUnlimited;
}

// The result of mlockall for the whole process: 0 locked, otherwise the errno.
int LockProcessMemoryOnce() {
  // The result is cached for the process, so a failure is not retried when a later loop starts.
  // ENOTSUP stands for sanitizer builds, which ApplyToCallingThread does not report.
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    if (!kMayLockMemory) {
      result = ENOTSUP;
      return;
    }
    result = mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno;
  });
  return result;
}

// noinline gives the array a frame of its own below the caller's, so the pages it touches are the
// ones later deeper calls will use. The last byte is written too, so the deepest page is covered.
[[gnu::noinline]] void PreTouchStack() {
  volatile unsigned char stack[kStackPreTouchBytes];
  for (std::size_t i = 0; i < kStackPreTouchBytes; i += kPageBytes) stack[i] = 0;
  stack[kStackPreTouchBytes - 1] = 0;
  const unsigned char read_back = stack[0];  // keeps the array: volatile writes alone warn
  (void)read_back;
}

void SayOnce(std::atomic<bool>& said, const std::string& line) {
  // exchange lets only the first caller print, even when several threads arrive at once.
  if (said.exchange(true)) return;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

// One number from a /proc/sys file, or `otherwise`.
std::int64_t ProcNumber(const char* path, std::int64_t otherwise) {
  std::ifstream in(path);
  std::int64_t value = 0;
  // A missing file or unparsable text keeps `otherwise`, which ProbeSystem passes as the struct's
  // defaults.
  return in >> value ? value : otherwise;
}

bool SetCallingThreadCpus(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // sched_setaffinity with pid 0 acts on the calling thread only.
  for (int c : cpus) CPU_SET(static_cast<std::size_t>(c), &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

SystemProbe ProbeSystem() {
  SystemProbe p;
  p.root = geteuid() == 0;

  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) == 0) {
    p.caps_known = true;
    p.cap_sys_nice = CapInSet(data[0].effective, data[1].effective, CAP_SYS_NICE);
    p.cap_ipc_lock = CapInSet(data[0].effective, data[1].effective, CAP_IPC_LOCK);
  }

  p.rtprio_limit = SoftLimit(RLIMIT_RTPRIO);
  p.memlock_limit = SoftLimit(RLIMIT_MEMLOCK);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed sysconf (-1) or an absurd count falls back to one CPU, which makes DecideScheduling
  // choose kSingleCpu.
  p.online_cpus =
      online > 0 && online < std::numeric_limits<int>::max() ? static_cast<int>(online) : 1;
  p.allowed_cpus = CallingThreadCpus();
  p.rt_runtime_us = ProcNumber("/proc/sys/kernel/sched_rt_runtime_us", p.rt_runtime_us);
  p.rt_period_us = ProcNumber("/proc/sys/kernel/sched_rt_period_us", p.rt_period_us);
  return p;
}

SchedulingDecision DecideScheduling(const SystemProbe& probe, const RealtimeOptions& options) {
  SchedulingDecision d;
  // Invalid options are reported before the reasons are weighed, so --rt-priority 99 is an error
  // even together with --no-realtime.
  if (options.priority < kMinRtPriority || options.priority > kMaxRtPriority) {
    d.error = "--rt-priority " + std::to_string(options.priority) +
              ": the real-time priority must be between " + std::to_string(kMinRtPriority) +
              " and " + std::to_string(kMaxRtPriority);
    return d;
  }
  if (options.cpu && !Contains(probe.allowed_cpus, *options.cpu)) {
    d.error =
        "--cpu " + std::to_string(*options.cpu) +
        ": not a CPU this process may run on (online and allowed: " + CpuList(probe.allowed_cpus) +
        ")";
    return d;
  }

  Scheduling& s = d.plan;
  // The reasons are tried in order, and only the last branch fills priority, cpu, lock_memory and
  // rest_us; the other branches leave their defaults.
  if (!options.enabled) {
    s.reason = SchedulingReason::kDisabled;
  } else if (probe.online_cpus < 2 || probe.allowed_cpus.size() < 2) {
    s.reason = SchedulingReason::kSingleCpu;
  } else if (!HasRightToRealtime(probe, options.priority)) {
    s.reason = SchedulingReason::kNoRight;
  } else {
    s.reason = SchedulingReason::kRealtime;
    s.priority = static_cast<std::uint8_t>(options.priority);
    // allowed_cpus is ascending, so the default is the highest-numbered CPU this process may use.
    s.cpu = static_cast<std::int16_t>(options.cpu ? *options.cpu : probe.allowed_cpus.back());
    s.lock_memory = MayLockAllMemory(probe);
    // RestFor returns at most kMaxRestUs (250), which fits in the uint8_t field.
    s.rest_us = static_cast<std::uint8_t>(RestFor(probe));
  }
  return d;
}

int RestFor(const SystemProbe& probe) {
  // No throttling (-1), a nonsensical period, or a runtime that covers the whole period all mean
  // no rest is needed.
  if (probe.rt_runtime_us < 0 || probe.rt_period_us <= 0 ||
      probe.rt_runtime_us >= probe.rt_period_us) {
    return 0;
  }
  const double share =
      1.0 - static_cast<double>(probe.rt_runtime_us) / static_cast<double>(probe.rt_period_us);
  // With the defaults 950000/1000000 the share is 0.05, and 1.2 × 0.05 × 1000 = 60. The 1e-9 keeps
  // a result just above 60 from rounding up to 61.
  const double rest_us = std::ceil(1.2 * share * 1000.0 - 1e-9);
  return rest_us >= kMaxRestUs ? kMaxRestUs : static_cast<int>(rest_us);
}

void KernelShare::Rest() const {
  // rest_ns_ is at most 250000, so it fits the nanosecond field without carrying into seconds.
  const timespec rest{0, rest_ns_};
  // An interrupted rest is simply shorter: the next rest comes a millisecond later.
  (void)clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, nullptr);
}

std::string Describe(const Scheduling& s) {
  switch (s.reason) {
    case SchedulingReason::kRealtime:
      return "SCHED_FIFO " + std::to_string(s.priority) + " on CPU " + std::to_string(s.cpu) +
             (s.lock_memory ? ", memory locked" : ", memory not locked");
    case SchedulingReason::kNotAsked:
      return "normal scheduling";
    case SchedulingReason::kDisabled:
      return "normal scheduling: --no-realtime";
    case SchedulingReason::kNoRight:
      return "normal scheduling: no right to real-time";
    case SchedulingReason::kSingleCpu:
      return "normal scheduling: single CPU";
    case SchedulingReason::kRefused:
      return std::string("normal scheduling: real-time refused (") + std::strerror(s.error) + ")";
  }
  return "normal scheduling";
}

std::string StartupNotice(const Scheduling& plan, std::string_view program) {
  const std::string path = program.empty() ? std::string("<program>") : std::string(program);
  switch (plan.reason) {
    case SchedulingReason::kNoRight:
      return "the clamp loop runs at normal priority: no right to real-time scheduling; grant "
             "it with: sudo setcap cap_sys_nice+ep " +
             path + " (the package does this)";
    case SchedulingReason::kSingleCpu:
      return "the clamp loop runs at normal priority: only one CPU is available, and a "
             "real-time loop on it would freeze the window";
    case SchedulingReason::kRealtime:
      // A real-time plan with memory locking needs no notice; only the unlocked case advises the
      // extra capability.
      if (plan.lock_memory) return {};
      return "the clamp loop runs real-time, but its memory cannot be locked (RLIMIT_MEMLOCK), "
             "so a page fault may still stall it; allow it with: sudo setcap "
             "cap_sys_nice,cap_ipc_lock+ep " +
             path;
    case SchedulingReason::kNotAsked:
    case SchedulingReason::kDisabled:
    case SchedulingReason::kRefused:
      return {};
  }
  return {};
}

std::string ExecutablePath() {
  char buffer[4096];
  // readlink does not append a terminator; the string is built from the returned length. An error
  // or an empty result gives "".
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The steps run in order: lock memory, pin the thread, then switch to SCHED_FIFO. A failed lock
// only clears lock_memory and keeps the plan real-time. A failed affinity or scheduling change
// turns the result into kRefused.
Scheduling ApplyToCallingThread(const Scheduling& plan) {
  if (!plan.RealTime()) return plan;
  static std::atomic<bool> said_refused{false};
  static std::atomic<bool> said_unlocked{false};

  Scheduling in_effect = plan;
  if (plan.lock_memory) {
    const int error = LockProcessMemoryOnce();
    if (error != 0) {
      in_effect.lock_memory = false;
      in_effect.error = static_cast<std::int16_t>(error);
      if (error != ENOTSUP) {
        SayOnce(said_unlocked, std::string("could not lock the process's memory (") +
                                   std::strerror(error) + "); the clamp loop runs unlocked");
      }
    }
  }

  // The affinity is saved so that a refused SCHED_FIFO does not leave a normal-priority thread
  // pinned to the CPU set aside for the loop.
  const std::vector<int> before = CallingThreadCpus();
  int error = 0;
  if (!SetCallingThreadCpus({plan.cpu})) {
    // sched_setaffinity reports through errno, while pthread_setschedparam returns its error code
    // directly.
    error = errno;
  } else {
    sched_param param{};
    param.sched_priority = plan.priority;
    error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error != 0) (void)SetCallingThreadCpus(before);
  }
  if (error != 0) {
    // The refusal drops the whole plan: the result carries only kRefused and the errno, not any
    // memory-lock outcome.
    Scheduling normal;
    normal.reason = SchedulingReason::kRefused;
    normal.error = static_cast<std::int16_t>(error);
    SayOnce(said_refused, std::string("real-time scheduling refused (") + std::strerror(error) +
                              "); the clamp loop runs at normal priority");
    return normal;
  }
  // The stack is touched only once the thread runs real-time on its CPU, since only then is a
  // later page fault worth avoiding.
  PreTouchStack();
  return in_effect;
}

bool KeepCallingThreadOffCpu(int cpu) {
  // Allowed {0,1,2,3} with cpu 3 narrows to {0,1,2}. Allowed {3} alone leaves nothing, so nothing
  // changes and the result is false.
  std::vector<int> others;
  for (int c : CallingThreadCpus())
    if (c != cpu) others.push_back(c);
  if (others.empty()) return false;
  return SetCallingThreadCpus(others);
}

std::vector<int> CallingThreadCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  // On failure the list is empty. ProbeSystem then sees fewer than two CPUs, and any --cpu option
  // is rejected.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  // Scanning every index up to CPU_SETSIZE yields the CPUs in ascending order, which
  // DecideScheduling relies on.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(static_cast<std::size_t>(c), &set)) cpus.push_back(c);
  return cpus;
}

}  // namespace vireo::threads
