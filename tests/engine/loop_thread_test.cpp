// The loop thread on its own: prepare once on the loop thread, then passes until Stop(), and
// nothing after Stop() returns.
#include "platform/threads/loop_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vireo::threads {
namespace {

TEST(LoopThreadTest, PreparesOnceOnItsThreadThenPassesUntilStopReturns) {
  std::atomic<long> passes{0};
  std::atomic<int> prepares{0};
  std::thread::id prepared_on;
  std::thread::id passed_on;
  LoopThread loop;
  // Whatever the prepare function returns is handed by reference to every pass, so each pass sees
  // what the previous one left.
  loop.Start(
      Priority::kNormal,
      [&] {
        prepares.fetch_add(1);
        prepared_on = std::this_thread::get_id();
        return 41;
      },
      [&](int& carried) {
        // Pass n sees 41 + n, because `passes` is incremented only after `carried` is.
        EXPECT_EQ(carried, 41 + passes.load());  // what the previous pass left
        ++carried;
        passed_on = std::this_thread::get_id();
        passes.fetch_add(1);
      });
  EXPECT_TRUE(loop.Running());
  while (passes.load() < 100) std::this_thread::yield();
  loop.Stop();
  EXPECT_FALSE(loop.Running());
  const long at_stop = passes.load();
  // Waiting after Stop shows that no pass runs once Stop has returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(passes.load(), at_stop);
  EXPECT_EQ(prepares.load(), 1);
  // Prepare and every pass run on the same thread, which is not the caller's.
  EXPECT_EQ(prepared_on, passed_on);
  EXPECT_NE(prepared_on, std::this_thread::get_id());
  loop.Stop();  // stopping nothing is harmless
}

TEST(LoopThreadTest, RestartReplacesTheLoopWithNeverTwoAlive) {
  LoopThread::ResetPeak();
  LoopThread loop;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<long> passes{0};
  for (int n = 0; n < 200; ++n) {
    const long before = passes.load();
    // Calling Start while a loop runs replaces that loop.
    loop.Start(
        Priority::kNormal, [] { return 0; },
        [&](int&) {
          // `inside` counts passes that are running at the same moment. The compare-exchange loop
          // raises `most_inside` to that count, and retries if another thread changed it in
          // between.
          const int now = inside.fetch_add(1) + 1;
          int most = most_inside.load();
          while (now > most && !most_inside.compare_exchange_weak(most, now)) {
          }
          inside.fetch_sub(1);
          passes.fetch_add(1);
        });
    while (passes.load() == before) std::this_thread::yield();
  }
  loop.Stop();
  EXPECT_EQ(most_inside.load(), 1);
  EXPECT_EQ(LoopThread::PeakLiveCount(), 1);
  EXPECT_EQ(LoopThread::LiveCount(), 0);
}

}  // namespace
}  // namespace vireo::threads
