// The Recorder: a telemetry sink that keeps a recording on disk.
//
// The telemetry consumer hands it every pass record and loop event on the consumer's thread;
// the Recorder picks the rows of the chosen rate, copies them into a bounded queue and returns
// at once. A writer thread of its own empties the queue into the HDF5 file and flushes it at
// least once a second. When the writer falls behind, rows are dropped and counted (a `drops`
// event in the file, `drops` in the status), never waited for. When the disk fails (full,
// file removed, write error) the file is closed as well as it can be and the status says why;
// the clamp never notices any of it.
//
// Threads: Rows() and Event() come from the consumer's thread; Start(), Stop(), SetSettings()
// and Status() from one controlling thread (the window's). The Recorder stays attached to the
// consumer for the program's life; it keeps rows only while a recording runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "recording/rows.h"
#include "telemetry/pass_record.h"

namespace vireo::recording {

class H5File;

// The rates offered to the operator, Hz; 0 is every pass.
inline constexpr int kRates[] = {0, 10000, 20000, 50000};
inline constexpr int kDefaultRate = 20000;

struct RecordingOptions {
  std::filesystem::path path;
  bool overwrite = false;  // only after the operator said yes
  int rate_hz = kDefaultRate;
  std::string program = "Vireo4";
  std::string program_version;
  std::string backend;  // "board at 0x320" or "simulated rig"
  int cells = 4;
  LoopScheduling scheduling;
  // The panel's settings in the settings-file format, and with --simulate the rig's knobs
  // (JSON). Empty: the last ones given to SetSettings().
  std::string panel_settings;
  std::string rig_knobs;
  // Rows the queue holds before it drops: 2^17 rows are several seconds at 20 kHz and ~13 MB.
  std::size_t queue_rows = std::size_t{1} << 17;
  std::chrono::milliseconds flush_every{500};
};

enum class RecorderState : std::uint8_t {
  kIdle,       // no recording yet
  kRecording,  // rows go to the file
  kFinished,   // the last recording was closed properly
  kFailed,     // the last recording (or its start) failed: see message
};

struct RecorderStatus {
  RecorderState state = RecorderState::kIdle;
  std::string path;
  double elapsed_s = 0.0;          // wall-clock time since the recording started
  std::uint64_t rows = 0;          // rows in the file
  std::uint64_t rows_flushed = 0;  // rows a reader or a crash is sure to find
  std::uint64_t file_bytes = 0;
  std::uint64_t drops = 0;  // rows the writer could not keep up with
  std::string message;      // why it failed; empty otherwise
};

class Recorder final : public telemetry::RowSink {
 public:
  Recorder();
  ~Recorder() override;  // finishes a running recording
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the file and starts keeping rows. False with a message (for the operator, as it
  // stands) when the file exists and `overwrite` is off, cannot be created, or a recording
  // runs already.
  bool Start(const RecordingOptions& options, std::string* error);
  // Writes what is queued, the "recording_stopped" event, and closes the file; returns when
  // the file is complete. Harmless when nothing records.
  void Stop();
  RecorderStatus Status() const;
  bool Recording() const { return Status().state == RecorderState::kRecording; }

  // The panel's settings (and the rig's knobs) as they go into effect at the next
  // Start/Update: the Start/Update event that follows writes them as a /settings snapshot.
  void SetSettings(std::string panel_json, std::string rig_json);

  // Loop events delivered so far (any thread): lets a caller wait until an event it caused
  // has come through the consumer before it stops the recording.
  std::uint64_t EventsSeen() const { return events_seen_.load(); }

  void Rows(std::span<const telemetry::PassRecord> records) override;
  void Event(const telemetry::LoopEvent& event) override;

 private:
  struct Session;  // one recording: its file, writer thread and queue (recorder.cpp)

  void WriterLoop(Session* s);
  void EnqueueDropsLocked(Session* s);
  void SetStatus(const RecorderStatus& st);

  mutable std::mutex mu_;  // the session pointer, its queue, the loop time seen last
  std::condition_variable wake_;
  std::unique_ptr<Session> session_;
  double last_loop_time_ = 0.0;  // the loop clock starts at 0 with the program's first loop
  std::string panel_settings_;
  std::string rig_knobs_;

  std::atomic<std::uint64_t> events_seen_{0};

  mutable std::mutex status_mu_;
  RecorderStatus status_;
  std::chrono::steady_clock::time_point started_{};
};

}  // namespace vireo::recording
