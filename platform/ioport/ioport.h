// The port seam between the board layer and whatever sits on the ISA bus.
//
// The board layer calls the four free functions; each is exactly one I/O access of that
// width at that port, complete on return, in call order. They go through one PortBus chosen
// at program start, before any loop thread exists: the hardware ports, the simulated rig, or
// the recorder in tests.
#pragma once

#include <cstdint>

namespace vireo::io {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  virtual std::uint16_t In16(std::uint16_t port) = 0;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
};

// A bus with nothing on it: reads float high (0xFF / 0xFFFF), writes go nowhere.
class EmptyBus final : public PortBus {
 public:
  std::uint8_t In8(std::uint16_t) override { return 0xFF; }
  std::uint16_t In16(std::uint16_t) override { return 0xFFFF; }
  void Out8(std::uint16_t, std::uint8_t) override {}
  void Out16(std::uint16_t, std::uint16_t) override {}
};

// Chooses the bus for every later access. Call only while no loop thread runs. Passing
// nullptr selects the empty bus. The caller keeps ownership and keeps the bus alive.
void SetPortBus(PortBus* bus);
PortBus& CurrentPortBus();

}  // namespace vireo::io

namespace vireo {

std::uint8_t ReadByte(std::uint16_t port);
std::uint16_t ReadWord(std::uint16_t port);
void WriteByte(std::uint16_t port, std::uint8_t value);
void WriteWord(std::uint16_t port, std::uint16_t value);

}  // namespace vireo
