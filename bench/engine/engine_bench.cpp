// What one loop pass costs in the processor, without the board: the four-cell and two-cell
// clamp passes with every element on (chemical inactivation on, HH q = 1) and with every
// element off, and the hold pass, over a port backend that does nothing but answer reads.
// The goal for the four-cell pass with all 26 elements on is at most 1.5 us.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "core/board/board.h"
#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "two_cell/engine/engine.h"

namespace vireo {
namespace {

constexpr std::uint16_t kBase = 0x320;

// Answers a scan with fixed potentials and the timer with 20 us per pass; writes go nowhere.
class QuietBus final : public io::PortBus {
 public:
  std::uint8_t In8(std::uint16_t) override {
    const std::uint16_t count = counter_;
    high_next_ = !high_next_;
    return static_cast<std::uint8_t>(high_next_ ? count & 0xFF : count >> 8);
  }
  std::uint16_t In16(std::uint16_t) override { return words_[next_word_++ & 3]; }
  void Out8(std::uint16_t, std::uint8_t) override {
    counter_ = static_cast<std::uint16_t>(counter_ - 80);  // a read-back latch: 20 us on
    high_next_ = false;
  }
  void Out16(std::uint16_t port, std::uint16_t) override {
    if (port == (kBase | reg::kAdcTrigger)) next_word_ = 0;
  }

 private:
  // Raw words for about -45, -35, -48 and -30 mV at ADC gain 8 and AMP X 10: every cell
  // above the synapses' threshold, so every synapse evaluates its activation.
  std::uint16_t words_[4] = {0xD1F0, 0xDC30, 0xCEC0, 0xE150};
  std::size_t next_word_ = 0;
  std::uint16_t counter_ = 0;
  bool high_next_ = false;
};

template <class State>
void SetUpBoard(State& s) {
  s = State{};
  s.scan_length = static_cast<std::int16_t>(State::kCells);
  for (std::size_t c = 0; c < static_cast<std::size_t>(State::kCells); ++c) {
    s.scan_channels[c] = static_cast<std::int16_t>(c);
    s.adc_volts_per_count[c] = VoltsPerCount(8);
    s.amp_gain[c] = 10.0;
    s.out_gain[c] = 0.1;
  }
}

void SwitchOn(ChemicalSynapse& c, int pre, int post) {
  c.Reset();
  c.SetPreCell(pre);
  c.SetPostCell(post);
  c.Set_G_syn(10e-9);
  c.Set_V_syn(0.0);
  c.Set_Tau_syn(0.01);
  c.Set_V_thres(-0.05);
  c.Set_V_slope(0.01);
  c.Set_a_h(1.0);  // inactivation on
  c.Set_V_t_h(-0.04);
  c.Set_V_s_h(0.005);
  c.Set_Tau_0_h(0.05);
  c.Set_a_T_h(0.03);
  c.Set_V_t_Th(-0.04);
  c.Set_V_s_Th(0.005);
  c.Enable();
}

void SwitchOn(ElectricalSynapse& e, int positive, int negative, bool rectifying) {
  e.Reset();
  e.Set_G_e(5e-9);
  e.SetPositiveCell(positive);
  e.SetNegativeCell(negative);
  if (rectifying) e.SetRectifying();
  e.Enable();
}

void SwitchOn(HHCurrent& hh, int cell) {
  hh.Reset();
  hh.SetCell(cell);
  hh.Set_G_max(100e-9);
  hh.Set_E_r(0.05);
  hh.Set_p(3);
  hh.Set_a_m(1.0);
  hh.Set_V_t_m(-0.04);
  hh.Set_V_s_m(-0.005);
  hh.Set_Tau_0_m(0.001);
  hh.Set_a_T_m(0.0005);
  hh.Set_V_t_Tm(-0.04);
  hh.Set_V_s_Tm(0.01);
  hh.Set_q(1);
  hh.Set_a_h(1.0);
  hh.Set_V_t_h(-0.06);
  hh.Set_V_s_h(0.005);
  hh.Set_Tau_0_h(0.01);
  hh.Set_a_T_h(0.005);
  hh.Set_V_t_Th(-0.06);
  hh.Set_V_s_Th(0.01);
  hh.Enable();
}

FourCellState four;
TwoCellState two;

void BM_FourCellClampPass(benchmark::State& bench, bool elements_on) {
  QuietBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  SetUpBoard(four);
  if (elements_on) {
    constexpr int kPre[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    constexpr int kPost[12] = {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
    for (std::size_t k = 0; k < 12; ++k) SwitchOn(four.chem_synapses[k], kPre[k], kPost[k]);
    constexpr int kA[6] = {0, 0, 0, 1, 1, 2};
    constexpr int kB[6] = {1, 2, 3, 2, 3, 3};
    for (std::size_t j = 0; j < 6; ++j) SwitchOn(four.elec_synapses[j], kA[j], kB[j], j % 2 == 1);
    for (std::size_t k = 0; k < 8; ++k) SwitchOn(four.hh_currents[k], static_cast<int>(k % 4));
  }
  double t_prev = ElapsedSeconds();
  for (auto _ : bench) four_cell::ClampPass(four, t_prev);
  benchmark::DoNotOptimize(four.cell_current);
  io::SetPortBus(nullptr);
}
BENCHMARK_CAPTURE(BM_FourCellClampPass, all_26_on, true);
BENCHMARK_CAPTURE(BM_FourCellClampPass, all_off, false);

void BM_TwoCellClampPass(benchmark::State& bench, bool elements_on) {
  QuietBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  SetUpBoard(two);
  if (elements_on) {
    constexpr int kPre[4] = {0, 1, 0, 1};
    for (std::size_t k = 0; k < 4; ++k) SwitchOn(two.chem_synapses[k], kPre[k], 1 - kPre[k]);
    SwitchOn(two.elec_synapses[0], 0, 1, false);
    SwitchOn(two.elec_synapses[1], 1, 0, true);
    for (std::size_t k = 0; k < 8; ++k) SwitchOn(two.hh_currents[k], static_cast<int>(k % 2));
  }
  double t_prev = ElapsedSeconds();
  for (auto _ : bench) two_cell::TwoCellClampPass(two, t_prev);
  benchmark::DoNotOptimize(two.cell_current);
  io::SetPortBus(nullptr);
}
BENCHMARK_CAPTURE(BM_TwoCellClampPass, all_14_on, true);
BENCHMARK_CAPTURE(BM_TwoCellClampPass, all_off, false);

void BM_HoldPass(benchmark::State& bench) {
  QuietBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  SetUpBoard(four);
  for (auto _ : bench) four_cell::HoldPass(four);
  io::SetPortBus(nullptr);
}
BENCHMARK(BM_HoldPass);

}  // namespace
}  // namespace vireo
