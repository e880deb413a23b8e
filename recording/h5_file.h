// The recording room: what the clamp saw and sent, kept on disk for the analysis years later.
//
// H5File is one recording file in HDF5's 1.10 format, written by one thread in
// single-writer/multiple-reader mode, so h5py can read it while it grows and a file cut off by
// a crash opens with every row up to its last flush. The layout (format_version 1):
//
//   root attributes  format, format_version, program, program_version, created_utc, backend,
//                    cells, sample_rate_hz (0: every pass), clamp_scheduling (as the
//                    monitor says it), clamp_policy, clamp_priority, clamp_cpu (-1: none),
//                    memory_locked, clamp_rest_us_per_ms (the rest after each ms of
//                    clamping that keeps a real-time loop under the kernel's throttling)
//   /t        float64 [n]          loop time since the recording began, s
//   /dt       float32 [n]          the step that pass measured, s
//   /segment  uint32  [n]          rises at every loop start
//   /V        float32 [n x cells]  potential as scanned, mV
//   /I        float32 [n x cells]  command as computed, nA
//   /dac      int16   [n x cells]  the count sent
//   /flags    uint8   [n x cells]  bit 0 ADC full scale, bit 1 DAC saturated, bit 2 not a number
//   /events   compound [m]         t (s), wall_utc, kind, detail
//   /settings/<k>  group: attributes t (s), wall_utc, panel (JSON), rig (JSON, simulated rig)
//
// Every row holds all cells of one pass. Every dataset carries a `units` attribute.
// Not thread-safe: one thread at a time (the Recorder's writer thread).
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "recording/rows.h"

namespace vireo::recording {

class H5File {
 public:
  // Creates the file with its header, the empty datasets, the first settings snapshot and the
  // "recording_started" event, then switches to single-writer/multiple-reader mode. Refuses an
  // existing file unless `overwrite`. Returns null and a message for the operator on failure.
  static std::unique_ptr<H5File> Create(const std::filesystem::path& path, const FileHeader& h,
                                        const SettingsSnapshot& first_settings, bool overwrite,
                                        std::string* error);
  ~H5File();  // closes without checking; call Close() to learn whether it went well
  H5File(const H5File&) = delete;
  H5File& operator=(const H5File&) = delete;

  // Each returns false and fills *error on failure; the file is then unusable except Close().
  bool AppendRows(const Columns& rows, std::string* error);
  bool AppendEvents(std::span<const EventRow> events, std::string* error);
  // A new /settings/<k>: needs a new object, which the reader-safe mode forbids, so the file
  // is briefly closed and reopened around it.
  bool AddSettings(const SettingsSnapshot& s, std::string* error);
  // Everything written so far reaches the file (readers and a crash see it afterwards); also
  // checks that the path still names this file (a removed file would swallow the data).
  bool Flush(std::string* error);
  bool Close(std::string* error);

  std::uint64_t rows() const { return rows_; }
  std::uint64_t FileBytes() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  H5File() = default;
  bool OpenDatasets(std::string* error);
  void CloseDatasets();
  bool WriteSettingsGroup(const SettingsSnapshot& s, std::string* error);

  std::filesystem::path path_;
  int cells_ = 0;
  hid_t file_ = -1;
  hid_t fapl_ = -1;
  hid_t event_type_ = -1;
  hid_t t_ = -1, dt_ = -1, segment_ = -1, v_ = -1, i_ = -1, dac_ = -1, flags_ = -1, events_ = -1;
  std::uint64_t rows_ = 0;
  std::uint64_t events_written_ = 0;
  int settings_written_ = 0;
  std::uint64_t dev_ = 0, ino_ = 0;  // which file the path named at creation
};

}  // namespace vireo::recording
