// Real-time scheduling of the clamp loop: the choice for every combination of rights and
// options (on posed machines, so it runs anywhere), the words the operator sees, a refusal at
// run time, and -- where this machine allows it -- a real SCHED_FIFO clamp loop on the
// simulated rig that keeps every other thread off its CPU and stops completely on return.
#include "platform/threads/realtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/board/board.h"
#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "platform/threads/loop_thread.h"
#include "rig/clock.h"
#include "rig/rig.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"

namespace vireo::threads {
namespace {

using R = SchedulingReason;

// A two-CPU workstation where the process has every right: root with its capabilities.
SystemProbe Workstation() {
  SystemProbe p;
  p.root = true;
  p.caps_known = true;
  p.cap_sys_nice = true;
  p.cap_ipc_lock = true;
  p.memlock_limit = 8 << 20;
  p.online_cpus = 2;
  p.allowed_cpus = {0, 1};
  return p;
}

// The packaged program run by a user: cap_sys_nice from setcap, nothing else.
SystemProbe WithFileCapability() {
  SystemProbe p = Workstation();
  p.root = false;
  p.cap_ipc_lock = false;
  return p;
}

// A user with no capability; RLIMIT_RTPRIO as limits.conf gives it.
SystemProbe UserWithRtprio(std::uint64_t limit) {
  SystemProbe p = WithFileCapability();
  p.cap_sys_nice = false;
  p.rtprio_limit = limit;
  return p;
}

RealtimeOptions Options(bool enabled = true, int priority = kDefaultRtPriority,
                        std::optional<int> cpu = std::nullopt) {
  return RealtimeOptions{enabled, priority, cpu};
}

TEST(SchedulingDecisionTest, ChoiceForEachCombinationOfRightsAndOptions) {
  SystemProbe container_root = Workstation();  // uid 0 with its capabilities dropped
  container_root.cap_sys_nice = false;
  container_root.cap_ipc_lock = false;
  SystemProbe root_caps_unreadable = Workstation();
  root_caps_unreadable.caps_known = false;
  root_caps_unreadable.cap_sys_nice = false;
  root_caps_unreadable.cap_ipc_lock = false;
  SystemProbe nobody = UserWithRtprio(0);
  SystemProbe single = Workstation();
  single.online_cpus = 1;
  single.allowed_cpus = {0};
  SystemProbe pinned_by_taskset = Workstation();  // four CPUs online, the shell allowed one
  pinned_by_taskset.online_cpus = 4;
  pinned_by_taskset.allowed_cpus = {2};
  SystemProbe gappy = Workstation();
  gappy.online_cpus = 4;
  gappy.allowed_cpus = {0, 2, 3};
  SystemProbe unlimited_memlock = WithFileCapability();
  unlimited_memlock.memlock_limit = kUnlimited;
  SystemProbe single_no_right = nobody;
  single_no_right.online_cpus = 1;
  single_no_right.allowed_cpus = {0};

  struct Case {
    const char* what;
    SystemProbe probe;
    RealtimeOptions options;
    R reason;
    int priority;  // when real-time
    int cpu;       // when real-time
    bool lock;     // when real-time
  };
  const Case cases[] = {
      {"root, defaults", Workstation(), Options(), R::kRealtime, 80, 1, true},
      {"root, --rt-priority 98 --cpu 0", Workstation(), Options(true, 98, 0), R::kRealtime, 98, 0,
       true},
      {"root, --rt-priority 1", Workstation(), Options(true, 1), R::kRealtime, 1, 1, true},
      {"setcap cap_sys_nice: no memory lock", WithFileCapability(), Options(), R::kRealtime, 80, 1,
       false},
      {"cap_sys_nice, RLIMIT_MEMLOCK unlimited", unlimited_memlock, Options(), R::kRealtime, 80, 1,
       true},
      {"RLIMIT_RTPRIO 99", UserWithRtprio(99), Options(), R::kRealtime, 80, 1, false},
      {"RLIMIT_RTPRIO unlimited", UserWithRtprio(kUnlimited), Options(), R::kRealtime, 80, 1,
       false},
      {"RLIMIT_RTPRIO 50, --rt-priority 50", UserWithRtprio(50), Options(true, 50), R::kRealtime,
       50, 1, false},
      {"RLIMIT_RTPRIO 50 below the default 80", UserWithRtprio(50), Options(), R::kNoRight, 0, 0,
       false},
      {"no right at all", nobody, Options(), R::kNoRight, 0, 0, false},
      {"root in a container without cap_sys_nice", container_root, Options(), R::kNoRight, 0, 0,
       false},
      {"root, capabilities unreadable", root_caps_unreadable, Options(), R::kRealtime, 80, 1, true},
      {"--no-realtime with every right", Workstation(), Options(false), R::kDisabled, 0, 0, false},
      {"--no-realtime without a right", nobody, Options(false), R::kDisabled, 0, 0, false},
      {"one CPU online", single, Options(), R::kSingleCpu, 0, 0, false},
      {"one CPU allowed of four", pinned_by_taskset, Options(), R::kSingleCpu, 0, 0, false},
      {"one CPU and no right: the CPU is the reason", single_no_right, Options(), R::kSingleCpu, 0,
       0, false},
      {"default CPU is the last allowed", gappy, Options(), R::kRealtime, 80, 3, true},
      {"--cpu 2 among 0,2,3", gappy, Options(true, 80, 2), R::kRealtime, 80, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SchedulingDecision d = DecideScheduling(c.probe, c.options);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.plan.reason, c.reason);
    if (c.reason != R::kRealtime) continue;
    EXPECT_EQ(d.plan.priority, c.priority);
    EXPECT_EQ(d.plan.cpu, c.cpu);
    EXPECT_EQ(d.plan.lock_memory, c.lock);
  }
}

TEST(SchedulingDecisionTest, RefusesOutOfRangePriorityAndCpusItMayNotUse) {
  SystemProbe gappy = Workstation();
  gappy.online_cpus = 4;
  gappy.allowed_cpus = {0, 2, 3};
  struct Case {
    SystemProbe probe;
    RealtimeOptions options;
    const char* message;
  };
  const Case cases[] = {
      {Workstation(), Options(true, 0),
       "--rt-priority 0: the real-time priority must be between 1 "
       "and 98"},
      {Workstation(), Options(true, 99),
       "--rt-priority 99: the real-time priority must be "
       "between 1 and 98"},
      {Workstation(), Options(true, -5), "--rt-priority -5:"},
      {Workstation(), Options(true, 80, 2),
       "--cpu 2: not a CPU this process may run on (online and allowed: 0-1)"},
      {Workstation(), Options(true, 80, -1), "--cpu -1:"},
      {gappy, Options(true, 80, 1), "(online and allowed: 0,2-3)"},
      // Refused even where it would not be used: a typo should not wait for the next run.
      {Workstation(), Options(false, 80, 7), "--cpu 7:"},
      {UserWithRtprio(0), Options(true, 120), "--rt-priority 120:"},
  };
  for (const Case& c : cases) {
    const SchedulingDecision d = DecideScheduling(c.probe, c.options);
    EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
  }
}

// The rest hands the kernel's share of the loop's CPU back in small pieces, with a fifth to
// spare: none where the kernel does not throttle, never more than kMaxRestUs, and only for a
// loop that runs real-time.
TEST(SchedulingDecisionTest, TheRestFollowsTheKernelsThrottling) {
  struct Case {
    std::int64_t runtime_us, period_us;
    int rest_us;
  };
  const Case cases[] = {
      {950'000, 1'000'000, 60},   // the kernel's default: 5 % for normal tasks
      {95'000, 100'000, 60},      // the same share over a shorter period
      {900'000, 1'000'000, 120},  // an administrator's 10 %
      {-1, 1'000'000, 0},         // throttling switched off
      {1'000'000, 1'000'000, 0},  // a runtime as long as the period: no throttling either
      {500'000, 1'000'000, kMaxRestUs},
      {0, 1'000'000, kMaxRestUs},
      {950'000, 0, 0},  // a period no kernel gives: read as no throttling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.runtime_us) + "/" + std::to_string(c.period_us));
    SystemProbe p = Workstation();
    p.rt_runtime_us = c.runtime_us;
    p.rt_period_us = c.period_us;
    EXPECT_EQ(RestFor(p), c.rest_us);
    EXPECT_EQ(DecideScheduling(p, Options()).plan.rest_us, c.rest_us);
    EXPECT_EQ(DecideScheduling(p, Options(false)).plan.rest_us, 0);
  }
}

TEST(SchedulingDecisionTest, WhatTheOperatorReadsInTheMonitorAndOnStderr) {
  const std::string exe = "/usr/bin/Vireo4";
  auto plan = [](const SystemProbe& p, RealtimeOptions o) { return DecideScheduling(p, o).plan; };
  SystemProbe single = Workstation();
  single.online_cpus = 1;
  single.allowed_cpus = {0};
  Scheduling refused;
  refused.reason = R::kRefused;
  refused.error = EPERM;

  struct Case {
    Scheduling s;
    const char* line;
    const char* notice;  // "" for none
  };
  const Case cases[] = {
      {plan(Workstation(), Options()), "SCHED_FIFO 80 on CPU 1, memory locked", ""},
      {plan(WithFileCapability(), Options(true, 60, 0)),
       "SCHED_FIFO 60 on CPU 0, memory not locked",
       "sudo setcap cap_sys_nice,cap_ipc_lock+ep /usr/bin/Vireo4"},
      {plan(UserWithRtprio(0), Options()), "normal scheduling: no right to real-time",
       "no right to real-time scheduling; grant it with: sudo setcap cap_sys_nice+ep "
       "/usr/bin/Vireo4 (the package does this)"},
      {plan(Workstation(), Options(false)), "normal scheduling: --no-realtime", ""},
      {plan(single, Options()), "normal scheduling: single CPU", "only one CPU is available"},
      {refused, "normal scheduling: real-time refused (Operation not permitted)", ""},
      {Scheduling{}, "normal scheduling", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(c.s), c.line);
    const std::string notice = StartupNotice(c.s, exe);
    if (std::string(c.notice).empty()) {
      EXPECT_EQ(notice, "") << c.line;
    } else {
      EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
      EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
    }
  }
}

// The capability bits read through capget, against the kernel's own text in /proc.
TEST(SystemProbeTest, ReadsTheEffectiveCapabilitiesAndCpusOfThisProcess) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::uint64_t eff = 0;
  bool found = false;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      eff = std::stoull(line.substr(7), nullptr, 16);
      found = true;
    }
  }
  if (!found) GTEST_SKIP() << "no CapEff in /proc/self/status";
  const SystemProbe p = ProbeSystem();
  EXPECT_TRUE(p.caps_known);
  EXPECT_EQ(p.cap_sys_nice, ((eff >> 23) & 1U) != 0);  // CAP_SYS_NICE
  EXPECT_EQ(p.cap_ipc_lock, ((eff >> 14) & 1U) != 0);  // CAP_IPC_LOCK
  EXPECT_EQ(p.allowed_cpus, CallingThreadCpus());
  EXPECT_GE(p.online_cpus, static_cast<int>(p.allowed_cpus.size()));
}

// The policy and CPUs of a thread by kernel id, as `chrt -p` and `taskset -p` would show them.
int PolicyOf(pid_t tid) {
  return sched_getscheduler(tid);
}
// How often a thread has given up its CPU of its own accord (slept), from /proc.
long VoluntarySwitchesOf(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  const std::string key = "voluntary_ctxt_switches:";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}
int PriorityOf(pid_t tid) {
  sched_param param{};
  sched_getparam(tid, &param);
  return param.sched_priority;
}
std::vector<int> CpusOf(pid_t tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(static_cast<std::size_t>(c), &set)) cpus.push_back(c);
  return cpus;
}
void SetCallingThreadCpus(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(static_cast<std::size_t>(c), &set);
  sched_setaffinity(0, sizeof set, &set);
}
// The threads of this process, by kernel id.
std::vector<pid_t> ThreadsOfThisProcess() {
  std::vector<pid_t> tids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    tids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return tids;
}
// Every thread of this process whose affinity includes `cpu`, but those in `ignored`.
std::vector<pid_t> ThreadsAllowedOn(int cpu, const std::vector<pid_t>& ignored) {
  std::vector<pid_t> tids;
  for (const pid_t tid : ThreadsOfThisProcess()) {
    if (std::find(ignored.begin(), ignored.end(), tid) != ignored.end()) continue;
    for (int c : CpusOf(tid)) {
      if (c == cpu) tids.push_back(tid);
    }
  }
  return tids;
}
bool Has(const std::vector<int>& cpus, int cpu) {
  for (int c : cpus)
    if (c == cpu) return true;
  return false;
}

TEST(ApplySchedulingTest, ARefusalLeavesTheThreadAsItWasAndIsReportedOnce) {
  Scheduling impossible;  // a CPU no machine here has online
  impossible.reason = R::kRealtime;
  impossible.priority = 80;
  impossible.cpu = 1000;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    std::thread([&] {
      const std::vector<int> before = CallingThreadCpus();
      const Scheduling got = ApplyToCallingThread(impossible);
      EXPECT_EQ(got.reason, R::kRefused);
      EXPECT_EQ(got.error, EINVAL);
      EXPECT_EQ(CallingThreadCpus(), before);
      EXPECT_EQ(PolicyOf(0), SCHED_OTHER);
    }).join();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("real-time scheduling refused (Invalid argument); the clamp loop runs at "
                     "normal priority\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("refused", err.find("refused") + 1), std::string::npos) << "said twice";

  for (const R normal : {R::kNotAsked, R::kDisabled, R::kNoRight, R::kSingleCpu}) {
    Scheduling plan;
    plan.reason = normal;
    EXPECT_EQ(ApplyToCallingThread(plan).reason, normal);
    EXPECT_EQ(PolicyOf(0), SCHED_OTHER);
  }
}

// Where this machine grants real-time: the four-cell clamp loop on the simulated rig under
// SCHED_FIFO, started and stopped from a "window" thread kept off the loop's CPU.
class RealtimeClampLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const SchedulingDecision d = DecideScheduling(ProbeSystem(), RealtimeOptions{});
    ASSERT_EQ(d.error, "");
    plan_ = d.plan;
    if (!plan_.RealTime()) GTEST_SKIP() << "this machine: " << Describe(plan_);

    io::SetPortBus(&rig_);
    SetBaseAddress(0x320);
    ASSERT_EQ(DetectAndReset(OutputWiring::kFourCellDemux), 3);
    // Counter 0 runs either way; whether the start-up wait caught counter 2 on a loaded
    // machine is the board tests' business, not this one's.
    (void)ProgramTimer();
    const std::array<std::int16_t, 4> channels{0, 1, 2, 3};
    const std::array<std::uint16_t, 4> codes{GainCode(8), GainCode(8), GainCode(8), GainCode(8)};
    LoadChannelList(4, channels.data(), codes.data());
    state_ = FourCellState{};
    state_.scan_length = 4;
    for (std::size_t c = 0; c < 4; ++c) {
      state_.scan_channels[c] = static_cast<std::int16_t>(c);
      state_.adc_volts_per_count[c] = VoltsPerCount(8);
      state_.amp_gain[c] = 10.0;
      state_.out_gain[c] = 0.1;
    }
  }
  void TearDown() override { io::SetPortBus(nullptr); }

  // Starts the clamp loop under the plan; the pass counts its entries and exits.
  void StartClampLoop(LoopThread& loop) {
    loop.Start(
        plan_, [] { return ElapsedSeconds(); },
        [this](double& t_prev) {
          entered_.fetch_add(1, std::memory_order_relaxed);
          four_cell::ClampPass(state_, t_prev);
          left_.fetch_add(1, std::memory_order_release);
        });
  }

  // Waits (bounded) until the loop has made `more` passes past `from`.
  bool AwaitPasses(long from, long more) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (left_.load(std::memory_order_acquire) < from + more) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  Scheduling plan_;
  rig::SteadyClock clock_;
  rig::Rig rig_{clock_};
  static inline FourCellState state_;
  std::atomic<long> entered_{0};
  std::atomic<long> left_{0};
};

TEST_F(RealtimeClampLoopTest, RunsOnItsOwnCpuUnderFifoAndStopsCompletelyOnReturn) {
  // This thread plays the program's main (window) thread: it narrows its CPUs before it
  // starts anything, so every thread it creates afterwards (the telemetry consumer) inherits
  // that. Its own CPUs come back at the end, for the tests that follow.
  struct Restore {
    std::vector<int> cpus;
    ~Restore() { SetCallingThreadCpus(cpus); }
  } restore{CallingThreadCpus()};
  // Threads that were there before (a sanitizer's own) are not the program's: in a program
  // none exists when start-up narrows the window thread's CPUs.
  std::vector<pid_t> before_start_up = ThreadsOfThisProcess();
  std::erase(before_start_up, gettid());
  ASSERT_TRUE(KeepCallingThreadOffCpu(plan_.cpu));
  EXPECT_FALSE(Has(CallingThreadCpus(), plan_.cpu));

  LoopThread loop;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const long before = left_.load();
    StartClampLoop(loop);
    ASSERT_TRUE(AwaitPasses(before, 1000)) << "the real-time loop made no progress";

    const pid_t tid = loop.ThreadId();
    ASSERT_NE(tid, 0);
    EXPECT_EQ(PolicyOf(tid), SCHED_FIFO);
    EXPECT_EQ(PriorityOf(tid), 80);
    EXPECT_EQ(CpusOf(tid), std::vector<int>{plan_.cpu});
    const std::optional<Scheduling> in_effect = loop.InEffect();
    ASSERT_TRUE(in_effect.has_value());
    EXPECT_EQ(Describe(*in_effect).rfind("SCHED_FIFO 80 on CPU " + std::to_string(plan_.cpu), 0),
              0U)
        << Describe(*in_effect);

    // A consumer started while the loop runs: it may not use the loop's CPU, and it never
    // lands there; no thread of the process but the loop may.
    std::atomic<bool> consumer_on_loop_cpu{false};
    std::atomic<bool> consumer_stop{false};
    std::thread consumer([&] {
      while (!consumer_stop.load()) {
        if (sched_getcpu() == plan_.cpu) consumer_on_loop_cpu.store(true);
        std::this_thread::yield();
      }
    });
    EXPECT_EQ(ThreadsAllowedOn(plan_.cpu, before_start_up), std::vector<pid_t>{tid});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    consumer_stop.store(true);
    consumer.join();
    EXPECT_FALSE(consumer_on_loop_cpu.load());
    EXPECT_NE(sched_getcpu(), plan_.cpu);

    loop.Stop();
    const long at_stop = left_.load(std::memory_order_acquire);
    EXPECT_EQ(entered_.load(), at_stop) << "a pass was still running after Stop() returned";
    EXPECT_FALSE(loop.Running());
    EXPECT_FALSE(loop.InEffect().has_value());
    EXPECT_EQ(LoopThread::LiveCount(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(entered_.load(), at_stop) << "the loop went on after Stop() returned";
  }

  // The hold loop that follows is never real-time, and stays off the clamp loop's CPU.
  std::atomic<bool> held{false};
  loop.Start(
      Priority::kBelowNormal, [] { return 0; },
      [&](int&) { held.store(true, std::memory_order_release); });
  while (!held.load(std::memory_order_acquire)) std::this_thread::yield();
  const pid_t hold_tid = loop.ThreadId();
  EXPECT_EQ(PolicyOf(hold_tid), SCHED_OTHER);
  EXPECT_FALSE(Has(CpusOf(hold_tid), plan_.cpu));
  EXPECT_FALSE(loop.InEffect().has_value());
  loop.Stop();
  // The rig saw the loop drive it: the cells lived on through the passes.
  EXPECT_GT(rig_.CellTimeSeconds(), 0.0);
}

// The program's own loop control carries start-up's plan to every clamp loop it starts (a
// resume after a base-address change included), and never to the hold loop.
TEST_F(RealtimeClampLoopTest, LoopControlStartsEveryClampLoopUnderThePlan) {
  four_cell::LoopControl control(state_);
  EXPECT_EQ(Describe(control.ClampScheduling()), "normal scheduling");  // until start-up says
  control.SetClampScheduling(plan_);
  EXPECT_EQ(control.ClampScheduling().reason, R::kRealtime);

  auto await_thread = [&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (control.ThreadId() == 0 || !control.ClampScheduling().RealTime() ||
           PolicyOf(control.ThreadId()) != SCHED_FIFO) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  };
  control.StartClampLoop();
  ASSERT_TRUE(await_thread()) << Describe(control.ClampScheduling());
  EXPECT_EQ(CpusOf(control.ThreadId()), std::vector<int>{plan_.cpu});

  control.Pause();
  control.Resume();
  ASSERT_TRUE(await_thread()) << "after a resume";

  control.StartHoldLoop();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (control.ThreadId() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  EXPECT_EQ(PolicyOf(control.ThreadId()), SCHED_OTHER);
  control.StopLoops();
}

// A clamp loop the system refuses real-time when it starts (here: a CPU no machine has) runs
// at normal priority and says so in the stream before its first pass, where a recording
// keeps it; a loop that is granted real-time says nothing.
TEST_F(RealtimeClampLoopTest, ARefusedLoopStartIsAnEventBeforeItsFirstPass) {
  struct Events final : telemetry::RowSink {
    void Rows(std::span<const telemetry::PassRecord> records) override {
      std::lock_guard lock(mutex);
      rows += records.size();
    }
    void Event(const telemetry::LoopEvent& e) override {
      std::lock_guard lock(mutex);
      if (e.kind != telemetry::EventKind::kRealtimeRefused) return;
      details.push_back(e.detail);
      rows_before.push_back(rows);
    }
    std::mutex mutex;
    std::size_t rows = 0;
    std::vector<std::string> details;
    std::vector<std::size_t> rows_before;
  } events;
  telemetry::Tap tap;
  telemetry::Consumer consumer(tap);
  consumer.Attach(&events);
  four_cell::LoopControl control(state_);
  control.SetTelemetry(&tap, &consumer);
  auto run_passes = [&](const Scheduling& plan) {
    control.SetClampScheduling(plan);
    const std::uint64_t from = tap.PushedCount();
    control.StartClampLoop();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tap.PushedCount() < from + 1000 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int policy = PolicyOf(control.ThreadId());
    const std::string said = Describe(control.ClampScheduling());
    // Over 100 ms more: rests (sleeps) are for a loop that was granted real-time only.
    const long sleeps_before = VoluntarySwitchesOf(control.ThreadId());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long sleeps = VoluntarySwitchesOf(control.ThreadId()) - sleeps_before;
    control.StopLoops();
    return std::tuple{policy, said, sleeps};
  };

  Scheduling impossible = plan_;
  impossible.cpu = 1000;
  testing::internal::CaptureStderr();
  const auto [refused_policy, refused_line, refused_sleeps] = run_passes(impossible);
  (void)testing::internal::GetCapturedStderr();
  const auto [granted_policy, granted_line, granted_sleeps] = run_passes(plan_);
  consumer.Stop();

  EXPECT_LE(refused_sleeps, 5) << "a loop refused real-time has no throttle to rest for";
  if (plan_.rest_us > 0) {
    EXPECT_GE(granted_sleeps, 25);
  }

  EXPECT_EQ(refused_policy, SCHED_OTHER);
  EXPECT_EQ(refused_line, "normal scheduling: real-time refused (Invalid argument)");
  EXPECT_EQ(granted_policy, SCHED_FIFO) << granted_line;
  EXPECT_EQ(events.details,
            std::vector<std::string>{"normal scheduling: real-time refused (Invalid argument)"});
  EXPECT_EQ(events.rows_before, std::vector<std::size_t>{0}) << "not before the loop's passes";
  EXPECT_GE(events.rows, 2000U);
}

// The real-time clamp loop rests about once a millisecond of clamping when the kernel
// throttles (here, as on every stock kernel), so it never meets the throttle's 50 ms hold;
// without a rest in the plan it never sleeps at all.
TEST_F(RealtimeClampLoopTest, TheLoopRestsOnceAMillisecondWhenThePlanSaysSo) {
  four_cell::LoopControl control(state_);
  auto sleeps_in = [&](const Scheduling& plan, std::chrono::milliseconds span) {
    control.SetClampScheduling(plan);
    control.StartClampLoop();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((control.ThreadId() == 0 || PolicyOf(control.ThreadId()) != SCHED_FIFO) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const pid_t tid = control.ThreadId();
    const long before = VoluntarySwitchesOf(tid);
    std::this_thread::sleep_for(span);
    const long after = VoluntarySwitchesOf(tid);
    control.StopLoops();
    return after - before;
  };
  Scheduling resting = plan_;
  resting.rest_us = 60;
  Scheduling spinning = plan_;
  spinning.rest_us = 0;
  // 200 ms of clamping: some 200 rests (fewer if the machine kept the loop waiting).
  const long rests = sleeps_in(resting, std::chrono::milliseconds(200));
  EXPECT_GE(rests, 50);
  EXPECT_LE(rests, 400);
  EXPECT_LE(sleeps_in(spinning, std::chrono::milliseconds(200)), 5);
}

}  // namespace
}  // namespace vireo::threads
