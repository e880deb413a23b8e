// The real ISA ports of an x86 Linux PC.
//
// Port permissions belong to a thread and a new thread inherits its creator's, so the bus
// asks the kernel for the board's 32-port window on the window thread, when the board is
// first addressed there (set-up always happens before a loop thread starts). Where the kernel
// refuses (no privilege) or the machine has no port I/O, the bus behaves like an empty one
// (reads 0xFF / 0xFFFF, writes go nowhere) and says once on stderr why and how to fix it;
// the window then reports the missing board as usual.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "platform/ioport/ioport.h"

namespace vireo::io {

class HardwareBus final : public PortBus {
 public:
  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

  // True when the port is reachable (asks the kernel on first use of its 32-port window).
  bool Reachable(std::uint16_t port);
  // Why the last refused request failed, empty while none has been refused.
  const std::string& Refusal() const { return refusal_; }

 private:
  static constexpr unsigned kWindowShift = 5;  // 32 ports per window, as the board has
  static constexpr std::size_t kWindows = std::size_t{1} << (16 - kWindowShift);
  std::bitset<kWindows> granted_;
  std::bitset<kWindows> refused_;
  std::string refusal_;
  bool told_ = false;
};

}  // namespace vireo::io
