/*
 * The consumer thread drains pass records from the tap in batches, folds them into the pace meter,
 * the min/max history and the per-cell flag counts under state_mutex_, and then hands them to the
 * attached sinks. Events posted from other threads wait in a queue, each tagged with the tap's
 * pushed count at posting. Poll releases an event only once the drained count has reached its tag,
 * so sinks see records and events in stream order. events_mutex_ guards the queue and the stop
 * flag, state_mutex_ guards what GetStatus and History read, and sinks_mutex_ guards the sink list
 * during delivery.
 */
#include "telemetry/consumer.h"

#include <algorithm>
#include <span>
#include <utility>

namespace vireo::telemetry {

namespace {

// This is the most records one Poll drains; batch_ is sized to it.
constexpr std::size_t kBatch = 4096;

double SecondsSince(std::chrono::steady_clock::time_point then,
                    std::chrono::steady_clock::time_point now) {
  // A default time point means the moment was never recorded, so the age reads as large.
  if (then == std::chrono::steady_clock::time_point{}) return 1e9;
  return std::chrono::duration<double>(now - then).count();
}

}  // namespace

Consumer::Consumer(Tap& tap) : Consumer(tap, Options{}) {}

Consumer::Consumer(Tap& tap, Options options)
    : tap_(tap),
      options_(options),
      batch_(kBatch),
      pace_(options.pace_window_s),
      history_(options.history_span_s, options.history_slice_s) {
  // The thread is started in the body, after every member is built, so Run never sees half-built
  // state.
  if (options_.run_thread) thread_ = std::thread([this] { Run(); });
}

Consumer::~Consumer() {
  // Stopping here joins the thread before the members it uses are destroyed.
  Stop();
}

void Consumer::Stop() {
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    // stop_ is set under events_mutex_ so that the wait predicate in Run cannot miss it.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  } else if (!options_.run_thread) {
    while (Poll()) {
    }
  }
}

void Consumer::Post(EventKind kind, std::string detail) {
  // The pushed count at posting marks the event's place: records pushed before this call come
  // before it.
  Pending pending{LoopEvent{kind, 0.0, std::chrono::system_clock::now(), std::move(detail)},
                  tap_.PushedCount()};
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    events_.push_back(std::move(pending));
  }
  wake_.notify_all();
}

void Consumer::Attach(RowSink* sink) {
  if (sink == nullptr) return;
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  // A null or already attached sink is ignored, so each sink is called at most once per delivery.
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void Consumer::Detach(RowSink* sink) {
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  // Taking sinks_mutex_ waits for any delivery in progress to end.
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

Status Consumer::GetStatus() const {
  const auto now = std::chrono::steady_clock::now();
  Status s;
  std::lock_guard<std::mutex> lock(state_mutex_);
  s.pace = pace_.Latest();
  s.pace_age_s = SecondsSince(pace_wall_, now);
  s.flag_counts = flag_counts_;
  s.dropped = tap_.Dropped();
  s.records = records_;
  s.has_record = has_record_;
  s.latest = latest_;
  s.record_age_s = SecondsSince(latest_wall_, now);
  return s;
}

double Consumer::History(double span_s, int columns, std::vector<Envelope>& out) const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  history_.Columns(span_s, columns, out);
  return history_.LatestLoopTime();
}

bool Consumer::Poll() {
  bool did = false;
  // Records up to the next event's place in the stream, not beyond it.
  std::size_t limit = batch_.size();
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    if (!events_.empty()) {
      const std::size_t drained = tap_.DrainedCount();
      const std::size_t due = events_.front().after_records;
      // With 100 records drained and an event due after 150, only min(4096, 50) = 50 are drained;
      // once the event is due the limit is 0 so that it goes out first.
      limit = due > drained ? std::min(limit, due - drained) : 0;
    }
  }
  if (limit > 0) {
    const std::size_t n = tap_.Drain(batch_.data(), limit);
    if (n > 0) {
      Keep(batch_.data(), n);
      Deliver(batch_.data(), n);
      did = true;
    }
  }
  for (;;) {
    Pending next;
    {
      std::lock_guard<std::mutex> lock(events_mutex_);
      // Events are released in posting order, up to the first one whose records are not yet all
      // drained.
      if (events_.empty() || events_.front().after_records > tap_.DrainedCount()) break;
      next = std::move(events_.front());
      events_.pop_front();
    }
    Deliver(next.event);
    did = true;
  }
  // Records the ring could not take leave a gap in what the sinks receive: say so, there.
  const std::uint64_t dropped = tap_.Dropped();
  // With 10 drops reported and 25 now, the gap event reads "15 records dropped, 25 in all".
  if (dropped != drops_reported_) {
    LoopEvent gap{EventKind::kDrops, 0.0, std::chrono::system_clock::now(),
                  std::to_string(dropped - drops_reported_) + " records dropped, " +
                      std::to_string(dropped) + " in all"};
    drops_reported_ = dropped;
    Deliver(gap);
    did = true;
  }
  return did;
}

void Consumer::Run() {
  for (;;) {
    const bool did = Poll();
    std::unique_lock<std::mutex> lock(events_mutex_);
    if (stop_) break;
    if (!did) {
      // Nothing to do: sleep briefly. A pending event is never left waiting here: the records
      // before it are already in the ring, so the Poll that found it due or drained them.
      wake_.wait_for(lock, options_.idle, [this] { return stop_ || !events_.empty(); });
    }
  }
  // After stop, a last drain delivers the records and events that are left.
  while (Poll()) {
  }
}

void Consumer::Keep(const PassRecord* records, std::size_t n) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(state_mutex_);
  for (std::size_t k = 0; k < n; ++k) {
    const PassRecord& r = records[k];
    pace_.Add(r.loop_time, r.dt, r.segment);
    history_.Add(r);
    // The cell count is clamped so that it cannot index past the flag tables.
    const int cells = std::min<int>(r.cells, kMaxCells);
    for (int c = 0; c < cells; ++c) {
      const auto ci = static_cast<std::size_t>(c);
      const std::uint8_t f = r.flags[ci];
      if (f == 0) continue;
      for (std::size_t b = 0; b < kFlags.size(); ++b) {
        // Each flag bit is counted on its own, so a pass with two flags counts once in each.
        if (f & kFlags[b]) ++flag_counts_[ci][b];
      }
    }
  }
  records_ += n;
  has_record_ = true;
  // Poll calls Keep only with n > 0, so records[n - 1] always exists.
  latest_ = records[n - 1];
  latest_wall_ = now;
  // pace_wall_ moves only when the pace meter closes a new window, so pace_age_s measures the time
  // since that close.
  if (pace_.Latest().sequence != pace_sequence_seen_) {
    pace_sequence_seen_ = pace_.Latest().sequence;
    pace_wall_ = now;
  }
}

void Consumer::Deliver(const PassRecord* records, std::size_t n) {
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  for (RowSink* sink : sinks_) sink->Rows(std::span<const PassRecord>(records, n));
}

void Consumer::Deliver(LoopEvent& event) {
  // latest_ is written on this thread only; no lock needed to read it here.
  event.loop_time = has_record_ ? latest_.loop_time : 0.0;
  if (event.kind == EventKind::kStartUpdate) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // The reset is made under state_mutex_ because GetStatus copies flag_counts_ from other
    // threads.
    flag_counts_ = {};
  }
  std::lock_guard<std::mutex> lock(sinks_mutex_);
  for (RowSink* sink : sinks_) sink->Event(event);
}

}  // namespace vireo::telemetry
