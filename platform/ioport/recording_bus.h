// The recorder: a bus for tests. It logs every access (read or write, width, port, value,
// calling thread) and answers reads from per-port scripts: a queue of values, then a
// default. Tests compare the log with tables of expected rows.
//
// Thread-safe (a mutex), because the thread tests let loop threads and the window thread
// touch it; it is never used on a real rig.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/ioport/ioport.h"

namespace vireo::io {

enum class Op : std::uint8_t { kRead, kWrite };

struct Access {
  Op op;
  int width;  // 8 or 16
  std::uint16_t port;
  std::uint16_t value;
  std::thread::id thread;

  // Rows compare without the thread, so expected tables need not name it.
  bool operator==(const Access& o) const {
    return op == o.op && width == o.width && port == o.port && value == o.value;
  }
};
std::ostream& operator<<(std::ostream& os, const Access& a);

// Shorthands for expected rows.
inline Access R8(std::uint16_t port, std::uint16_t value) {
  return {Op::kRead, 8, port, value, {}};
}
inline Access R16(std::uint16_t port, std::uint16_t value) {
  return {Op::kRead, 16, port, value, {}};
}
inline Access W8(std::uint16_t port, std::uint16_t value) {
  return {Op::kWrite, 8, port, value, {}};
}
inline Access W16(std::uint16_t port, std::uint16_t value) {
  return {Op::kWrite, 16, port, value, {}};
}

class RecordingBus final : public PortBus {
 public:
  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

  // Reads of `port` return these values in turn, then the port's default.
  void Script(std::uint16_t port, std::initializer_list<std::uint16_t> values);
  void Push(std::uint16_t port, std::uint16_t value);
  // What a port reads once its script is used up (initially the bus default).
  void SetDefault(std::uint16_t port, std::uint16_t value);
  // What every port without its own default reads (initially 0xFFFF: an empty bus).
  void SetBusDefault(std::uint16_t value);

  std::vector<Access> Log() const;
  std::size_t LogSize() const;
  void ClearLog();
  // Forgets scripts and defaults too.
  void Clear();

 private:
  std::uint16_t Next(std::uint16_t port);
  void Record(Op op, int width, std::uint16_t port, std::uint16_t value);

  mutable std::mutex mutex_;
  std::vector<Access> log_;
  std::map<std::uint16_t, std::deque<std::uint16_t>> scripts_;
  std::map<std::uint16_t, std::uint16_t> defaults_;
  std::uint16_t bus_default_ = 0xFFFF;
};

}  // namespace vireo::io
