// One real-time loop on a thread of its own, and how it ends.
//
// Linux has no safe way to kill a thread, so a loop thread checks an atomic stop flag once
// per pass and leaves between passes; Stop() sets the flag and joins. When Stop() returns the
// loop has finished its last pass and will never touch the board or the clamp state again:
// the window thread may then re-program the board and start the next loop.
//
// Priority is a per-thread nice value (Linux keeps one per thread). A loop thread starts with
// its creator's value; a below-normal loop raises its own by kBelowNormalNiceSteps before its
// first pass. A refused change is not an error: the loop simply runs at normal priority.
// The clamp loop may instead be started with a Scheduling (realtime.h), which its thread
// applies to itself before the first pass: SCHED_FIFO on its own CPU where the system allows
// it. The stop stays the same: the flag is read on every pass, whatever the scheduling.
//
// Start and Stop belong to one controlling thread (the window thread). At exit, any loop still
// running is stopped before static objects are destroyed, and nothing is written by doing so.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "platform/threads/realtime.h"

namespace vireo::threads {

enum class Priority { kNormal, kBelowNormal };

// How much nicer than its creator a below-normal loop runs: enough that a hold loop spinning
// on one core leaves the window and the rest of the machine responsive.
inline constexpr int kBelowNormalNiceSteps = 5;

// Raises the calling thread's nice value by `steps` (capped at 19). False when the system
// refused or the value could not be read; the thread then keeps its priority.
bool LowerCallingThreadPriority(int steps);

class LoopThread {
 public:
  LoopThread() = default;
  ~LoopThread() { Stop(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Stops any loop this object runs, then starts a thread that sets its priority, calls
  // prepare() once, and then pass(carried) until Stop(), with `carried` the value prepare()
  // returned (the clamp loop's t_prev). Both callables run on the new thread only.
  template <class Prepare, class Pass>
  void Start(Priority priority, Prepare prepare, Pass pass) {
    Launch(Entry{priority, Scheduling{}, false}, std::move(prepare), std::move(pass));
  }

  // The same for the clamp loop, at normal priority or as `scheduling` plans: the new thread
  // applies it to itself before prepare() (see ApplyToCallingThread), and InEffect() then
  // tells what the system granted.
  template <class Prepare, class Pass>
  void Start(const Scheduling& scheduling, Prepare prepare, Pass pass) {
    Launch(Entry{Priority::kNormal, scheduling, true}, std::move(prepare), std::move(pass));
  }

  // Asks the loop to leave after its current pass and waits until it has. Does nothing when
  // no loop runs.
  void Stop();

  bool Running() const { return thread_.joinable(); }

  // Kernel id of the running loop thread (as `ps -L` shows it); 0 until the thread has begun
  // and after Stop().
  pid_t ThreadId() const { return tid_.load(std::memory_order_acquire); }

  // The scheduling the loop started with a Scheduling runs under, once its thread has applied
  // it; nothing before that, for a loop started with a Priority, or after Stop(). Any thread.
  std::optional<Scheduling> InEffect() const;

  // Loop threads alive in the process right now (counted from their creation to the end of
  // their last pass), and the most ever alive at once since the last ResetPeak(): never more
  // than one in a correct program.
  static int LiveCount();
  static int PeakLiveCount();
  static void ResetPeak();

 private:
  struct Entry {
    Priority priority;
    Scheduling scheduling;
    bool scheduled;  // use `scheduling` rather than `priority`
  };

  template <class Prepare, class Pass>
  void Launch(Entry entry, Prepare prepare, Pass pass) {
    Stop();
    stop_.store(false, std::memory_order_relaxed);
    CountIn();
    try {
      thread_ = std::thread(
          [this, entry, prepare = std::move(prepare), pass = std::move(pass)]() mutable {
            Enter(entry);
            auto carried = prepare();
            while (!stop_.load(std::memory_order_acquire)) pass(carried);
            CountOut();
          });
    } catch (...) {
      CountOut();  // no thread was created
      throw;
    }
    Register();
  }

  static void CountIn();
  static void CountOut();
  void Enter(const Entry& entry);
  void Register();
  void Unregister();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> applied_{false};
  std::atomic<Scheduling> in_effect_{};
  // Published once per loop start and read by the window: never through a hidden lock.
  static_assert(std::atomic<Scheduling>::is_always_lock_free);
};

}  // namespace vireo::threads
