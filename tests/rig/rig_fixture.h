// A simulated rig on the port seam for tests: manual clock, rig, bus chosen, board layer
// pointed at the rig's base, and a set-up that leaves the board as the programs leave it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/board/board.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/rig.h"

namespace vireo::rig::testing {

class RigOnBus {
 public:
  explicit RigOnBus(RigOptions options = {}) : rig(clock, options) {
    io::SetPortBus(&rig);
    SetBaseAddress(0x320);
  }
  ~RigOnBus() { io::SetPortBus(nullptr); }
  RigOnBus(const RigOnBus&) = delete;
  RigOnBus& operator=(const RigOnBus&) = delete;

  // What Start/Update does to the board: probe and reset, timer, channel list (position c =
  // channel c at ADC gain 8). The timer's start-up wait polls counter 2, so time moves by
  // 1 us per clock reading meanwhile; afterwards it stands still again until Advance().
  void SetUpBoard() {
    const OutputWiring wiring = rig.GetWiring() == Wiring::kFourCellDemux
                                    ? OutputWiring::kFourCellDemux
                                    : OutputWiring::kTwoCellDirect;
    ASSERT_EQ(DetectAndReset(wiring), 3);
    clock.SetStepPerReading(1000);
    const bool timer_ok = ProgramTimer();
    clock.SetStepPerReading(0);
    ASSERT_TRUE(timer_ok);
    std::array<std::int16_t, 4> channels{};
    std::array<std::uint16_t, 4> codes{};
    for (int c = 0; c < rig.Cells(); ++c) {
      channels[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c);
      codes[static_cast<std::size_t>(c)] = GainCode(8);
    }
    LoadChannelList(static_cast<std::int16_t>(rig.Cells()), channels.data(), codes.data());
  }

  // Advances time in slices, letting the cells catch up after each (a window's idle timer).
  void Run(std::int64_t ns, std::int64_t slice_ns = 1'000'000) {
    for (std::int64_t done = 0; done < ns; done += slice_ns) {
      clock.Advance(slice_ns);
      rig.Advance();
    }
  }

  ManualClock clock;
  Rig rig;
};

}  // namespace vireo::rig::testing
