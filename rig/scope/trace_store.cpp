// The scope's envelope store: a ring of time slices, each with the min/max per cell.
#include "rig/scope/trace_store.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vireo::rig {

// slice_s_ is span_s / slices, so the defaults give 5.0 / 1000 = 5 ms per slice.
TraceStore::TraceStore(int cells, double span_s, int slices)
    : cells_(cells), span_s_(span_s), slices_(slices), slice_s_(span_s / slices) {
  if (cells < 1 || cells > kMaxCells || slices < 1 || !(span_s > 0.0)) {
    throw std::invalid_argument("TraceStore: cells 1-4, a positive span and slices");
  }
  // A tag of -1 marks a slot that no slice has used yet, so Slice returns nullptr for it.
  tags_.assign(static_cast<std::size_t>(slices_), -1);
  ranges_.resize(static_cast<std::size_t>(slices_) * static_cast<std::size_t>(cells_));
}

// Slice 1234 with 1000 slices goes to slot 234; for cell 2 of 4 that is index 234 * 4 + 2 = 938.
std::size_t TraceStore::Index(std::int64_t slice, int cell) const {
  const auto slot = static_cast<std::size_t>(slice % slices_);
  return slot * static_cast<std::size_t>(cells_) + static_cast<std::size_t>(cell);
}

void TraceStore::Add(const ScopeSample& sample) {
  // Negative and non-finite times are dropped here, which keeps every slice number non-negative
  // for the modulo below.
  if (!std::isfinite(sample.t_s) || sample.t_s < 0.0) return;
  const auto slice = static_cast<std::int64_t>(sample.t_s / slice_s_);
  // With the newest slice at 1500 and 1000 slices, slice 500 is dropped and slice 501 is kept.
  if (latest_slice_ >= 0 && slice <= latest_slice_ - slices_) return;  // fell off the span
  const auto slot = static_cast<std::size_t>(slice % slices_);
  // A slot still tagged with an older slice is overwritten rather than merged into that slice's
  // envelope.
  const bool fresh = tags_[slot] != slice;
  tags_[slot] = slice;
  for (int c = 0; c < cells_; ++c) {
    const auto ci = static_cast<std::size_t>(c);
    const float v = sample.v_mV[ci];
    const float i = sample.command_nA[ci];
    Range& r = ranges_[Index(slice, c)];
    if (fresh) {
      r = {v, v, i, i};
    } else {
      r.v_min_mV = std::min(r.v_min_mV, v);
      r.v_max_mV = std::max(r.v_max_mV, v);
      r.i_min_nA = std::min(r.i_min_nA, i);
      r.i_max_nA = std::max(r.i_max_nA, i);
    }
  }
  // A late sample that is still inside the span widens its slice's envelope but leaves Latest()
  // unchanged.
  if (slice >= latest_slice_) {
    latest_slice_ = slice;
    latest_ = sample;
  }
}

const TraceStore::Range* TraceStore::Slice(int cell, int ago) const {
  if (latest_slice_ < 0 || ago < 0 || ago >= slices_ || cell < 0 || cell >= cells_) {
    return nullptr;
  }
  const std::int64_t slice = latest_slice_ - ago;
  // A slot tagged with another slice number means the rig skipped this slice, so nothing is
  // returned for it.
  if (slice < 0 || tags_[static_cast<std::size_t>(slice % slices_)] != slice) return nullptr;
  return &ranges_[Index(slice, cell)];
}

// Missing slices are skipped, so the result stays 0 while the store is empty.
double TraceStore::PeakCommand_nA(int cell) const {
  double peak = 0.0;
  for (int ago = 0; ago < slices_; ++ago) {
    if (const Range* r = Slice(cell, ago)) {
      peak = std::max({peak, std::fabs(static_cast<double>(r->i_min_nA)),
                       std::fabs(static_cast<double>(r->i_max_nA))});
    }
  }
  return peak;
}

}  // namespace vireo::rig
