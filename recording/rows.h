// What a recording is made of, before it meets the file: the header, the rows in the file's
// units, the events and the settings snapshots. Plain data, no HDF5, so the windows that start
// and watch recordings need not know how they are stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/pass_record.h"

namespace vireo::recording {

inline constexpr int kFormatVersion = 1;

// How the clamp loop was scheduled when the recording began: as in effect while a clamp loop
// ran, otherwise as the next one will ask for. A clamp loop the system later refuses
// real-time shows as a realtime_refused event.
struct LoopScheduling {
  std::string text = "normal scheduling";  // as the Loop monitor shows it
  std::string policy = "SCHED_OTHER";      // or "SCHED_FIFO"
  int priority = 0;                        // SCHED_FIFO priority, 0 when normal
  int cpu = -1;                            // the loop's own CPU, -1 when it has none
  bool memory_locked = false;
  int rest_us_per_ms = 0;  // the kernel's share handed back after each ms of clamping
};

// What the root attributes say about the run.
struct FileHeader {
  std::string program;          // "Vireo4"
  std::string program_version;  // "1.1.0"
  std::string backend;          // "board at 0x320" or "simulated rig"
  int cells = 4;
  int sample_rate_hz = 0;  // 0: every pass
  std::chrono::system_clock::time_point created{};
  LoopScheduling scheduling;
};

// One pass as the file stores it: units already converted (s, mV, nA), time from the origin.
struct Columns {
  std::vector<double> t;
  std::vector<float> dt;
  std::vector<std::uint32_t> segment;
  std::vector<float> v;  // rows x cells, row-major
  std::vector<float> i;
  std::vector<std::int16_t> dac;
  std::vector<std::uint8_t> flags;

  std::size_t Rows() const { return t.size(); }
  void Clear();
  void Reserve(std::size_t rows, int cells);
  // Appends a pass; `origin` is the loop time at which the recording began, s.
  void Append(const telemetry::PassRecord& r, double origin, int cells);
};

struct EventRow {
  double t = 0.0;  // since the recording began, s
  std::chrono::system_clock::time_point wall{};
  std::string kind;  // telemetry::EventName
  std::string detail;
};

struct SettingsSnapshot {
  double t = 0.0;  // since the recording began, s
  std::chrono::system_clock::time_point wall{};
  std::string panel_json;  // the panel's settings in the settings-file format
  std::string rig_json;    // the simulated rig's knobs; empty on the board
};

// ISO 8601 UTC with microseconds: "2026-12-16T02:38:43.123456Z".
std::string IsoUtc(std::chrono::system_clock::time_point t);

}  // namespace vireo::recording
