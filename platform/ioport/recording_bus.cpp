// The recorder: logs each access with its thread and answers reads from per-port scripts,
// then per-port defaults, then the bus default.
#include "platform/ioport/recording_bus.h"

#include <iomanip>

namespace vireo::io {

// Saves the stream's format flags and puts them back afterwards, so the hex set here does not
// carry over to the caller's later output. A width of 8 pads the value to 2 hex digits and 16 pads
// it to 4, so a byte write of 5 at port 0x320 prints as W8(0x320, 0x05).
std::ostream& operator<<(std::ostream& os, const Access& a) {
  const auto flags = os.flags();
  os << (a.op == Op::kRead ? "R" : "W") << a.width << "(0x" << std::hex << std::setw(3)
     << std::setfill('0') << a.port << ", 0x" << std::setw(a.width / 4) << a.value << ")";
  os.flags(flags);
  return os;
}

// The caller holds mutex_. A port's scripted values come first and each is used only once. An
// emptied queue stays in the map and falls through to the port's default, then to bus_default_.
std::uint16_t RecordingBus::Next(std::uint16_t port) {
  auto script = scripts_.find(port);
  if (script != scripts_.end() && !script->second.empty()) {
    const std::uint16_t v = script->second.front();
    script->second.pop_front();
    return v;
  }
  auto d = defaults_.find(port);
  return d != defaults_.end() ? d->second : bus_default_;
}

void RecordingBus::Record(Op op, int width, std::uint16_t port, std::uint16_t value) {
  log_.push_back({op, width, port, value, std::this_thread::get_id()});
}

std::uint8_t RecordingBus::In8(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // Only the low byte is returned and logged, so a scripted 0x1234 read with In8 gives 0x34.
  const auto v = static_cast<std::uint8_t>(Next(port) & 0xFF);
  Record(Op::kRead, 8, port, v);
  return v;
}

std::uint16_t RecordingBus::In16(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  const std::uint16_t v = Next(port);
  Record(Op::kRead, 16, port, v);
  return v;
}

void RecordingBus::Out8(std::uint16_t port, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  Record(Op::kWrite, 8, port, value);
}

void RecordingBus::Out16(std::uint16_t port, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  Record(Op::kWrite, 16, port, value);
}

// Appends to any values still queued for the port rather than replacing them.
void RecordingBus::Script(std::uint16_t port, std::initializer_list<std::uint16_t> values) {
  std::lock_guard lock(mutex_);
  auto& q = scripts_[port];
  q.insert(q.end(), values.begin(), values.end());
}

void RecordingBus::Push(std::uint16_t port, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  scripts_[port].push_back(value);
}

void RecordingBus::SetDefault(std::uint16_t port, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  defaults_[port] = value;
}

void RecordingBus::SetBusDefault(std::uint16_t value) {
  std::lock_guard lock(mutex_);
  bus_default_ = value;
}

// Returns a copy taken under the lock, so a test can inspect it while loop threads keep logging.
std::vector<Access> RecordingBus::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t RecordingBus::LogSize() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void RecordingBus::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Puts the bus default back to its initial 0xFFFF, the empty-bus reading.
void RecordingBus::Clear() {
  std::lock_guard lock(mutex_);
  log_.clear();
  scripts_.clear();
  defaults_.clear();
  bus_default_ = 0xFFFF;
}

}  // namespace vireo::io
