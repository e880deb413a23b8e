// A bounded single-producer single-consumer ring, lock-free and wait-free on both sides: how a
// real-time loop hands data to a thread that may take its time.
//
// Two users: the simulated rig pushes scope samples from whichever thread drives the bus, and
// the clamp pass pushes one telemetry record per pass. One producer and one consumer at a
// time: a change of producer thread (window thread during set-up, loop thread while clamping)
// is safe when the two are ordered by a thread start or join, as loop control does. When the
// ring is full a push fails and the item is dropped (and counted by the caller): the loop
// never waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace vireo::threads {

template <typename T>
class SpscRing {
 public:
  // Capacity is rounded up to a power of two; memory is allocated here, never later.
  explicit SpscRing(std::size_t capacity) {
    std::size_t size = 2;
    while (size < capacity) size *= 2;
    mask_ = size - 1;
    slots_ = std::make_unique<T[]>(size);
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t Capacity() const { return mask_ + 1; }

  // Producer side. False when full.
  bool TryPush(const T& value) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - cached_tail_ > mask_) {
      cached_tail_ = tail_.load(std::memory_order_acquire);
      if (head - cached_tail_ > mask_) return false;
    }
    slots_[head & mask_] = value;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Consumer side: moves up to max items into out, oldest first; returns how many.
  std::size_t Drain(T* out, std::size_t max) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    std::size_t n = head - tail;
    if (n > max) n = max;
    for (std::size_t i = 0; i < n; ++i) out[i] = slots_[(tail + i) & mask_];
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

  // Items pushed since construction (dropped ones are not counted): any thread. Everything a
  // producer pushed before another thread read this value has an index below it, so a drain
  // that has taken that many items has taken all of them.
  std::size_t PushedCount() const { return head_.load(std::memory_order_acquire); }

  // Consumer side: items drained since construction.
  std::size_t DrainedCount() const { return tail_.load(std::memory_order_relaxed); }

  // Consumer side: what a drain would find now (more may arrive meanwhile).
  std::size_t SizeApprox() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kLine = 64;  // keep producer and consumer indices apart
  alignas(kLine) std::atomic<std::size_t> head_{0};
  std::size_t cached_tail_ = 0;  // producer's last view of tail_
  alignas(kLine) std::atomic<std::size_t> tail_{0};
  alignas(kLine) std::size_t mask_ = 0;
  std::unique_ptr<T[]> slots_;
};

}  // namespace vireo::threads
