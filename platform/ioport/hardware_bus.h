// The real ISA ports of an x86 Linux PC.
//
// The bus asks the kernel (ioperm) for the board's 32-port window the first time a thread
// addresses it. Port permissions belong to each thread: a new thread inherits its creator's,
// but a grant made later on the window thread (after a base-address change, say) does not
// reach a loop thread that already exists. So grants are remembered per thread, and a thread
// that meets a window it has not been granted asks for it itself, once.
//
// Where the kernel refuses (no privilege) or has no port I/O at all, the bus behaves like an
// empty one (reads 0xFF / 0xFFFF, writes go nowhere) and says once on stderr why and how to
// fix it; the window then reports the missing board as usual. A refused window is not asked
// for again: the loop must not make a system call on every access.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "platform/ioport/ioport.h"

namespace vireo::io {

class HardwareBus final : public PortBus {
 public:
  // Asks for `count` ports from `first` on behalf of the calling thread. Returns 0 when
  // granted, else the errno value that says why not.
  using PortRequest = int (*)(std::uint16_t first, unsigned count);

  // The kernel's ioperm. Tests pass a request that refuses, to walk the refused path on a
  // machine where the kernel would grant (a request that grants must be the real one:
  // the bus then executes real port instructions).
  explicit HardwareBus(PortRequest request = &RequestFromKernel);

  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

  // True when the calling thread may reach the port (asks on first use of its window).
  bool Reachable(std::uint16_t port);
  // Why the last refused request failed, empty while none has been refused.
  const std::string& Refusal() const { return refusal_; }

  static int RequestFromKernel(std::uint16_t first, unsigned count);

  static constexpr unsigned kWindowShift = 5;  // 32 ports per window, as the board has
  static constexpr std::size_t kWindows = std::size_t{1} << (16 - kWindowShift);

 private:
  bool Ask(std::size_t window);

  PortRequest request_;
  std::uint64_t id_;  // tells this bus's per-thread grants from another's
  // Refusal is a fact about the process (its privilege, the kernel), not about one thread.
  std::bitset<kWindows> refused_;
  std::string refusal_;
  bool told_ = false;
};

}  // namespace vireo::io
