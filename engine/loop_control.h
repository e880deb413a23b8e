// What the two programs' engines share: starting, stopping, pausing and resuming the one loop
// thread over a program's loop kinds.
//
// A program describes its loops with a small struct (its "loops"):
//
//   struct FourCellLoops {
//     using State = FourCellState;
//     static void ClampPass(State& s, double& t_prev, telemetry::Tap* tap);  // every program
//     static void HoldPass(const State& s);             // only where a hold loop exists
//   };
//
// and LoopControl<FourCellLoops> offers StartHoldLoop() only when HoldPass exists.
//
// With telemetry attached (SetTelemetry) every clamp pass pushes its record through the tap,
// each clamp loop start opens a new segment of the loop's clock, and a pause and its resume
// are posted as loop events in their place among the records.
#pragma once

#include <sys/types.h>

#include <optional>

#include "core/board/board.h"
#include "platform/threads/loop_thread.h"
#include "platform/threads/realtime.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"

namespace vireo::engine {

enum class LoopKind { kNone, kClamp, kHold };

template <class Loops>
concept HasHoldLoop = requires(const typename Loops::State& s) {
  Loops::HoldPass(s);
};

// Starts and stops the loop thread. Every method belongs to the window thread. The window
// writes the clamp state only while Running() is kNone (after StopLoops or Pause).
template <class Loops>
class LoopControl {
 public:
  using State = typename Loops::State;
  using Kind = LoopKind;

  explicit LoopControl(State& s) : state_(s) {}
  ~LoopControl() { StopLoops(); }  // stops a running loop; writes nothing to the board
  LoopControl(const LoopControl&) = delete;
  LoopControl& operator=(const LoopControl&) = delete;

  // One loop thread serves every kind, so stopping it stops "the clamp loop, then the hold
  // loop". Complete on return; the outputs keep the last words the loop wrote.
  void StopLoops() {
    thread_.Stop();
    running_ = Kind::kNone;
    paused_ = Kind::kNone;
  }

  // Where the clamp passes push their records and where pauses and resumes are posted; either
  // may be null. Only while no loop runs.
  void SetTelemetry(telemetry::Tap* tap, telemetry::Consumer* events) {
    tap_ = tap;
    events_ = events;
  }

  // Under the clamp scheduling (normal priority until start-up sets it); stops whatever
  // runs first.
  void StartClampLoop() {
    StopLoops();
    State* s = &state_;
    telemetry::Tap* tap = tap_;
    // A new segment of the loop clock, before the thread exists: its start orders this
    // before the first pass.
    if (tap != nullptr) tap->BeginSegment();
    // Prepare runs on the loop thread just before the first pass (after the thread has taken
    // its scheduling): t_prev is read there, so the first step is the time of one scan. Work
    // done once per loop start belongs here. A loop the system refused real-time says so
    // there, before its first pass, so a recording marks where the passes at normal priority
    // begin.
    const threads::LoopThread* thread = &thread_;
    telemetry::Consumer* events = events_;
    const threads::Scheduling plan = clamp_scheduling_;
    thread_.Start(
        plan,
        [thread, events, plan] {
          // What the system granted: a loop refused real-time runs as any normal loop, with no
          // rests to keep it under a throttle that does not concern it.
          const threads::Scheduling granted = thread->InEffect().value_or(plan);
          if (plan.RealTime() && !granted.RealTime() && events != nullptr) {
            events->Post(telemetry::EventKind::kRealtimeRefused, threads::Describe(granted));
          }
          return ClampCarried{ElapsedSeconds(), threads::KernelShare(granted)};
        },
        [s, tap](ClampCarried& c) {
          const double before = c.t_prev;
          Loops::ClampPass(*s, c.t_prev, tap);
          c.share.AfterPass(StepBetween(before, c.t_prev));
        });
    running_ = Kind::kClamp;
  }

  // How every clamp loop started from now on is to be scheduled: start-up's decision from
  // the options and the system's rights (threads::DecideScheduling). The hold loop is not
  // affected: it always runs below normal.
  void SetClampScheduling(const threads::Scheduling& plan) { clamp_scheduling_ = plan; }

  // The clamp loop's scheduling for the operator: what the running clamp loop's thread was
  // granted, or the plan while none runs (or before its thread has taken it). Window thread.
  threads::Scheduling ClampScheduling() const {
    return thread_.InEffect().value_or(clamp_scheduling_);
  }

  // Below normal priority (the rest levels need no timing); stops whatever runs first.
  void StartHoldLoop() requires HasHoldLoop<Loops> {
    StopLoops();
    const State* s = &state_;
    thread_.Start(
        threads::Priority::kBelowNormal, [] { return 0; }, [s](int&) { Loops::HoldPass(*s); });
    running_ = Kind::kHold;
  }

  // Board work from the window thread while a loop may run: Pause() stops it, Resume()
  // starts the same kind again with a fresh t_prev and the models untouched (no Reset).
  // Resume() after a Pause() that found nothing running starts nothing; any Start or
  // StopLoops in between cancels the pending resume.
  void Pause() {
    if (running_ == Kind::kNone) return;  // keeps what an earlier Pause() found
    const Kind was = running_;
    StopLoops();
    paused_ = was;
    Post(telemetry::EventKind::kLoopPaused, was);
  }

  void Resume() {
    const Kind was = paused_;
    paused_ = Kind::kNone;
    if (was != Kind::kNone) Post(telemetry::EventKind::kLoopResumed, was);
    if (was == Kind::kClamp) StartClampLoop();
    if constexpr (HasHoldLoop<Loops>) {
      if (was == Kind::kHold) StartHoldLoop();
    }
  }

  Kind Running() const { return running_; }

  // Kernel id of the running loop thread, 0 when none runs or it has not begun yet.
  pid_t ThreadId() const { return thread_.ThreadId(); }

 private:
  void Post(telemetry::EventKind kind, Kind loop) {
    if (events_ != nullptr) events_->Post(kind, loop == Kind::kHold ? "hold loop" : "clamp loop");
  }

  // What the clamp loop carries from pass to pass: the timer reading of the last pass and
  // the count towards its next rest.
  struct ClampCarried {
    double t_prev;
    threads::KernelShare share;
  };

  State& state_;
  threads::LoopThread thread_;
  threads::Scheduling clamp_scheduling_;
  Kind running_ = Kind::kNone;
  Kind paused_ = Kind::kNone;
  telemetry::Tap* tap_ = nullptr;
  telemetry::Consumer* events_ = nullptr;
};

}  // namespace vireo::engine
