// Loop threads under control of the window thread: a thousand stops and starts of the clamp
// loop, the hold loop and pause/resume with never two loops alive and no port access from a
// loop after its stop returned (the recorder tags each access with its thread); priorities;
// the first step and the step after a resume; shut-down with a loop running.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <set>
#include <thread>

#include "four_cell/engine/engine.h"
#include "platform/threads/loop_thread.h"
#include "tests/engine/engine_test_support.h"
#include "two_cell/engine/engine.h"

namespace vireo {
namespace {

using namespace vireo::test;
using threads::LoopThread;

// Watches the recorder's log in windows between two control operations. Between operations
// the window thread makes no port access, so every access in such a window comes from a loop
// thread: from none when no loop should run, and from exactly one thread otherwise. A loop
// that outlived its stop, or ran beside its successor, shows up as an access where none
// belongs or as a second thread in one window (two live threads never share an id).
class LogWindows {
 public:
  explicit LogWindows(io::RecordingBus& bus) : bus_(bus) {}

  // An operation has just returned: a new window opens.
  void Open() { mark_ = bus_.LogSize(); }

  // Waits until the loop expected in this window has made `accesses` more accesses.
  void AwaitLoop(std::size_t accesses) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bus_.LogSize() < mark_ + accesses) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop made no port access";
      // Sleep rather than spin: a spinning window thread would starve the hold loop, which
      // runs at a lower priority, whenever the other core is busy.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  // The next operation is about to begin: checks what the window holds. `clamp` tells which
  // kind of loop should have run: the clamp loop triggers the ADC, the hold loop never does.
  void Close(bool loop_expected, bool clamp = false) {
    const auto log = bus_.Log();
    std::set<std::thread::id> threads;
    bool triggered = false;
    for (std::size_t i = mark_; i < log.size(); ++i) {
      EXPECT_NE(log[i].thread, window_thread_) << "window thread accessed the board";
      threads.insert(log[i].thread);
      triggered |= log[i].port == kAdcTrigger;
    }
    if (!loop_expected) {
      EXPECT_TRUE(threads.empty()) << "a stopped loop reached the board";
      bus_.ClearLog();  // nothing runs: keep the log short
    } else {
      EXPECT_EQ(threads.size(), 1u) << "more than one loop thread reached the board";
      EXPECT_EQ(triggered, clamp) << (clamp ? "hold loop ran instead of clamp loop"
                                            : "clamp loop ran instead of hold loop");
    }
  }

  // Board work of the window thread while the loop is paused: only its own accesses.
  void WindowThreadBoardWork() {
    const std::size_t before = bus_.LogSize();
    SetBaseAddress(kBase);
    DetectAndReset();
    const auto log = bus_.Log();
    ASSERT_GT(log.size(), before);
    for (std::size_t i = before; i < log.size(); ++i) {
      EXPECT_EQ(log[i].thread, window_thread_) << "a paused loop reached the board";
    }
    bus_.ClearLog();
  }

 private:
  io::RecordingBus& bus_;
  std::thread::id window_thread_ = std::this_thread::get_id();
  std::size_t mark_ = 0;
};

constexpr std::size_t kClampPassAccesses = 19;
constexpr std::size_t kHoldPassAccesses = 10;
constexpr std::size_t kTwoCellPassAccesses = 11;

class FourCellLoopTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    SetUpLikeTheWindow(s);
  }
  FourCellState s{};
};

TEST_F(FourCellLoopTest, ThousandStopsAndStartsNeverLeaveTwoLoopsOrALateAccess) {
  using Kind = four_cell::LoopControl::Kind;
  enum class Op { kStartClamp, kStartHold, kPauseResume, kStop };
  // Covers: start from nothing, replacing a loop of the other kind and of the same kind,
  // pause/resume of either kind and of nothing, stop of either kind and of nothing.
  constexpr Op kCycle[] = {Op::kStartClamp,  Op::kPauseResume, Op::kStartHold,  Op::kPauseResume,
                           Op::kStartHold,   Op::kStartClamp,  Op::kStartClamp, Op::kStop,
                           Op::kPauseResume, Op::kStop,        Op::kStartHold,  Op::kStop};
  four_cell::LoopControl control(s);
  LogWindows windows(bus);
  LoopThread::ResetPeak();
  Kind expected = Kind::kNone;

  for (int n = 0; n < 1000; ++n) {
    const Op op = kCycle[static_cast<std::size_t>(n) % std::size(kCycle)];
    windows.Close(expected != Kind::kNone, expected == Kind::kClamp);
    switch (op) {
      case Op::kStartClamp:
        control.StartClampLoop();
        expected = Kind::kClamp;
        break;
      case Op::kStartHold:
        control.StartHoldLoop();
        expected = Kind::kHold;
        break;
      case Op::kPauseResume:
        control.Pause();
        ASSERT_EQ(control.Running(), Kind::kNone);
        ASSERT_EQ(LoopThread::LiveCount(), 0);
        windows.WindowThreadBoardWork();
        control.Resume();
        break;
      case Op::kStop:
        control.StopLoops();
        expected = Kind::kNone;
        break;
    }
    windows.Open();
    ASSERT_EQ(control.Running(), expected) << "operation " << n;
    ASSERT_EQ(LoopThread::LiveCount(), expected == Kind::kNone ? 0 : 1) << "operation " << n;
    if (expected != Kind::kNone) {
      windows.AwaitLoop(expected == Kind::kClamp ? kClampPassAccesses : kHoldPassAccesses);
    }
    if (HasFatalFailure()) return;
  }
  windows.Close(expected != Kind::kNone, expected == Kind::kClamp);
  control.StopLoops();
  windows.Open();
  windows.Close(false);
  EXPECT_EQ(LoopThread::PeakLiveCount(), 1);
}

TEST_F(FourCellLoopTest, HoldLoopRunsBelowNormalPriorityClampLoopAtNormal) {
  errno = 0;
  const int window_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  four_cell::LoopControl control(s);
  LogWindows windows(bus);

  auto loop_nice = [&] {
    windows.Open();
    windows.AwaitLoop(kHoldPassAccesses);  // the priority is set before the first pass
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(control.ThreadId()));
    EXPECT_EQ(errno, 0);
    return nice;
  };
  control.StartHoldLoop();
  EXPECT_EQ(loop_nice(), std::min(window_nice + threads::kBelowNormalNiceSteps, 19));
  control.StartClampLoop();
  EXPECT_EQ(loop_nice(), window_nice);
  control.StopLoops();
  EXPECT_EQ(control.ThreadId(), 0);
}

TEST_F(FourCellLoopTest, FirstStepIsOneScanAndResumeTakesAFreshTPrevWithModelsUntouched) {
  // Counter readings, low byte then high byte: the driver's t_prev, then the first pass.
  constexpr std::uint16_t kStart = 0x8001, kFirst = 0x7F01;   // 256 counts: 64 us
  constexpr std::uint16_t kResume = 0x0010, kAfter = 0xFFF0;  // 32 counts across the reload
  const double tau = 1e-4;
  MakeStepProbe(s.hh_currents[2], 1, tau);
  ChemicalSynapse& idle = s.chem_synapses[5];  // disabled, with state a Reset would clear
  idle.s_prev = 0.123;
  idle.s_inf_prev = 0.456;
  ScriptCount(bus, kStart);
  ScriptCount(bus, kFirst);

  four_cell::LoopControl control(s);
  LogWindows windows(bus);
  control.StartClampLoop();
  windows.Open();
  windows.AwaitLoop(3 * kClampPassAccesses);
  control.Pause();
  EXPECT_NEAR(StepSeenBy(s.hh_currents[2].m_prev, tau), 64e-6, 1e-12);

  // Re-arm the probe while paused; the resumed loop must see only the new readings.
  MakeStepProbe(s.hh_currents[2], 1, tau);
  ScriptCount(bus, kResume);
  ScriptCount(bus, kAfter);
  bus.ClearLog();
  control.Resume();
  EXPECT_EQ(control.Running(), four_cell::LoopControl::Kind::kClamp);
  windows.Open();
  windows.AwaitLoop(3 * kClampPassAccesses);
  control.StopLoops();
  EXPECT_NEAR(StepSeenBy(s.hh_currents[2].m_prev, tau), 8e-6, 1e-12);
  EXPECT_EQ(idle.s_prev, 0.123);
  EXPECT_EQ(idle.s_inf_prev, 0.456);
  // The resumed thread read the time before it scanned.
  const auto log = bus.Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], io::W8(kTimerControl, 0xDE));
  EXPECT_EQ(log[3], io::W16(kAdcTrigger, 0x80));
}

TEST_F(FourCellLoopTest, ResumeStartsNothingAfterAPauseOfNothingOrAnInterveningStart) {
  using Kind = four_cell::LoopControl::Kind;
  four_cell::LoopControl control(s);
  control.Pause();
  control.Resume();
  EXPECT_EQ(control.Running(), Kind::kNone);

  control.StartHoldLoop();
  control.Pause();
  control.Pause();  // a second pause keeps what the first one found
  control.Resume();
  EXPECT_EQ(control.Running(), Kind::kHold);

  control.Pause();
  control.StartClampLoop();  // the window moved on: the pending resume is void
  control.Resume();
  EXPECT_EQ(control.Running(), Kind::kClamp);

  control.Pause();
  control.StopLoops();
  control.Resume();
  EXPECT_EQ(control.Running(), Kind::kNone);
  EXPECT_EQ(LoopThread::LiveCount(), 0);
}

TEST_F(FourCellLoopTest, ClosingTheControlStopsTheLoopAndWritesNothing) {
  LogWindows windows(bus);
  {
    four_cell::LoopControl control(s);
    control.StartHoldLoop();
    windows.Open();
    windows.AwaitLoop(kHoldPassAccesses);
  }
  EXPECT_EQ(LoopThread::LiveCount(), 0);
  windows.Open();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  windows.Close(false);  // nothing from the window thread at destruction, nothing late
}

// A bus that fails the process when the board is reached after it was destroyed, or written
// by the exiting thread while the process winds down.
class ExitWatchBus final : public io::PortBus {
 public:
  ~ExitWatchBus() override { destroyed.store(true); }
  std::uint8_t In8(std::uint16_t) override {
    Check(false);
    return 0x01;
  }
  std::uint16_t In16(std::uint16_t) override {
    Check(false);
    return 0x0000;
  }
  void Out8(std::uint16_t, std::uint8_t) override { Check(true); }
  void Out16(std::uint16_t, std::uint16_t) override { Check(true); }

  std::atomic<bool> destroyed{false};
  std::atomic<bool> exiting{false};
  std::atomic<long> accesses{0};
  std::thread::id exiting_thread;

 private:
  void Check(bool write) {
    if (destroyed.load()) _exit(3);
    if (write && exiting.load() && std::this_thread::get_id() == exiting_thread) _exit(4);
    accesses.fetch_add(1);
  }
};
// Built before main, so it is destroyed after every exit handler registered later.
ExitWatchBus exit_watch_bus;

TEST(EngineShutDownTest, ExitStopsARunningLoopBeforeTheBusGoesAndWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        exit_watch_bus.exiting_thread = std::this_thread::get_id();
        io::SetPortBus(&exit_watch_bus);
        SetBaseAddress(kBase);
        static FourCellState exit_state;
        SetUpLikeTheWindow(exit_state);
        // Never destroyed, as a window that is not torn down: only the exit path stops it.
        alignas(
            four_cell::LoopControl) static unsigned char storage[sizeof(four_cell::LoopControl)];
        auto* control = new (storage) four_cell::LoopControl(exit_state);
        control->StartClampLoop();
        while (exit_watch_bus.accesses.load() < 1000) std::this_thread::yield();
        exit_watch_bus.exiting.store(true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

class TwoCellLoopTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    SetUpLikeTheWindow(s);
  }
  TwoCellState s{};
};

TEST_F(TwoCellLoopTest, StopsStartsAndPausesNeverLeaveTwoLoopsOrALateAccess) {
  using Kind = two_cell::LoopControl::Kind;
  enum class Op { kStart, kPauseResume, kStop };
  constexpr Op kCycle[] = {Op::kStart, Op::kPauseResume, Op::kStart,
                           Op::kStop,  Op::kPauseResume, Op::kStop};
  two_cell::LoopControl control(s);
  LogWindows windows(bus);
  LoopThread::ResetPeak();
  Kind expected = Kind::kNone;
  for (int n = 0; n < 600; ++n) {
    const Op op = kCycle[static_cast<std::size_t>(n) % std::size(kCycle)];
    windows.Close(expected != Kind::kNone, true);
    switch (op) {
      case Op::kStart:
        control.StartClampLoop();
        expected = Kind::kClamp;
        break;
      case Op::kPauseResume:
        control.Pause();
        ASSERT_EQ(LoopThread::LiveCount(), 0);
        windows.WindowThreadBoardWork();
        control.Resume();
        break;
      case Op::kStop:
        control.StopLoops();
        expected = Kind::kNone;
        break;
    }
    windows.Open();
    ASSERT_EQ(control.Running(), expected) << "operation " << n;
    ASSERT_EQ(LoopThread::LiveCount(), expected == Kind::kNone ? 0 : 1) << "operation " << n;
    if (expected != Kind::kNone) windows.AwaitLoop(kTwoCellPassAccesses);
    if (HasFatalFailure()) return;
  }
  windows.Close(expected != Kind::kNone, expected == Kind::kClamp);
  control.StopLoops();
  windows.Open();
  windows.Close(false);
  EXPECT_EQ(LoopThread::PeakLiveCount(), 1);
}

TEST_F(TwoCellLoopTest, FirstStepIsOneScanAndResumeKeepsTheModels) {
  const double tau = 1e-4;
  MakeStepProbe(s.hh_currents[7], 0, tau);
  ScriptCount(bus, 0x8001);
  ScriptCount(bus, 0x7F01);  // 64 us later
  two_cell::LoopControl control(s);
  LogWindows windows(bus);
  control.StartClampLoop();
  windows.Open();
  windows.AwaitLoop(3 * kTwoCellPassAccesses);
  control.Pause();
  EXPECT_NEAR(StepSeenBy(s.hh_currents[7].m_prev, tau), 64e-6, 1e-12);
  const double m_paused = s.hh_currents[7].m_prev;
  control.Resume();
  windows.Open();
  windows.AwaitLoop(3 * kTwoCellPassAccesses);
  control.StopLoops();
  EXPECT_EQ(s.hh_currents[7].m_prev, m_paused);  // a Reset would have closed the gate
}

}  // namespace
}  // namespace vireo
