// Shared fixtures for the engine tests: the board at 0x320 behind the recorder, a clamp state
// set up as the window leaves it, and HH currents used as instruments (a constant current
// source, and a probe whose current tells the time step it was given).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "core/board/board.h"
#include "core/models/clamp_state.h"
#include "platform/ioport/recording_bus.h"
#include "testing/panel_defaults.h"

namespace vireo::test {

inline constexpr std::uint16_t kBase = 0x320;
inline constexpr std::uint16_t kAdcData = kBase | reg::kAdcData;
inline constexpr std::uint16_t kDacData = kBase | reg::kDacData;
inline constexpr std::uint16_t kBoardControl = kBase | reg::kBoardControl;
inline constexpr std::uint16_t kCounter0 = kBase | reg::kTimerCounter0;
inline constexpr std::uint16_t kTimerControl = kBase | reg::kTimerControl;
inline constexpr std::uint16_t kAdcTrigger = kBase | reg::kAdcTrigger;

// One ADC count in volts at ADC gain 8 and AMP X 10, as the scan converts it.
inline constexpr double kVoltsPerRawCount = 0.1 * 0.0006103515625 * 0.0625;

// The window's defaults: every cell scanned at ADC gain 8, AMP X 10, out gain 100 mV/nA.
using vireo::testing::SetUpLikeTheWindow;

// The raw ADC word that scans as (about) `volts`.
inline std::uint16_t RawFor(double volts) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(volts / kVoltsPerRawCount));
}

// Counter 0 will read `count` (low byte, then high byte) at the next time reading.
inline void ScriptCount(io::RecordingBus& bus, std::uint16_t count) {
  bus.Push(kCounter0, count & 0xFF);
  bus.Push(kCounter0, count >> 8);
}

// The time ElapsedSeconds() returns for a counter reading.
inline double SecondsAt(std::uint16_t count) {
  return static_cast<std::uint16_t>(1 - count) * kSecondsPerCount;
}

// An HH current that injects exactly `amps` into `cell` while that cell sits at 0 V:
// no gates (p = q = 0), G_max = amps, E_r = 1 V.
inline void MakeCurrentSource(HHCurrent& hh, int cell, double amps) {
  hh.Reset();
  hh.SetCell(cell);
  hh.Set_G_max(amps);
  hh.Set_E_r(1.0);
  hh.Set_V_s_m(1.0);
  hh.Set_V_s_Tm(1.0);
  hh.Enable();
}

// An HH current whose next call returns exp(-dt / tau) (cell at 0 V), from which the test
// reads the dt it was given; the calls after that leave m where it is (huge time constant).
inline void MakeStepProbe(HHCurrent& hh, int cell, double tau) {
  MakeCurrentSource(hh, cell, 1.0);
  hh.Set_p(1);
  hh.Set_Tau_0_m(std::numeric_limits<double>::max());
  hh.m_prev = 1.0;
  hh.m_inf_prev = 0.0;
  hh.tau_m_prev = tau;
}
inline double StepSeenBy(double probe_value, double tau) {
  return -tau * std::log(probe_value);
}

// A graded synapse that is half open before its first call, so it carries current at once.
inline void MakeOpenSynapse(ChemicalSynapse& c, int pre, int post) {
  c.Reset();
  c.SetPreCell(pre);
  c.SetPostCell(post);
  c.Set_G_syn(10e-9);
  c.Set_V_syn(-0.08);
  c.Set_Tau_syn(0.01);
  c.Set_V_thres(-0.05);
  c.Set_V_slope(0.01);
  c.s_prev = 0.5;
  c.s_inf_prev = 0.8;
  c.Enable();
}

// Installs the recorder as the bus and the board at 0x320 for one test.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io::SetPortBus(&bus);
    SetBaseAddress(kBase);
    bus.SetDefault(kAdcData, 0);  // every cell at 0 V unless a test scripts the scan
  }
  void TearDown() override { io::SetPortBus(nullptr); }

  void ScriptVolts(std::initializer_list<double> volts) {
    for (double v : volts) bus.Push(kAdcData, RawFor(v));
  }

  io::RecordingBus bus;
};

}  // namespace vireo::test
