// The Digidata 1200A register sequences: set-up on the window thread (probe, reset, timer,
// channel list) and the per-pass scan, time read-back and DAC output of the loops.
#include "core/board/board.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/ioport/ioport.h"

namespace vireo {

BoardRegisters board_registers;

void SetBaseAddress(std::uint16_t base) {
  auto at = [base](std::uint16_t offset) { return static_cast<std::uint16_t>(base | offset); };
  board_registers = {
      .adc_data = at(reg::kAdcData),
      .dac_data = at(reg::kDacData),
      .board_id = at(reg::kBoardId),
      .board_control = at(reg::kBoardControl),
      .reg_0a = at(reg::kReg0A),
      .scan_list = at(reg::kScanList),
      .timer_counter0 = at(reg::kTimerCounter0),
      .timer_counter1 = at(reg::kTimerCounter1),
      .timer_counter2 = at(reg::kTimerCounter2),
      .timer_control = at(reg::kTimerControl),
      .adc_trigger = at(reg::kAdcTrigger),
  };
}

int DetectAndReset(OutputWiring wiring) {
  const BoardRegisters& r = board_registers;
  int id = ReadByte(r.board_id);
  if (id == kBoardNeedsReset) {
    WriteWord(r.board_control, cmd::kControlReset);
    id = ReadByte(r.board_id);
  }
  if (id == kBoardIdentity) {
    WriteWord(r.board_control, cmd::kControlReset);
    WriteWord(r.reg_0a, cmd::kReg0AReset);
    WriteWord(r.adc_trigger, cmd::kTriggerReset);
  }
  if (wiring == OutputWiring::kTwoCellDirect) {
    // One cell per DAC: every probe leaves both amplifiers without command current.
    WriteOutput(cmd::kSelectDac1, 0x0000);
    WriteOutput(cmd::kSelectDac2, 0x0000);
  }
  return id;
}

namespace {

// Counter 1's count once the wait is over.
constexpr std::uint32_t kCounter1RunCount = 65536;

// An 8254 initial count, low byte then high byte; 65536 is written as 0.
void WriteCount(std::uint16_t port, std::uint32_t count) {
  WriteByte(port, static_cast<std::uint8_t>(count & 0xFF));
  WriteByte(port, static_cast<std::uint8_t>((count >> 8) & 0xFF));
}

}  // namespace

bool ProgramTimer() {
  const BoardRegisters& r = board_registers;
  WriteByte(r.timer_control, cmd::kTimer0Mode2);
  WriteByte(r.timer_counter0, 0x00);
  WriteByte(r.timer_counter0, 0x00);
  WriteByte(r.timer_control, cmd::kTimer1Mode2);
  WriteCount(r.timer_counter1, kCounter1WaitCount);
  WriteByte(r.timer_control, cmd::kTimer2Mode2);
  WriteCount(r.timer_counter2, kCounter2WaitCount);

  // Counter 2 was loaded with 65536 and reads 0x0000 until its first clocks; wait for it to
  // come round to 0xFFFF, which it shows for one 8 us clock per period. An address where
  // nothing answers reads 0xFF and ends the wait at once. A board whose counter never comes
  // round must not hang the window: give up after kTimerWaitBound of wall time (a poll
  // preempted across one reload still sees the next), say so, and let the caller decide
  // (the panels go on regardless, as they do with a missing board).
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kTimerWaitBound;
  bool came_round = false;
  for (;;) {
    // The clock is read before the poll: a thread preempted past the deadline still takes
    // one more look at the counter before it gives up.
    const bool last_look = Clock::now() >= deadline;
    WriteByte(r.timer_control, cmd::kTimer2Latch);
    const std::uint8_t low = ReadByte(r.timer_counter2);
    const std::uint8_t high = ReadByte(r.timer_counter2);
    if ((low & high) == 0xFF) {
      came_round = true;
      break;
    }
    if (last_look) break;
  }

  // Counter 1 gets its free-running count either way, so the board ends in the same state.
  WriteByte(r.timer_control, cmd::kTimer1Mode2);
  WriteCount(r.timer_counter1, kCounter1RunCount);
  if (!came_round) {
    std::fprintf(
        stderr,
        "vireo: the board's timer did not respond (8254 counter 2 did not come round "
        "within %lld ms); the loop's time steps cannot be trusted\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kTimerWaitBound).count()));
  }
  return came_round;
}

std::uint16_t GainCode(int gain) {
  switch (gain) {
    case 2:
      return 0x2000;
    case 4:
      return 0x4000;
    case 8:
      return 0x6000;
    default:
      return 0x0000;  // gain 1, and anything the board does not offer
  }
}

double VoltsPerCount(int gain) {
  // 12 bits spanning +-10 V at gain 1: 10 V / 2048 per count, divided by the gain.
  switch (gain) {
    case 2:
      return 0.00244140625;
    case 4:
      return 0.001220703125;
    case 8:
      return 0.0006103515625;
    default:
      return 0.0048828125;
  }
}

void LoadChannelList(std::int16_t count, const std::int16_t* channels,
                     const std::uint16_t* gain_codes) {
  const BoardRegisters& r = board_registers;
  WriteWord(r.board_control, cmd::kControlListWrite);
  for (int i = 0; i < count; ++i) {
    // gain code (bits 13-14) + position (bits 0-3) + channel (bits 8-11), 16-bit arithmetic.
    auto entry = static_cast<std::uint16_t>(gain_codes[i] + i + channels[i] * 256);
    if (i == count - 1) entry = static_cast<std::uint16_t>(entry + cmd::kListLastEntry);
    WriteWord(r.scan_list, entry);
  }
  WriteWord(r.board_control, cmd::kControlReset);
}

void ScanInputs(std::int16_t count, std::int16_t* raw, double* cell_voltage, const double* amp_gain,
                const double* adc_volts_per_count) {
  const BoardRegisters& r = board_registers;
  // All triggers first: the board converts the list in order and queues the results.
  for (int i = 0; i < count; ++i) WriteWord(r.adc_trigger, cmd::kTriggerConvert);
  for (int i = 0; i < count; ++i) {
    raw[i] = static_cast<std::int16_t>(ReadWord(r.adc_data));
    // The 12-bit result sits in bits 4-15; the low four bits count as sixteenths.
    cell_voltage[i] = ((1.0 / amp_gain[i]) * adc_volts_per_count[i] * raw[i]) * 0.0625;
  }
}

double ElapsedSeconds() {
  const BoardRegisters& r = board_registers;
  WriteByte(r.timer_control, cmd::kReadBackCounts);
  const std::uint8_t low = ReadByte(r.timer_counter0);
  const std::uint8_t high = ReadByte(r.timer_counter0);
  const auto count = static_cast<std::uint16_t>(low + 256 * high);
  // Counter 0 counts down; 1 - count (mod 65536) turns it into counts elapsed since reload.
  const auto ticks = static_cast<std::uint16_t>(1 - count);
  return ticks * kSecondsPerCount;
}

std::uint16_t CommandWord(double value, std::uint16_t demux_bits) {
  // The DAC takes 12 bits, -2048 ... 2047. A count beyond that is held at the end of the
  // range instead of wrapping: a wrapped word would turn a large depolarising command into a
  // large hyperpolarising one in a living cell. A non-finite count (NaN or inf, from a model
  // with degenerate parameters) gives no command at all, count 0. Both also keep the
  // double-to-integer conversion defined. Within range the count is truncated toward zero.
  int n = 0;
  if (!std::isfinite(value)) {
    n = 0;
  } else if (value >= kDacHoldAtOrAbove) {
    n = kDacCountMax;
  } else if (value <= kDacHoldAtOrBelow) {
    n = kDacCountMin;
  } else {
    n = static_cast<int>(value);  // (-2049, 2048) truncates into -2048 ... 2047
  }
  return static_cast<std::uint16_t>(n * 16 + demux_bits);
}

void WriteOutput(std::uint16_t dac_select, std::uint16_t word) {
  const BoardRegisters& r = board_registers;
  WriteWord(r.board_control, dac_select);
  WriteWord(r.dac_data, word);
}

}  // namespace vireo
