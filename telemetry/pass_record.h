// What one clamp pass tells the rest of the program, and what happens around the loop.
//
// The clamp loop copies what its pass already holds into one fixed-size PassRecord after the
// DAC words have gone out; everything that takes time (statistics, drawing, disk) happens on
// the consumer's side. Loop events (Start/Update, Stop/Reset Out, base-address change ...)
// come from the window thread, never from the loop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace vireo::telemetry {

inline constexpr int kMaxCells = 4;

// Per-cell flags of one pass (bit values are also the recording's /flags bits).
enum PassFlag : std::uint8_t {
  // The ADC read the end of its range: the potential left the input range, the clamp is blind.
  kAdcFullScale = 1u << 0,
  // The command needed more than the DAC's -2048 ... 2047 counts and was cut there.
  kDacSaturated = 1u << 1,
  // The summed command was not a finite number (an element produced NaN): the count went to 0.
  kCommandNotANumber = 1u << 2,
};

struct PassRecord {
  // The clamp's own clock, s: the sum of every step the loop measured on the board's 8254
  // since the program's first loop started. It stands still while no loop runs and never
  // goes back, so it orders passes across segments.
  double loop_time = 0.0;
  double dt = 0.0;                    // the step this pass measured, s
  std::uint32_t segment = 0;          // rises by one at every loop start (Start/Update, resume)
  std::uint8_t cells = 0;             // cells in use: 4 in Vireo4, 2 in Vireo2
  std::array<double, kMaxCells> v{};  // potential as scanned, V
  std::array<double, kMaxCells> i{};  // summed command before the DAC, A
  std::array<std::int16_t, kMaxCells> dac{};    // the count actually sent
  std::array<std::uint8_t, kMaxCells> flags{};  // PassFlag bits
};

// Things that happen around the loop, in the order the operator caused them.
enum class EventKind : std::uint8_t {
  kRecordingStarted,
  kRecordingStopped,
  kStartUpdate,
  kStopResetOut,
  kBaseAddressChange,
  kLoopPaused,
  kLoopResumed,
  kDrops,
  kRecorderError,
  kRealtimeRefused,  // a clamp loop started at normal priority: the system refused real-time
};

// The name of each kind as it is written into recordings ("start_update", ...).
const char* EventName(EventKind kind);

struct LoopEvent {
  EventKind kind = EventKind::kStartUpdate;
  double loop_time = 0.0;  // the loop clock of the newest pass seen before the event, s
  std::chrono::system_clock::time_point wall{};  // when it happened, UTC
  std::string detail;                            // free text, e.g. "base 0x320 -> 0x300"
};

// Where the telemetry consumer delivers, on its own thread, in order: every record it drained
// and every event, an event after all records of passes that ran before it. A sink must return
// quickly (copy, do not write to disk here); it is called from one thread only.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Rows(std::span<const PassRecord> records) = 0;
  virtual void Event(const LoopEvent& event) = 0;
};

}  // namespace vireo::telemetry
