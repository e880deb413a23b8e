// The hardware backend of the port seam: inb/inw/outb/outw on the ISA ports, after ioperm
// has granted the calling thread the board's window; an empty bus where it has not.
#include "platform/ioport/hardware_bus.h"

#include <atomic>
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
namespace {

std::atomic<std::uint64_t> next_bus_id{1};

// The windows the kernel has granted to this thread, through the bus `owner`.
struct ThreadGrants {
  std::uint64_t owner = 0;
  std::bitset<HardwareBus::kWindows> granted;
};
thread_local ThreadGrants grants;

}  // namespace

int HardwareBus::RequestFromKernel(std::uint16_t first, unsigned count) {
#if VIREO_HAVE_PORT_IO
  // ioperm covers every port below 0x10000 (since Linux 2.6.8), so the wider iopl is
  // never needed: the program gets the board's 32 ports and nothing else.
  if (ioperm(first, count, 1) == 0) return 0;
  return errno;
#else
  (void)first;
  (void)count;
  return ENOSYS;
#endif
}

HardwareBus::HardwareBus(PortRequest request)
    : request_(request), id_(next_bus_id.fetch_add(1, std::memory_order_relaxed)) {}

bool HardwareBus::Reachable(std::uint16_t port) {
  const std::size_t window = port >> kWindowShift;
  if (grants.owner == id_ && grants.granted[window]) return true;
  if (refused_[window]) return false;
  return Ask(window);
}

bool HardwareBus::Ask(std::size_t window) {
  const auto first = static_cast<std::uint16_t>(window << kWindowShift);
  const unsigned count = 1u << kWindowShift;
  const int err = request_(first, count);
  if (err == 0) {
    if (grants.owner != id_) {
      grants.owner = id_;
      grants.granted.reset();
    }
    grants.granted[window] = true;
    return true;
  }

  refused_[window] = true;
  char text[200];
  if (err == ENOSYS) {
    std::snprintf(text, sizeof text,
                  "this kernel or machine offers no port I/O (ports 0x%03x-0x%03x: %s)",
                  unsigned{first}, first + count - 1, std::strerror(err));
  } else {
    std::snprintf(text, sizeof text, "the kernel refused access to ports 0x%03x-0x%03x (%s)",
                  unsigned{first}, first + count - 1, std::strerror(err));
  }
  refusal_ = text;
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
std::uint8_t HardwareBus::In8(std::uint16_t port) {
  return Reachable(port) ? inb(port) : 0xFF;
}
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
void HardwareBus::Out8(std::uint16_t port, std::uint8_t) {
  Reachable(port);
}
void HardwareBus::Out16(std::uint16_t port, std::uint16_t) {
  Reachable(port);
}
#endif

}  // namespace vireo::io
