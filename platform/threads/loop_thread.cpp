// Stopping and prioritising loop threads, and the safety net that stops a loop still running
// when the process exits.
#include "platform/threads/loop_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vireo::threads {
namespace {

constexpr int kMaxNice = 19;

std::atomic<int> live_count{0};
std::atomic<int> peak_count{0};

// Every LoopThread with a running loop. Allocated once and never destroyed, so the exit
// handler finds it intact whatever order the other static objects go in.
struct Registry {
  std::mutex mutex;
  std::vector<LoopThread*> running;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Runs at exit before the destruction of every static object built before the first loop
// started (the port bus among them), so no loop can reach a destroyed bus. Writes nothing.
void StopAllAtExit() {
  std::vector<LoopThread*> running;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    running = r.running;
  }
  for (LoopThread* loop : running) loop->Stop();
}

}  // namespace

bool LowerCallingThreadPriority(int steps) {
  // On Linux the nice value belongs to the thread named by its kernel id.
  const auto tid = static_cast<id_t>(gettid());
  errno = 0;
  const int nice_now = getpriority(PRIO_PROCESS, tid);
  if (nice_now == -1 && errno != 0) return false;
  return setpriority(PRIO_PROCESS, tid, std::min(nice_now + steps, kMaxNice)) == 0;
}

void LoopThread::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_release);
  thread_.join();
  tid_.store(0, std::memory_order_release);
  applied_.store(false, std::memory_order_release);
  Unregister();
}

std::optional<Scheduling> LoopThread::InEffect() const {
  if (!applied_.load(std::memory_order_acquire)) return std::nullopt;
  return in_effect_.load(std::memory_order_relaxed);
}

int LoopThread::LiveCount() {
  return live_count.load();
}
int LoopThread::PeakLiveCount() {
  return peak_count.load();
}
void LoopThread::ResetPeak() {
  peak_count.store(live_count.load());
}

void LoopThread::CountIn() {
  const int now = live_count.fetch_add(1) + 1;
  int peak = peak_count.load();
  while (now > peak && !peak_count.compare_exchange_weak(peak, now)) {
  }
}

void LoopThread::CountOut() {
  live_count.fetch_sub(1);
}

void LoopThread::Enter(const Entry& entry) {
  tid_.store(gettid(), std::memory_order_release);
  if (entry.scheduled) {
    in_effect_.store(ApplyToCallingThread(entry.scheduling), std::memory_order_relaxed);
    applied_.store(true, std::memory_order_release);
    return;
  }
  // A refused change leaves the loop at its creator's priority; nothing to report.
  if (entry.priority == Priority::kBelowNormal) {
    (void)LowerCallingThreadPriority(kBelowNormalNiceSteps);
  }
}

void LoopThread::Register() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  static const bool exit_hook = std::atexit(StopAllAtExit) == 0;
  (void)exit_hook;
  r.running.push_back(this);
}

void LoopThread::Unregister() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::erase(r.running, this);
}

}  // namespace vireo::threads
