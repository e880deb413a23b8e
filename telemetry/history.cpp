/*
 * Keeps, per cell, the lowest and highest potential (mV) and command current (nA) of every slice
 * of loop time over the last span, in a ring of slots reused by slice number modulo the slot
 * count. Add maps a pass's loop time to its slice and slot: it starts the slot afresh when the
 * slot last held another slice, or widens the envelopes it holds. Columns merges the newest slices
 * into evenly split screen columns. Both share latest_slice_, which stays -1 until the first
 * accepted pass and marks the history empty.
 */
#include "telemetry/history.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vireo::telemetry {

MinMaxHistory::MinMaxHistory(double span_s, double slice_s)
    : span_s_(span_s),
      slice_s_(slice_s),
      slices_(static_cast<std::int64_t>(std::ceil(span_s / slice_s))) {
  // The negated comparisons also reject NaN spans and slices, which a plain `<= 0` test would let
  // through.
  if (!(span_s > 0.0) || !(slice_s > 0.0) || slices_ < 1) {
    throw std::invalid_argument("MinMaxHistory: a positive span and slice");
  }
  slots_.resize(static_cast<std::size_t>(slices_));
}

void MinMaxHistory::Add(const PassRecord& r) {
  // Negative or non-finite times are skipped because they would give a negative or meaningless
  // slice index for the modulo below.
  if (!std::isfinite(r.loop_time) || r.loop_time < 0.0) return;
  // Truncation puts a pass in the slice that contains it: 0.0125 s with 0.005 s slices gives slice
  // 2.
  const auto slice = static_cast<std::int64_t>(r.loop_time / slice_s_);
  // A slice at least slices_ behind the newest shares its slot with a newer slice, so it is
  // dropped rather than overwrite that slot.
  if (latest_slice_ >= 0 && slice <= latest_slice_ - slices_) return;  // fell off the span
  Slot& slot = slots_[static_cast<std::size_t>(slice % slices_)];
  // A stale slot is reset, not merged, so a slice never inherits the envelope of the slice that
  // used the slot one span earlier.
  const bool fresh = slot.slice != slice;
  slot.slice = slice;
  // Clamped so that a record claiming more cells never indexes past the fixed arrays.
  const int cells = std::min<int>(r.cells, kMaxCells);
  for (int c = 0; c < cells; ++c) {
    const auto k = static_cast<std::size_t>(c);
    const auto v = static_cast<float>(r.v[k] * 1e3);
    const auto i = static_cast<float>(r.i[k] * 1e9);
    Envelope& e = slot.cells[k];
    if (fresh || !e.valid) {
      e = {true, v, v, i, i};
    } else {
      // A NaN command keeps the envelope it had: it is reported by its flag, not drawn.
      e.v_min_mV = std::min(e.v_min_mV, v);
      e.v_max_mV = std::max(e.v_max_mV, v);
      e.i_min_nA = std::min(e.i_min_nA, i);
      e.i_max_nA = std::max(e.i_max_nA, i);
    }
  }
  // `>=` also lets later passes in the same slice move latest_loop_time_ forward.
  if (slice >= latest_slice_) {
    latest_slice_ = slice;
    latest_loop_time_ = r.loop_time;
  }
}

void MinMaxHistory::Columns(double span_s, int columns, std::vector<Envelope>& out) const {
  // Sized and cleared before the early return, so callers always get `columns` invalid entries per
  // cell when there is nothing to show.
  out.assign(static_cast<std::size_t>(kMaxCells) * static_cast<std::size_t>(std::max(columns, 0)),
             Envelope{});
  if (columns <= 0 || latest_slice_ < 0) return;
  // The requested span becomes a slice count, kept between 1 and the ring's size; for example, 1 s
  // at 1 ms slices gives n = 1000.
  const std::int64_t n = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::llround(span_s / slice_s_)), 1, slices_);
  const std::int64_t first = latest_slice_ - n + 1;
  for (int col = 0; col < columns; ++col) {
    // Integer division splits n slices evenly: with n = 5 and 2 columns, column 0 takes slices
    // first to first+1 and column 1 takes first+2 to first+4. The max below gives each column at
    // least one slice when columns outnumber slices.
    const std::int64_t from = first + n * col / columns;
    const std::int64_t to = std::max(from + 1, first + n * (col + 1) / columns);
    for (std::int64_t s = from; s < to; ++s) {
      // Slices before loop time 0 do not exist yet early in a run.
      if (s < 0) continue;
      const Slot& slot = slots_[static_cast<std::size_t>(s % slices_)];
      // A slot holding another slice means this slice was never written or has been overwritten,
      // so it leaves the column invalid.
      if (slot.slice != s) continue;
      for (std::size_t c = 0; c < static_cast<std::size_t>(kMaxCells); ++c) {
        const Envelope& e = slot.cells[c];
        if (!e.valid) continue;
        // Cell-major layout: all columns of cell 0, then all columns of cell 1, and so on.
        Envelope& o = out[c * static_cast<std::size_t>(columns) + static_cast<std::size_t>(col)];
        if (!o.valid) {
          o = e;
        } else {
          o.v_min_mV = std::min(o.v_min_mV, e.v_min_mV);
          o.v_max_mV = std::max(o.v_max_mV, e.v_max_mV);
          o.i_min_nA = std::min(o.i_min_nA, e.i_min_nA);
          o.i_max_nA = std::max(o.i_max_nA, e.i_max_nA);
        }
      }
    }
  }
}

}  // namespace vireo::telemetry
