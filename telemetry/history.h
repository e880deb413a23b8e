// What the monitor draws: per cell the lowest and highest potential and command current in
// each millisecond of loop time over the last 20 s. A loop runs at 50 kHz to 1 MHz; a screen
// has a few hundred columns. Keeping the envelope per slice (not every n-th pass) means no
// spike falls between two drawn points, at whichever of 1, 5 or 20 s the window shows.
#pragma once

#include <cstdint>
#include <vector>

#include "telemetry/pass_record.h"

namespace vireo::telemetry {

// One column of a drawn trace: the envelope of the slices that fall into it.
struct Envelope {
  bool valid = false;  // false: no pass in this column (before the first, or a dropped run)
  float v_min_mV = 0, v_max_mV = 0;
  float i_min_nA = 0, i_max_nA = 0;
};

class MinMaxHistory {
 public:
  MinMaxHistory(double span_s = 20.0, double slice_s = 0.001);

  // Records must come in loop-time order (the loop clock never goes back).
  void Add(const PassRecord& r);

  double SpanSeconds() const { return span_s_; }
  bool Empty() const { return latest_slice_ < 0; }
  double LatestLoopTime() const { return latest_loop_time_; }

  // The last span_s (at most SpanSeconds()) of loop time ending at the newest pass, in
  // `columns` equal columns, oldest first: out[cell * columns + column], for kMaxCells cells.
  void Columns(double span_s, int columns, std::vector<Envelope>& out) const;

 private:
  struct Slot {
    std::int64_t slice = -1;  // which slice the slot holds
    std::array<Envelope, kMaxCells> cells;
  };

  double span_s_;
  double slice_s_;
  std::int64_t slices_;
  std::int64_t latest_slice_ = -1;
  double latest_loop_time_ = 0.0;
  std::vector<Slot> slots_;
};

}  // namespace vireo::telemetry
