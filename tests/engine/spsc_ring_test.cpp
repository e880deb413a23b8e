// The ring between a real-time producer and a slow consumer: order, drops when full, the
// counts that let a consumer tell which items came before a given moment, and two threads.
#include "platform/threads/spsc_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

namespace vireo::threads {
namespace {

TEST(SpscRingTest, KeepsOrderDropsWhenFullAndWrapsAround) {
  SpscRing<int> ring(5);  // rounded up to 8
  ASSERT_EQ(ring.Capacity(), 8U);
  std::array<int, 8> out{};
  int next = 0;
  int expected = 0;
  for (int round = 0; round < 10; ++round) {  // many trips round the slots
    while (ring.TryPush(next)) ++next;
    EXPECT_EQ(ring.SizeApprox(), 8U);
    const std::size_t n = ring.Drain(out.data(), 3);
    ASSERT_EQ(n, 3U);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], expected++);
  }
  const std::size_t n = ring.Drain(out.data(), out.size());
  EXPECT_EQ(n, 5U);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], expected++);
  EXPECT_EQ(ring.Drain(out.data(), out.size()), 0U);
}

TEST(SpscRingTest, ProducerAndConsumerThreadsSeeEveryItemInOrder) {
  SpscRing<std::uint64_t> ring(64);
  constexpr std::uint64_t kItems = 200'000;
  std::thread producer([&] {
    for (std::uint64_t i = 0; i < kItems;) {
      if (ring.TryPush(i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::array<std::uint64_t, 16> out{};
  std::uint64_t expected = 0;
  while (expected < kItems) {
    const std::size_t n = ring.Drain(out.data(), out.size());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expected++);
    if (n == 0) std::this_thread::yield();
  }
  producer.join();
}

TEST(SpscRingTest, CountsWhatWasPushedAndDrainedButNotWhatWasDropped) {
  SpscRing<int> ring(4);
  for (int k = 0; k < 6; ++k) ring.TryPush(k);  // two of them find the ring full
  EXPECT_EQ(ring.PushedCount(), 4U);
  std::array<int, 4> out{};
  EXPECT_EQ(ring.Drain(out.data(), 3), 3U);
  EXPECT_EQ(ring.DrainedCount(), 3U);
  EXPECT_TRUE(ring.TryPush(9));
  EXPECT_EQ(ring.PushedCount(), 5U);
}

}  // namespace
}  // namespace vireo::threads
