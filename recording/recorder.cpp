/*
 * Carries passes and loop events from the clamp's consumer thread to an H5File written on a
 * separate writer thread. Rows and Event queue under mu_ into the session's pending rows and
 * items, each item noting how many rows came before it, so WriterLoop can write both in delivery
 * order. Rows arriving to a full queue are dropped and counted, then reported as one drops event
 * when the queue takes a row again or at stop. WriterLoop swaps the queues out under mu_, writes
 * outside the lock, flushes every flush_every and publishes status under status_mu_. Stop sets
 * stop and joins the writer, which writes recording_stopped and closes; a write error closes the
 * file and marks the session failed.
 */
#include "recording/recorder.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "recording/decimator.h"
#include "recording/h5_file.h"

namespace vireo::recording {

using telemetry::EventKind;
using telemetry::EventName;

namespace {

// Either an event or, with is_settings, a settings snapshot; at is the length of pending when it
// was queued, so the rows before it are written first.
struct Item {
  std::size_t at = 0;  // rows queued before it
  bool is_settings = false;
  EventRow event;
  SettingsSnapshot settings;
};

}  // namespace

// Fields above the guarded ones are set before the writer starts and read by it without the lock.
struct Recorder::Session {
  std::unique_ptr<H5File> file;
  std::thread writer;
  int cells = 4;
  std::size_t capacity = 0;
  std::chrono::milliseconds flush_every{500};
  std::chrono::steady_clock::time_point started{};
  // Guarded by Recorder::mu_:
  Decimator decimator;
  double origin = 0.0;  // loop time at which the recording began, s
  std::vector<telemetry::PassRecord> pending;
  std::vector<Item> items;
  std::uint64_t drops = 0;
  std::uint64_t drop_run = 0;  // rows dropped since the queue last took one
  double drop_run_t = 0.0;
  bool stop = false;
  bool failed = false;
  double last_loop_time = 0.0;
};

Recorder::Recorder() = default;

Recorder::~Recorder() {
  Stop();
}

void Recorder::SetStatus(const RecorderStatus& st) {
  std::lock_guard lock(status_mu_);
  status_ = st;
}

// Elapsed time is computed live while recording; once finished or failed, the writer's last figure
// stands.
RecorderStatus Recorder::Status() const {
  std::lock_guard lock(status_mu_);
  RecorderStatus st = status_;
  if (st.state == RecorderState::kRecording) {
    st.elapsed_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  return st;
}

void Recorder::SetSettings(std::string panel_json, std::string rig_json) {
  std::lock_guard lock(mu_);
  panel_settings_ = std::move(panel_json);
  rig_knobs_ = std::move(rig_json);
}

// A failed session does not block a new start; Stop only joins its finished writer.
bool Recorder::Start(const RecordingOptions& o, std::string* error) {
  bool busy = false;
  {
    std::lock_guard lock(mu_);
    busy = session_ != nullptr && !session_->failed;
  }
  if (busy) {
    if (error != nullptr) *error = "A recording is running already";
    return false;
  }
  Stop();  // a failed session still has its writer thread to join

  const auto wall = std::chrono::system_clock::now();
  // The first snapshot is at loop time 0, the recording origin. Empty options fall back to the
  // last SetSettings values, and the result is stored back so later kStartUpdate snapshots repeat
  // it.
  SettingsSnapshot first{0.0, wall, o.panel_settings, o.rig_knobs};
  {
    std::lock_guard lock(mu_);
    if (first.panel_json.empty()) first.panel_json = panel_settings_;
    if (first.rig_json.empty()) first.rig_json = rig_knobs_;
    panel_settings_ = first.panel_json;
    rig_knobs_ = first.rig_json;
  }
  const FileHeader header{o.program, o.program_version, o.backend, o.cells, o.rate_hz,
                          wall,      o.scheduling};
  std::string why;
  auto file = H5File::Create(o.path, header, first, o.overwrite, &why);
  if (!file) {
    RecorderStatus st;
    st.state = RecorderState::kFailed;
    st.path = o.path.string();
    st.message = why;
    SetStatus(st);
    if (error != nullptr) *error = why;
    return false;
  }

  auto s = std::make_unique<Session>();
  s->file = std::move(file);
  s->cells = std::clamp(o.cells, 1, telemetry::kMaxCells);
  // With capacity 1000 the writer is woken once 250 rows wait; below 4, capacity / 4 is 0 and
  // every Rows call wakes it.
  s->capacity = std::max<std::size_t>(o.queue_rows, 1);
  s->flush_every = o.flush_every;
  s->decimator = Decimator(o.rate_hz);
  s->pending.reserve(s->capacity);
  s->started = std::chrono::steady_clock::now();
  RecorderStatus st;
  st.state = RecorderState::kRecording;
  st.path = o.path.string();
  st.file_bytes = s->file->FileBytes();
  {
    std::lock_guard lock(status_mu_);
    status_ = st;
    started_ = s->started;
  }
  // session_ takes ownership below; the writer keeps this pointer, which stays valid because Stop
  // joins the thread before the Session is destroyed.
  Session* raw = s.get();
  {
    std::lock_guard lock(mu_);
    // Times are counted from the last loop time Rows saw, so the first rows start near 0.
    s->origin = last_loop_time_;
    s->last_loop_time = last_loop_time_;
    session_ = std::move(s);
  }
  raw->writer = std::thread([this, raw] { WriterLoop(raw); });
  return true;
}

// The session leaves session_ under the lock, so Rows and Event stop queuing at once; the join
// happens outside it because the writer takes mu_.
void Recorder::Stop() {
  std::unique_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(session_);
    if (!s) return;
    s->stop = true;
    s->last_loop_time = last_loop_time_;
  }
  wake_.notify_all();
  if (s->writer.joinable()) s->writer.join();
}

// Caller holds mu_. The event sits after the rows already queued and takes the loop time of the
// first dropped row: 3 rows dropped from loop time 12.5 with origin 10 give t 2.5 and "3 rows
// dropped: the writer fell behind".
void Recorder::EnqueueDropsLocked(Session* s) {
  Item item;
  item.at = s->pending.size();
  item.event.t = s->drop_run_t - s->origin;
  item.event.wall = std::chrono::system_clock::now();
  item.event.kind = EventName(EventKind::kDrops);
  item.event.detail = std::to_string(s->drop_run) + " rows dropped: the writer fell behind";
  s->items.push_back(std::move(item));
  s->drop_run = 0;
}

void Recorder::Rows(std::span<const telemetry::PassRecord> records) {
  if (records.empty()) return;
  std::lock_guard lock(mu_);
  // Updated even without a session, so the next Start's origin is current.
  last_loop_time_ = records.back().loop_time;
  Session* s = session_.get();
  if (s == nullptr || s->stop || s->failed) return;
  s->last_loop_time = last_loop_time_;
  for (const telemetry::PassRecord& r : records) {
    // The decimator sees each pass before the capacity check, so dropped passes still move its
    // next tick.
    if (!s->decimator.Take(r.loop_time)) continue;
    if (s->pending.size() < s->capacity) {
      if (s->drop_run > 0) EnqueueDropsLocked(s);
      s->pending.push_back(r);
    } else {
      if (s->drop_run == 0) s->drop_run_t = r.loop_time;
      ++s->drop_run;
      ++s->drops;
    }
  }
  // Below a quarter full, the writer relies on its 20 ms timeout.
  if (s->pending.size() >= s->capacity / 4) wake_.notify_one();
}

void Recorder::Event(const telemetry::LoopEvent& e) {
  std::lock_guard lock(mu_);
  // Counted whether or not a recording runs.
  events_seen_.fetch_add(1);
  Session* s = session_.get();
  if (s == nullptr || s->stop || s->failed) return;
  Item item;
  item.at = s->pending.size();
  item.event = {e.loop_time - s->origin, e.wall, EventName(e.kind), e.detail};
  s->items.push_back(item);
  // A Start/Update queues its event and then, at the same position, a snapshot of the current
  // settings with the same t.
  if (e.kind == EventKind::kStartUpdate) {
    item.is_settings = true;
    item.settings = {item.event.t, e.wall, panel_settings_, rig_knobs_};
    s->items.push_back(std::move(item));
  }
}

// rows and items are swapped with the session's vectors, so each side gets the other's cleared
// buffer back with its capacity.
void Recorder::WriterLoop(Session* s) {
  using Clock = std::chrono::steady_clock;
  std::vector<telemetry::PassRecord> rows;
  rows.reserve(s->capacity);
  std::vector<Item> items;
  Columns columns;
  columns.Reserve(s->capacity, s->cells);
  auto last_flush = Clock::now();
  std::uint64_t flushed = 0;
  std::uint64_t drops = 0;
  double origin = 0.0;
  std::string error;

  // Converts rows[from, to) into columns relative to origin and appends them in one write.
  auto write_rows = [&](std::size_t from, std::size_t to) {
    if (from >= to) return true;
    columns.Clear();
    for (std::size_t k = from; k < to; ++k) columns.Append(rows[k], origin, s->cells);
    return s->file->AppendRows(columns, &error);
  };
  auto publish = [&](RecorderState state) {
    std::lock_guard lock(status_mu_);
    status_.state = state;
    status_.rows = s->file->rows();
    status_.rows_flushed = flushed;
    status_.file_bytes = s->file->FileBytes();
    status_.drops = drops;
    if (state != RecorderState::kRecording) {
      status_.elapsed_s = std::chrono::duration<double>(Clock::now() - s->started).count();
    }
    if (state == RecorderState::kFailed) status_.message = error;
  };

  // Leave a last word in the file if it still takes one, then close it; the clamp goes on.
  auto fail = [&](double t) {
    std::string ignored;
    const EventRow failed{t, std::chrono::system_clock::now(), EventName(EventKind::kRecorderError),
                          error};
    if (s->file->AppendEvents({&failed, 1}, &ignored) && s->file->Flush(&ignored)) {
      flushed = s->file->rows();
    }
    s->file->Close(&ignored);
    publish(RecorderState::kFailed);
    std::lock_guard lock(mu_);
    s->failed = true;
    s->pending.clear();
    s->items.clear();
  };

  for (;;) {
    bool stop = false;
    double now_t = 0.0;
    {
      std::unique_lock lock(mu_);
      wake_.wait_for(lock, std::chrono::milliseconds(20),
                     [&] { return s->stop || s->pending.size() >= s->capacity / 4; });
      // A run of drops that lasts to the end is reported at the end.
      if (s->stop && s->drop_run > 0) EnqueueDropsLocked(s);
      std::swap(rows, s->pending);
      std::swap(items, s->items);
      stop = s->stop;
      drops = s->drops;
      origin = s->origin;
      now_t = s->last_loop_time - s->origin;
    }
    // Rows and events in the order the consumer delivered them.
    bool ok = true;
    // Items are queued in order and pending only grows between swaps, so each at is at least the
    // last; rows before an item are written before it.
    std::size_t done = 0;
    for (const Item& item : items) {
      ok = write_rows(done, item.at);
      done = std::max(done, item.at);
      if (!ok) break;
      ok = item.is_settings ? s->file->AddSettings(item.settings, &error)
                            : s->file->AppendEvents({&item.event, 1}, &error);
      if (!ok) break;
    }
    // Rows queued after the last item.
    ok = ok && write_rows(done, rows.size());
    rows.clear();
    items.clear();
    // The stop event takes the last loop time seen when Stop ran, relative to origin.
    if (ok && stop) {
      const EventRow stopped{now_t, std::chrono::system_clock::now(),
                             EventName(EventKind::kRecordingStopped), ""};
      ok = s->file->AppendEvents({&stopped, 1}, &error) && s->file->Flush(&error);
      if (ok) {
        flushed = s->file->rows();
        publish(RecorderState::kRecording);  // the final figures, read before closing
        if (s->file->Close(&error)) {
          publish(RecorderState::kFinished);
        } else {
          publish(RecorderState::kFailed);
        }
        return;
      }
    } else if (ok && Clock::now() - last_flush >= s->flush_every) {
      ok = s->file->Flush(&error);
      last_flush = Clock::now();
      if (ok) flushed = s->file->rows();
    }
    // After fail the session stays in session_ marked failed, so Rows and Event ignore new input
    // until Stop or Start.
    if (!ok) {
      fail(now_t);
      return;
    }
    publish(RecorderState::kRecording);
  }
}

}  // namespace vireo::recording
