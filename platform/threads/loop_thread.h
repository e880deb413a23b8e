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
//
// Start and Stop belong to one controlling thread (the window thread). At exit, any loop still
// running is stopped before static objects are destroyed, and nothing is written by doing so.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>
#include <utility>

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
    Stop();
    stop_.store(false, std::memory_order_relaxed);
    CountIn();
    try {
      thread_ = std::thread(
          [this, priority, prepare = std::move(prepare), pass = std::move(pass)]() mutable {
            Enter(priority);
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

  // Asks the loop to leave after its current pass and waits until it has. Does nothing when
  // no loop runs.
  void Stop();

  bool Running() const { return thread_.joinable(); }

  // Kernel id of the running loop thread (as `ps -L` shows it); 0 until the thread has begun
  // and after Stop().
  pid_t ThreadId() const { return tid_.load(std::memory_order_acquire); }

  // Loop threads alive in the process right now (counted from their creation to the end of
  // their last pass), and the most ever alive at once since the last ResetPeak(): never more
  // than one in a correct program.
  static int LiveCount();
  static int PeakLiveCount();
  static void ResetPeak();

 private:
  static void CountIn();
  static void CountOut();
  void Enter(Priority priority);
  void Register();
  void Unregister();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
};

}  // namespace vireo::threads
