// What the scope keeps of the rig's feed: for every cell, the lowest and highest membrane
// potential and command current seen in each short slice of rig time over the last few
// seconds. The feed runs at 10 kHz; the screen has a few hundred columns. Keeping the envelope
// per slice (not every n-th sample) means no spike falls between two drawn points.
//
// Plain C++, one thread (the scope window's).
#pragma once

#include <cstdint>
#include <vector>

#include "rig/rig.h"

namespace vireo::rig {

class TraceStore {
 public:
  struct Range {
    float v_min_mV, v_max_mV;
    float i_min_nA, i_max_nA;
  };

  // span_s of rig time in `slices` equal slices.
  TraceStore(int cells, double span_s = 5.0, int slices = 1000);

  // Samples must come in rig-time order (the rig's own order); older ones are ignored.
  void Add(const ScopeSample& sample);

  int Cells() const { return cells_; }
  int Slices() const { return slices_; }
  double SpanSeconds() const { return span_s_; }
  bool Empty() const { return latest_slice_ < 0; }
  // The newest sample as it came (all zero while Empty()).
  const ScopeSample& Latest() const { return latest_; }

  // The slice `ago` slices before the newest one (0: the newest), or nullptr when no
  // sample fell into it (before the first sample, or rig time the cells skipped).
  const Range* Slice(int cell, int ago) const;

  // The largest |command| of a cell over the stored span, nA (0 while empty).
  double PeakCommand_nA(int cell) const;

 private:
  std::size_t Index(std::int64_t slice, int cell) const;

  int cells_;
  double span_s_;
  int slices_;
  double slice_s_;
  std::int64_t latest_slice_ = -1;
  ScopeSample latest_{};
  std::vector<std::int64_t> tags_;  // which slice each slot holds; -1: none
  std::vector<Range> ranges_;       // slot-major, then cell
};

}  // namespace vireo::rig
