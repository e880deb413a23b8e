// The one thread that reads the clamp loop's tap. It drains the ring continuously and keeps
// what the operator's windows show -- the pace of every second of loop time, per cell the
// passes flagged since the last Start/Update, the drops, the min/max history of potentials
// and commands -- and delivers every record and every loop event, in order, to the sinks
// attached to it (the recorder takes its rows from here).
//
// It starts and stops with the program, never with the loop: between loops it simply finds
// the ring empty. No Qt here; the windows read snapshots on their own timers.
//
// Threads: Post(), Attach(), Detach(), Status() and History() from any thread (the window
// thread in practice). A sink is called on the consumer's thread only, and never again once
// Detach() has returned; a sink must not call Attach or Detach itself.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "telemetry/history.h"
#include "telemetry/pace.h"
#include "telemetry/pass_record.h"
#include "telemetry/tap.h"

namespace vireo::telemetry {

// The three flags in PassFlag order, for tables indexed by flag.
inline constexpr std::array<PassFlag, 3> kFlags = {kAdcFullScale, kDacSaturated,
                                                   kCommandNotANumber};

struct Status {
  Pace pace;  // the last closed second of loop time
  // Seconds of wall time since that window closed (large before the first).
  double pace_age_s = 1e9;
  // Per cell, passes with each flag (kFlags order) since the last Start/Update.
  std::array<std::array<std::uint64_t, 3>, kMaxCells> flag_counts{};
  std::uint64_t dropped = 0;  // records the ring could not take, since the program started
  std::uint64_t records = 0;  // records drained since the program started
  bool has_record = false;
  PassRecord latest;  // the newest record drained
  // Seconds of wall time since the newest record was drained (large before the first).
  double record_age_s = 1e9;
};

class Consumer {
 public:
  struct Options {
    double history_span_s = 20.0;
    double history_slice_s = 0.001;
    double pace_window_s = 1.0;
    // How long the thread sleeps when it finds the ring empty (a post wakes it at once).
    std::chrono::microseconds idle{1000};
    // false: no thread; the owner calls Poll() (tests and benchmarks).
    bool run_thread = true;
  };

  explicit Consumer(Tap& tap);
  Consumer(Tap& tap, Options options);
  ~Consumer();  // Stop()
  Consumer(const Consumer&) = delete;
  Consumer& operator=(const Consumer&) = delete;

  // Drains what is left, delivers every posted event, and ends the thread. Idempotent.
  void Stop();

  // Something happened around the loop (window thread). It reaches the sinks after every
  // record the loop pushed before this call and before every record pushed after it; its
  // loop_time is that of the newest record before it. A Start/Update event also restarts
  // the per-cell flag counts at that point of the stream.
  void Post(EventKind kind, std::string detail = {});

  void Attach(RowSink* sink);
  void Detach(RowSink* sink);  // the sink is not called again once this returns

  Status GetStatus() const;
  // The min/max history of the last span_s of loop time in `columns` columns (see
  // MinMaxHistory::Columns), and the newest loop time it holds.
  double History(double span_s, int columns, std::vector<Envelope>& out) const;

  // One round of the thread's work: drain a batch, keep and deliver it, deliver the events
  // that are due. True when it did anything. Only without a thread of its own.
  bool Poll();

 private:
  struct Pending {
    LoopEvent event;
    std::size_t after_records;  // the tap's PushedCount() when it was posted
  };

  void Run();
  void Keep(const PassRecord* records, std::size_t n);
  void Deliver(const PassRecord* records, std::size_t n);
  void Deliver(LoopEvent& event);

  Tap& tap_;
  Options options_;
  std::vector<PassRecord> batch_;

  mutable std::mutex state_mutex_;  // what Status() and History() read
  PaceMeter pace_;
  std::chrono::steady_clock::time_point pace_wall_{};
  std::uint64_t pace_sequence_seen_ = 0;
  MinMaxHistory history_;
  std::array<std::array<std::uint64_t, 3>, kMaxCells> flag_counts_{};
  std::uint64_t records_ = 0;
  bool has_record_ = false;
  PassRecord latest_;
  std::chrono::steady_clock::time_point latest_wall_{};

  std::mutex events_mutex_;
  std::condition_variable wake_;
  std::deque<Pending> events_;
  bool stop_ = false;

  std::mutex sinks_mutex_;  // held while delivering: Detach waits for a delivery to end
  std::vector<RowSink*> sinks_;

  std::uint64_t drops_reported_ = 0;  // consumer thread
  std::thread thread_;
};

}  // namespace vireo::telemetry
