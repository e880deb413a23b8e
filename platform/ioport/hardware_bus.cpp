#include "platform/ioport/hardware_bus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VIREO_HAVE_PORT_IO 1
#else
#define VIREO_HAVE_PORT_IO 0
#endif

namespace vireo::io {

bool HardwareBus::Reachable(std::uint16_t port) {
  const std::size_t window = port >> kWindowShift;
  if (granted_[window]) return true;
  if (refused_[window]) return false;
#if VIREO_HAVE_PORT_IO
  const unsigned long first = static_cast<unsigned long>(window << kWindowShift);
  int rc = ioperm(first, 1ul << kWindowShift, 1);
  int err = errno;
  if (rc != 0 && err == EINVAL) {
    // Old kernels limit ioperm to the first 0x400 ports; raise the I/O privilege level.
    rc = iopl(3);
    err = errno;
  }
  if (rc == 0) {
    granted_[window] = true;
    return true;
  }
  char text[160];
  std::snprintf(text, sizeof text, "the kernel refused access to ports 0x%03lx-0x%03lx (%s)",
                first, first + (1ul << kWindowShift) - 1, std::strerror(err));
  refusal_ = text;
#else
  refusal_ = "this machine has no x86 port I/O";
#endif
  refused_[window] = true;
  if (!told_) {
    told_ = true;
    std::fprintf(stderr,
                 "vireo: no access to the board's I/O ports: %s.\n"
                 "vireo: the board will read as absent. Run the program as root, or give it\n"
                 "vireo: the right once with: sudo setcap cap_sys_rawio+ep <program>\n",
                 refusal_.c_str());
  }
  return false;
}

#if VIREO_HAVE_PORT_IO
std::uint8_t HardwareBus::In8(std::uint16_t port) { return Reachable(port) ? inb(port) : 0xFF; }
std::uint16_t HardwareBus::In16(std::uint16_t port) {
  return Reachable(port) ? inw(port) : 0xFFFF;
}
void HardwareBus::Out8(std::uint16_t port, std::uint8_t value) {
  if (Reachable(port)) outb(value, port);
}
void HardwareBus::Out16(std::uint16_t port, std::uint16_t value) {
  if (Reachable(port)) outw(value, port);
}
#else
std::uint8_t HardwareBus::In8(std::uint16_t port) {
  Reachable(port);
  return 0xFF;
}
std::uint16_t HardwareBus::In16(std::uint16_t port) {
  Reachable(port);
  return 0xFFFF;
}
void HardwareBus::Out8(std::uint16_t port, std::uint8_t) { Reachable(port); }
void HardwareBus::Out16(std::uint16_t port, std::uint16_t) { Reachable(port); }
#endif

}  // namespace vireo::io
