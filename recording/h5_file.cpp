/*
 * Writes one recording as an HDF5 file and gathers passes into the column form it stores. Create
 * lays down the root attributes, the empty chunked datasets listed in kRowSets, /events and the
 * first /settings group, then opens the dataset ids and switches to single-writer/multiple-reader
 * writing. AppendRows and AppendEvents grow the datasets through Extend and keep their own counts
 * in rows_ and events_written_. AddSettings closes and reopens the file around WriteSettingsGroup,
 * since a new group cannot be created while readers may follow the file. Most failures pass
 * through Fail, which turns the HDF5 error stack into one message for the operator; Flush also
 * checks the path against the device and inode seen at creation.
 */
#include "recording/h5_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace vireo::recording {
namespace {

// Rows per chunk: 8192 passes of four cells are 128 KiB of /V, within HDF5's default chunk
// cache, and about 0.4 s at 20 kHz, so a once-a-second flush writes whole chunks.
constexpr hsize_t kChunkRows = 8192;
// Events are written one at a time by the recorder, so /events gets a far smaller chunk than the
// row datasets.
constexpr hsize_t kEventChunk = 64;

// One /events row as it lies on disk: fixed-size strings, because variable-length data has no
// place in a file that readers follow while it grows.
struct DiskEvent {
  double t;
  // CopyText fills at most size - 1 bytes of each field, so every field keeps at least one
  // trailing zero.
  char wall_utc[32];
  char kind[32];
  char detail[256];
};

// HDF5 keeps its error stack per thread; its own printing would land on the operator's
// terminal in the middle of a run, so every entry point silences it and reports instead.
void Quiet() {
  // With no print function the stack still records each failure, which is what lets Reason read it
  // afterwards.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// Callback for H5Ewalk2: walking upward, entry 0 is the most specific error, so only its
// description is kept; returning 0 lets the walk go on.
herr_t FirstDescription(unsigned n, const H5E_error2_t* e, void* out) {
  auto* s = static_cast<std::string*>(out);
  if (n == 0 && e->desc != nullptr) *s = e->desc;
  return 0;
}

// The innermost reason of the last failure, in words an operator can act on: the system's
// message ("No space left on device") where the file driver saw one.
constexpr const char* kLibraryError = "HDF5 library error";

// The stack is cleared after reading so the next failure starts from an empty one. A description
// holding error message = 'No space left on device' yields just the quoted part; without a closing
// quote the rest of the text is kept; an empty stack gives kLibraryError.
std::string Reason() {
  std::string desc;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, FirstDescription, &desc);
  H5Eclear2(H5E_DEFAULT);
  const std::string key = "error message = '";
  const auto at = desc.find(key);
  if (at != std::string::npos) {
    const auto from = at + key.size();
    const auto to = desc.find('\'', from);
    return desc.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return desc.empty() ? kLibraryError : desc;
}

// HDF5 does not always keep the system's reason on its stack (a write that fills the disk may
// surface as a bare library error). A filesystem with no block left is then the reason.
std::string ReasonFor(const std::filesystem::path& file) {
  // The override applies only to the bare fallback reason and only when the directory holding the
  // file has no block available to unprivileged users; an empty path, as passed for open and
  // create failures, skips the check.
  std::string reason = Reason();
  struct statvfs fs {};
  if (reason == kLibraryError && !file.empty() && ::statvfs(file.parent_path().c_str(), &fs) == 0 &&
      fs.f_bavail == 0) {
    reason = std::strerror(ENOSPC);
  }
  return reason;
}

// Returns false so callers can write return Fail(...). With a null error the stack is neither read
// nor cleared here.
bool Fail(std::string* error, const std::string& what, const std::filesystem::path& file = {}) {
  if (error != nullptr) *error = what + ": " + ReasonFor(file);
  return false;
}

// Zero-fills the whole field first, so short texts are padded as the NULLPAD string types expect.
// The loop steps back while the first byte left out is a continuation byte: with size 32 and a
// three-byte character at bytes 30 to 32, n starts at 31, drops to 30 and copies 30 bytes, leaving
// the whole character out.
void CopyText(char* dst, std::size_t size, const std::string& src) {
  std::memset(dst, 0, size);
  std::size_t n = std::min(src.size(), size - 1);
  // Never cut a UTF-8 sequence in half.
  while (n > 0 && n < src.size() && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dst, src.data(), n);
}

// Scalar attributes. Created only while the file is not yet (or not at the moment) followed by
// readers: variable-length strings are fine there.
bool StringAttr(hid_t loc, const char* name, const std::string& value) {
  // For variable-length strings H5Awrite takes the address of a char pointer, not the characters.
  // The attribute, dataspace and type are closed whether or not the write worked.
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  H5Tset_cset(type, H5T_CSET_UTF8);
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t attr = H5Acreate2(loc, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  const char* text = value.c_str();
  const bool ok = attr >= 0 && H5Awrite(attr, type, &text) >= 0;
  if (attr >= 0) H5Aclose(attr);
  H5Sclose(space);
  H5Tclose(type);
  return ok;
}

// file_type fixes the little-endian layout on disk whatever the host; mem_type must describe T as
// it lies in memory, and HDF5 converts between the two.
template <typename T>
bool NumberAttr(hid_t loc, const char* name, hid_t file_type, hid_t mem_type, T value) {
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t attr = H5Acreate2(loc, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT);
  const bool ok = attr >= 0 && H5Awrite(attr, mem_type, &value) >= 0;
  if (attr >= 0) H5Aclose(attr);
  H5Sclose(space);
  return ok;
}

// The compound has the size and member offsets of DiskEvent, so a vector of DiskEvent is written
// as it stands. H5Tinsert keeps its own copy of each member type, which is why the three string
// types can be closed before returning.
hid_t MakeEventType() {
  const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(DiskEvent));
  // Fixed-size UTF-8 strings of n bytes, zero-padded when shorter.
  auto text = [](std::size_t n) {
    const hid_t s = H5Tcopy(H5T_C_S1);
    H5Tset_size(s, n);
    H5Tset_strpad(s, H5T_STR_NULLPAD);
    H5Tset_cset(s, H5T_CSET_UTF8);
    return s;
  };
  const hid_t wall = text(sizeof(DiskEvent::wall_utc));
  const hid_t kind = text(sizeof(DiskEvent::kind));
  const hid_t detail = text(sizeof(DiskEvent::detail));
  H5Tinsert(type, "t", HOFFSET(DiskEvent, t), H5T_NATIVE_DOUBLE);
  H5Tinsert(type, "wall_utc", HOFFSET(DiskEvent, wall_utc), wall);
  H5Tinsert(type, "kind", HOFFSET(DiskEvent, kind), kind);
  H5Tinsert(type, "detail", HOFFSET(DiskEvent, detail), detail);
  H5Tclose(wall);
  H5Tclose(kind);
  H5Tclose(detail);
  return type;
}

// per_cell picks a 2-D dataset of n x cells over a 1-D one of n rows.
struct DatasetSpec {
  const char* name;
  hid_t file_type;
  bool per_cell;
  const char* units;
  const char* description;
};

// The row datasets, in the order H5File keeps their ids.
const DatasetSpec kRowSets[] = {
    {"t", H5T_IEEE_F64LE, false, "s", "loop time since the recording began"},
    {"dt", H5T_IEEE_F32LE, false, "s", "the step this pass measured on the board's timer"},
    {"segment", H5T_STD_U32LE, false, "1", "rises by one at every loop start"},
    {"V", H5T_IEEE_F32LE, true, "mV", "membrane potential as scanned, per cell"},
    {"I", H5T_IEEE_F32LE, true, "nA", "command current as computed, per cell"},
    {"dac", H5T_STD_I16LE, true, "count", "the DAC count sent, per cell (2047 = +10 V)"},
    {"flags", H5T_STD_U8LE, true, "1",
     "per cell: bit 0 ADC full scale, bit 1 DAC saturated, bit 2 command not a number"},
};

// Starts with 0 rows and an unlimited first dimension, which HDF5 allows only for chunked data;
// the second dimension stays fixed at cells. With cells 0 the rank is 1 and only the first entry
// of each array is read. cells 4 with chunk 8192 gives chunks of 8192 x 4.
bool CreateDataset(hid_t file, hid_t file_type, const char* name, int cells, hsize_t chunk,
                   const char* units, const char* description) {
  const int rank = cells > 0 ? 2 : 1;
  const hsize_t dims[2] = {0, static_cast<hsize_t>(cells)};
  const hsize_t maxdims[2] = {H5S_UNLIMITED, static_cast<hsize_t>(cells)};
  const hsize_t chunks[2] = {chunk, static_cast<hsize_t>(cells)};
  const hid_t space = H5Screate_simple(rank, dims, maxdims);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(dcpl, rank, chunks);
  const hid_t set = H5Dcreate2(file, name, file_type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  bool ok = set >= 0;
  ok = ok && StringAttr(set, "units", units);
  ok = ok && StringAttr(set, "description", description);
  if (set >= 0) H5Dclose(set);
  H5Pclose(dcpl);
  H5Sclose(space);
  return ok;
}

// Appends `rows` rows of `per_row` values to a 1-D or 2-D extendable dataset.
bool Extend(hid_t set, hsize_t old_rows, hsize_t rows, int per_row, hid_t mem_type,
            const void* data) {
  // per_row 0 means 1-D, and the second entry of each array is then ignored. The file space is
  // fetched after the extent grows so it covers the new rows: old_rows 100, rows 50, per_row 4
  // gives extent 150 x 4 and a selection starting at (100, 0) of 50 x 4.
  const bool two_d = per_row > 0;
  const int rank = two_d ? 2 : 1;
  const hsize_t size[2] = {old_rows + rows, static_cast<hsize_t>(per_row)};
  if (H5Dset_extent(set, size) < 0) return false;
  const hid_t file_space = H5Dget_space(set);
  const hsize_t start[2] = {old_rows, 0};
  const hsize_t count[2] = {rows, static_cast<hsize_t>(per_row)};
  const hid_t mem_space = H5Screate_simple(rank, count, nullptr);
  bool ok = H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0;
  ok = ok && H5Dwrite(set, mem_type, mem_space, file_space, H5P_DEFAULT, data) >= 0;
  H5Sclose(mem_space);
  H5Sclose(file_space);
  return ok;
}

}  // namespace

// clear() keeps each vector's capacity, so the room made by Reserve lasts across batches.
void Columns::Clear() {
  t.clear();
  dt.clear();
  segment.clear();
  v.clear();
  i.clear();
  dac.clear();
  flags.clear();
}

// The per-cell vectors are row-major: cell c of row r sits at r * cells + c.
void Columns::Reserve(std::size_t rows, int cells) {
  const auto cells_rows = rows * static_cast<std::size_t>(cells);
  t.reserve(rows);
  dt.reserve(rows);
  segment.reserve(rows);
  v.reserve(cells_rows);
  i.reserve(cells_rows);
  dac.reserve(cells_rows);
  flags.reserve(cells_rows);
}

// Times become seconds since origin; the cells of each pass are appended in order, giving the
// row-major layout Extend writes. cells must match the count given to Reserve and to the file.
void Columns::Append(const telemetry::PassRecord& r, double origin, int cells) {
  t.push_back(r.loop_time - origin);
  dt.push_back(static_cast<float>(r.dt));
  segment.push_back(r.segment);
  for (std::size_t c = 0; c < static_cast<std::size_t>(cells); ++c) {
    v.push_back(static_cast<float>(r.v[c] * 1e3));  // V -> mV
    i.push_back(static_cast<float>(r.i[c] * 1e9));  // A -> nA
    dac.push_back(r.dac[c]);
    flags.push_back(r.flags[c]);
  }
}

// Integer division truncates toward zero, so for times before 1970 the remainder is negative and
// one second is borrowed: -1.5 s gives secs -1 and frac -500000, then secs -2 and frac 500000,
// printed as 1969-12-31T23:59:58.500000Z.
std::string IsoUtc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(us / 1000000);
  auto frac = us % 1000000;
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(frac));
  return buf;
}

// All objects must exist before H5Fstart_swmr_write, which is why the header, datasets, both
// settings groups and the first event come first.
std::unique_ptr<H5File> H5File::Create(const std::filesystem::path& path, const FileHeader& h,
                                       const SettingsSnapshot& first_settings, bool overwrite,
                                       std::string* error) {
  Quiet();
  std::error_code ec;
  // A failed check counts as not existing; H5F_ACC_EXCL below still refuses a file that is there.
  if (!overwrite && std::filesystem::exists(path, ec)) {
    if (error != nullptr) *error = path.string() + " exists already";
    return nullptr;
  }
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<H5File> f(new H5File());
  f->path_ = path;
  f->cells_ = h.cells;
  f->fapl_ = H5Pcreate(H5P_FILE_ACCESS);
  // The 1.10 format is what single-writer/multiple-reader needs and what Debian 12's h5py
  // reads; pinning both bounds keeps files the same whatever library writes them.
  H5Pset_libver_bounds(f->fapl_, H5F_LIBVER_V110, H5F_LIBVER_V110);
  // Closing the file then also closes any object still open in it, so H5Fclose leaves nothing
  // holding the file.
  H5Pset_fclose_degree(f->fapl_, H5F_CLOSE_STRONG);
  f->event_type_ = MakeEventType();
  // EXCL as well as the check above: a file that appears in between is still not clobbered.
  f->file_ =
      H5Fcreate(path.c_str(), overwrite ? H5F_ACC_TRUNC : H5F_ACC_EXCL, H5P_DEFAULT, f->fapl_);
  // No abandon here: with EXCL the failure may mean another file sits at the path, and it must not
  // be removed.
  if (f->file_ < 0) {
    Fail(error, "Cannot create " + path.string());
    return nullptr;
  }
  const hid_t root = f->file_;
  bool ok = StringAttr(root, "format", "vireo-recording");
  ok = ok && NumberAttr(root, "format_version", H5T_STD_I32LE, H5T_NATIVE_INT, kFormatVersion);
  ok = ok && StringAttr(root, "program", h.program);
  ok = ok && StringAttr(root, "program_version", h.program_version);
  ok = ok && StringAttr(root, "created_utc", IsoUtc(h.created));
  ok = ok && StringAttr(root, "backend", h.backend);
  ok = ok && NumberAttr(root, "cells", H5T_STD_I32LE, H5T_NATIVE_INT, h.cells);
  ok = ok && NumberAttr(root, "sample_rate_hz", H5T_STD_I32LE, H5T_NATIVE_INT, h.sample_rate_hz);
  const LoopScheduling& s = h.scheduling;
  ok = ok && StringAttr(root, "clamp_scheduling", s.text);
  ok = ok && StringAttr(root, "clamp_policy", s.policy);
  ok = ok && NumberAttr(root, "clamp_priority", H5T_STD_I32LE, H5T_NATIVE_INT, s.priority);
  ok = ok && NumberAttr(root, "clamp_cpu", H5T_STD_I32LE, H5T_NATIVE_INT, s.cpu);
  ok = ok && NumberAttr(root, "memory_locked", H5T_STD_U8LE, H5T_NATIVE_UINT8,
                        static_cast<std::uint8_t>(s.memory_locked ? 1 : 0));
  ok = ok &&
       NumberAttr(root, "clamp_rest_us_per_ms", H5T_STD_I32LE, H5T_NATIVE_INT, s.rest_us_per_ms);
  // Created in kRowSets order; per-cell datasets get h.cells columns.
  for (const DatasetSpec& d : kRowSets) {
    ok = ok && CreateDataset(root, d.file_type, d.name, d.per_cell ? h.cells : 0, kChunkRows,
                             d.units, d.description);
  }
  ok = ok &&
       CreateDataset(root, f->event_type_, "events", 0, kEventChunk, "t: s; wall_utc: ISO 8601 UTC",
                     "what happened around the loop: t is loop time since the recording "
                     "began, kind one of recording_started, recording_stopped, "
                     "start_update, stop_reset_out, base_address_change, loop_paused, "
                     "loop_resumed, drops, recorder_error, realtime_refused");
  // WriteSettingsGroup creates settings/<k> inside this group, so it must exist before the first
  // snapshot.
  if (ok) {
    const hid_t g = H5Gcreate2(root, "settings", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    ok = g >= 0 && StringAttr(g, "description",
                              "one group per snapshot, 0, 1, ...: at the start of the recording "
                              "and at every Start/Update");
    if (g >= 0) H5Gclose(g);
  }
  // A file that could not be set up holds nothing worth keeping: do not leave it behind.
  auto abandon = [&] {
    // Closed before removal so HDF5 lets go of the file; the error_code keeps a failed remove from
    // throwing.
    f->Close(nullptr);
    std::filesystem::remove(path, ec);
    return nullptr;
  };
  if (!ok) {
    Fail(error, "Cannot write the header of " + path.string());
    return abandon();
  }
  // settings_written_ is still 0, so this is settings/0.
  if (!f->WriteSettingsGroup(first_settings, error)) return abandon();
  if (!f->OpenDatasets(error)) return abandon();
  const EventRow started{first_settings.t, first_settings.wall,
                         telemetry::EventName(telemetry::EventKind::kRecordingStarted), ""};
  if (!f->AppendEvents({&started, 1}, error)) return abandon();
  if (H5Fstart_swmr_write(f->file_) < 0) {
    Fail(error, "Cannot open " + path.string() + " for readers");
    return abandon();
  }
  // Flush compares against this device and inode to notice a removed or replaced file.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    f->dev_ = st.st_dev;
    f->ino_ = st.st_ino;
  }
  return f;
}

H5File::~H5File() {
  Close(nullptr);
}

// ids must list the members in kRowSets order, since index k pairs a dataset name with its id. Ids
// opened before a failure stay open until CloseDatasets.
bool H5File::OpenDatasets(std::string* error) {
  hid_t* ids[] = {&t_, &dt_, &segment_, &v_, &i_, &dac_, &flags_};
  for (std::size_t k = 0; k < std::size(kRowSets); ++k) {
    *ids[k] = H5Dopen2(file_, kRowSets[k].name, H5P_DEFAULT);
    if (*ids[k] < 0) return Fail(error, "Cannot open " + path_.string());
  }
  events_ = H5Dopen2(file_, "events", H5P_DEFAULT);
  if (events_ < 0) return Fail(error, "Cannot open " + path_.string());
  return true;
}

// Each id is reset to -1 so a later call, such as Close after a failed AddSettings, closes nothing
// twice.
void H5File::CloseDatasets() {
  for (hid_t* id : {&t_, &dt_, &segment_, &v_, &i_, &dac_, &flags_, &events_}) {
    if (*id >= 0) H5Dclose(*id);
    *id = -1;
  }
}

// Every dataset grows by the same n rows from rows_, and the memory types match the element types
// of Columns; rows_ advances only when all seven writes succeed.
bool H5File::AppendRows(const Columns& rows, std::string* error) {
  Quiet();
  const hsize_t n = rows.Rows();
  if (n == 0) return true;
  const bool ok = Extend(t_, rows_, n, 0, H5T_NATIVE_DOUBLE, rows.t.data()) &&
                  Extend(dt_, rows_, n, 0, H5T_NATIVE_FLOAT, rows.dt.data()) &&
                  Extend(segment_, rows_, n, 0, H5T_NATIVE_UINT32, rows.segment.data()) &&
                  Extend(v_, rows_, n, cells_, H5T_NATIVE_FLOAT, rows.v.data()) &&
                  Extend(i_, rows_, n, cells_, H5T_NATIVE_FLOAT, rows.i.data()) &&
                  Extend(dac_, rows_, n, cells_, H5T_NATIVE_INT16, rows.dac.data()) &&
                  Extend(flags_, rows_, n, cells_, H5T_NATIVE_UINT8, rows.flags.data());
  if (!ok) return Fail(error, "Cannot write to " + path_.string(), path_);
  rows_ += n;
  return true;
}

// Each event becomes a fixed-size DiskEvent with its wall time as ISO text; texts too long for a
// field are cut by CopyText.
bool H5File::AppendEvents(std::span<const EventRow> events, std::string* error) {
  Quiet();
  if (events.empty()) return true;
  std::vector<DiskEvent> disk(events.size());
  for (std::size_t k = 0; k < events.size(); ++k) {
    disk[k].t = events[k].t;
    CopyText(disk[k].wall_utc, sizeof disk[k].wall_utc, IsoUtc(events[k].wall));
    CopyText(disk[k].kind, sizeof disk[k].kind, events[k].kind);
    CopyText(disk[k].detail, sizeof disk[k].detail, events[k].detail);
  }
  if (!Extend(events_, events_written_, disk.size(), 0, event_type_, disk.data())) {
    return Fail(error, "Cannot write to " + path_.string(), path_);
  }
  events_written_ += disk.size();
  return true;
}

// Needs the file open outside reader mode, since it creates a group. The counter rises only on
// success, so a retried snapshot reuses the same k; rig is left out when empty.
bool H5File::WriteSettingsGroup(const SettingsSnapshot& s, std::string* error) {
  const std::string name = "settings/" + std::to_string(settings_written_);
  const hid_t g = H5Gcreate2(file_, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  bool ok = g >= 0;
  ok = ok && NumberAttr(g, "t", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, s.t);
  ok = ok && StringAttr(g, "t_units", "s");
  ok = ok && StringAttr(g, "wall_utc", IsoUtc(s.wall));
  ok = ok && StringAttr(g, "panel", s.panel_json);
  if (ok && !s.rig_json.empty()) ok = StringAttr(g, "rig", s.rig_json);
  if (g >= 0) H5Gclose(g);
  if (!ok) return Fail(error, "Cannot write the settings into " + path_.string(), path_);
  ++settings_written_;
  return true;
}

// Flush runs first, so all rows reach disk and the path is checked before the close. The reopen
// uses the same fapl_, keeping the pinned version bounds. On failure the file may be closed or
// open without datasets; Close handles both.
bool H5File::AddSettings(const SettingsSnapshot& s, std::string* error) {
  Quiet();
  if (!Flush(error)) return false;
  CloseDatasets();
  const herr_t closed = H5Fclose(file_);
  file_ = -1;
  if (closed < 0) return Fail(error, "Cannot close " + path_.string(), path_);
  file_ = H5Fopen(path_.c_str(), H5F_ACC_RDWR, fapl_);
  if (file_ < 0) return Fail(error, "Cannot reopen " + path_.string());
  if (!WriteSettingsGroup(s, error)) return false;
  if (H5Fstart_swmr_write(file_) < 0) {
    return Fail(error, "Cannot open " + path_.string() + " for readers");
  }
  return OpenDatasets(error);
}

bool H5File::Flush(std::string* error) {
  Quiet();
  if (file_ < 0) {
    if (error != nullptr) *error = path_.string() + " is closed";
    return false;
  }
  // H5F_SCOPE_GLOBAL flushes the whole file.
  if (H5Fflush(file_, H5F_SCOPE_GLOBAL) < 0)
    return Fail(error, "Cannot write to " + path_.string(), path_);
  // On Linux a removed file takes every further write without complaint, into an inode
  // nobody can reach any more: the operator must hear about it now, not after the run.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
    if (error != nullptr) *error = path_.string() + " was removed or replaced while recording";
    return false;
  }
  return true;
}

// Ids become -1 after closing, so the destructor's Close after an explicit one does nothing more.
// The error stack is cleared last so no entry outlives the file.
bool H5File::Close(std::string* error) {
  Quiet();
  bool ok = true;
  CloseDatasets();
  if (file_ >= 0) {
    if (H5Fclose(file_) < 0) ok = Fail(error, "Cannot finish " + path_.string(), path_);
    file_ = -1;
  }
  if (event_type_ >= 0) H5Tclose(event_type_);
  if (fapl_ >= 0) H5Pclose(fapl_);
  event_type_ = -1;
  fapl_ = -1;
  H5Eclear2(H5E_DEFAULT);
  return ok;
}

// HDF5's own figure while open, the size on disk after closing, and 0 when neither can be read.
std::uint64_t H5File::FileBytes() const {
  hsize_t size = 0;
  if (file_ >= 0 && H5Fget_filesize(file_, &size) >= 0) return size;
  std::error_code ec;
  const auto s = std::filesystem::file_size(path_, ec);
  return ec ? 0 : s;
}

}  // namespace vireo::recording
