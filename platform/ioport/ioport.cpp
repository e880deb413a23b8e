// The port seam's switch: the bus every ReadByte/ReadWord/WriteByte/WriteWord goes through,
// the empty bus until the program (or a test) chooses one.
#include "platform/ioport/ioport.h"

namespace vireo::io {
namespace {
EmptyBus empty_bus;
PortBus* current_bus = &empty_bus;
}  // namespace

void SetPortBus(PortBus* bus) {
  current_bus = bus != nullptr ? bus : &empty_bus;
}
PortBus& CurrentPortBus() {
  return *current_bus;
}

}  // namespace vireo::io

namespace vireo {

std::uint8_t ReadByte(std::uint16_t port) {
  return io::CurrentPortBus().In8(port);
}
std::uint16_t ReadWord(std::uint16_t port) {
  return io::CurrentPortBus().In16(port);
}
void WriteByte(std::uint16_t port, std::uint8_t value) {
  io::CurrentPortBus().Out8(port, value);
}
void WriteWord(std::uint16_t port, std::uint16_t value) {
  io::CurrentPortBus().Out16(port, value);
}

}  // namespace vireo
