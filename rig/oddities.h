// What the simulated board saw that the board layer never does: counted per kind rather than
// guessed at, so tests can insist on none and a person at the simulated rig can ask why a
// trace looks wrong.
//
// Counted by the thread that drives the bus; read from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vireo::rig {

enum class Oddity : std::uint8_t {
  kUnknownAccess,     // an offset, width or direction the board layer does not use
  kControlValue,      // board_control value other than 0x40, 0x50, 1, 2
  kResetValue,        // reg_0a other than 0, adc_trigger other than 0x7F or 0x80
  kListOutsideWrite,  // a channel-list entry while the list RAM is closed
  kListEntry,         // entry out of order, reserved bits set, entries after the last
  kListUnterminated,  // list closed with no last-entry bit
  kAdcNoList,         // a conversion triggered with no channel list loaded
  kAdcOverrun,        // more results queued than the FIFO holds
  kAdcUnderrun,       // adc_data read with no result queued
  kDacNoSelect,       // a DAC word with no DAC selected
  kDemuxBits,         // low nibble not one of the DAC's own demultiplexer addresses
  kTimerMode,         // counter mode other than 2, or BCD counting
  kTimerCount,        // a count byte with no control word before it, or count 1
  kTimerReadBack,     // read-back of status, or with the reserved bit set
  kTimerFlipFlop,     // a counter's byte sequence switched between reading and writing
  kCount
};

std::string_view OddityName(Oddity o);

class OddityCounters {
 public:
  void Note(Oddity o) {
    auto& c = counts_[static_cast<std::size_t>(o)];
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);  // one writer
  }
  std::uint64_t Count(Oddity o) const {
    return counts_[static_cast<std::size_t>(o)].load(std::memory_order_relaxed);
  }
  std::uint64_t Total() const {
    std::uint64_t sum = 0;
    for (const auto& c : counts_) sum += c.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(Oddity::kCount)> counts_{};
};

}  // namespace vireo::rig
