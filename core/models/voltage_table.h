// The table of membrane potentials that every model reads: one entry per channel-list
// position (16), in volts. Entry c is cell c; only the first scan_length entries are ever
// written by the scan, the rest stay 0.0.
#pragma once

#include <array>

namespace vireo {

inline constexpr int kScanPositions = 16;
using VoltageTable = std::array<double, kScanPositions>;

}  // namespace vireo
