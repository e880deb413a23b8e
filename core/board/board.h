// The Digidata 1200A at register level: the register map built from the I/O base, identity
// probe and reset, the 8254 time base, ADC gains and channel list (set-up, window thread), and
// what the loops do on every pass: scan the inputs, read the elapsed time, write DAC words.
//
// All port traffic goes through the port seam (ReadByte ... WriteWord). Nothing here locks,
// allocates or waits, except ProgramTimer's bounded start-up wait.
#pragma once

#include <chrono>
#include <cstdint>

namespace vireo {

// Register offsets from the I/O base. R: read, W: write.
namespace reg {
inline constexpr std::uint16_t kAdcData = 0x00;        // R word: one ADC result per read
inline constexpr std::uint16_t kDacData = 0x00;        // W word: DAC data word
inline constexpr std::uint16_t kBoardId = 0x02;        // R byte: identity, 3 for our board
inline constexpr std::uint16_t kBoardControl = 0x08;   // W word: reset/list/DAC-select values
inline constexpr std::uint16_t kReg0A = 0x0A;          // W word: 0 at reset
inline constexpr std::uint16_t kScanList = 0x0E;       // W word: channel-list entries
inline constexpr std::uint16_t kTimerCounter0 = 0x10;  // R/W byte: 8254 counter 0, time base
inline constexpr std::uint16_t kTimerCounter1 = 0x12;  // W byte: 8254 counter 1
inline constexpr std::uint16_t kTimerCounter2 = 0x14;  // R/W byte: 8254 counter 2
inline constexpr std::uint16_t kTimerControl = 0x16;   // W byte: 8254 control/latch/read-back
inline constexpr std::uint16_t kAdcTrigger = 0x1A;     // W word: 0x7F at reset, 0x80 per conversion
}  // namespace reg

// Values written to the board (all writes).
namespace cmd {
inline constexpr std::uint16_t kControlReset = 0x40;      // board_control: reset / list done
inline constexpr std::uint16_t kControlListWrite = 0x50;  // board_control: list RAM open
inline constexpr std::uint16_t kReg0AReset = 0x00;
inline constexpr std::uint16_t kTriggerReset = 0x7F;
inline constexpr std::uint16_t kTriggerConvert = 0x80;
inline constexpr std::uint16_t kListLastEntry = 0x8000;
inline constexpr std::uint8_t kTimer0Mode2 = 0x34;     // counter 0, LSB then MSB, mode 2, binary
inline constexpr std::uint8_t kTimer1Mode2 = 0x74;     // counter 1, same format
inline constexpr std::uint8_t kTimer2Mode2 = 0xB4;     // counter 2, same format
inline constexpr std::uint8_t kTimer2Latch = 0x80;     // counter-latch command, counter 2
inline constexpr std::uint8_t kReadBackCounts = 0xDE;  // read-back: latch counts 0, 1, 2
inline constexpr std::uint16_t kSelectDac1 = 1;
inline constexpr std::uint16_t kSelectDac2 = 2;
}  // namespace cmd

inline constexpr std::uint8_t kBoardIdentity = 3;  // what our board answers at board_id
inline constexpr std::uint8_t kBoardNeedsReset = 2;
inline constexpr double kSecondsPerCount = 2.5e-7;  // counter 0 clocked at 4 MHz
inline constexpr double kCounterPeriod = 0.016384;  // 65536 counts: the time base wraps
inline constexpr int kDacCountMax = 2047;           // +10 V
inline constexpr int kDacCountMin = -2048;          // -10 V
inline constexpr int kAdcResultMax = 2047;          // 12-bit ADC result, top of the input range
inline constexpr int kAdcResultMin = -2048;         // ... and its bottom

// The counts ProgramTimer loads while it waits for the timer. Counter 1 divides the 4 MHz
// clock by 32 (an 8 us clock); counter 2 counts those clocks down from 65536 (written as 0).
inline constexpr std::chrono::nanoseconds kTimerClockPeriod{250};  // 4 MHz
inline constexpr std::uint32_t kCounter1WaitCount = 32;
inline constexpr std::uint32_t kCounter2WaitCount = 65536;
// Counter 2 comes round (reads 0xFFFF, for one 8 us clock) once per period: 0.524288 s.
inline constexpr std::chrono::nanoseconds kCounter2Period =
    kTimerClockPeriod * kCounter1WaitCount * kCounter2WaitCount;
// How long ProgramTimer waits for counter 2 before it reports the timer as silent: two of its
// periods and a little. A poll preempted across the 8 us when counter 2 shows 0xFFFF (the
// window thread runs at normal priority, on a busy machine) misses that moment and catches
// the next reload, one period later; only a counter that misses two reloads in a row is
// taken for a timer that does not run.
inline constexpr std::chrono::nanoseconds kTimerWaitBound =
    2 * kCounter2Period + std::chrono::milliseconds(50);
static_assert(kCounter2Period == std::chrono::microseconds(524288));

// The port number of every register in use: base OR offset (not base + offset).
struct BoardRegisters {
  std::uint16_t adc_data;
  std::uint16_t dac_data;
  std::uint16_t board_id;
  std::uint16_t board_control;
  std::uint16_t reg_0a;
  std::uint16_t scan_list;
  std::uint16_t timer_counter0;
  std::uint16_t timer_counter1;
  std::uint16_t timer_counter2;
  std::uint16_t timer_control;
  std::uint16_t adc_trigger;
};

// The process's register table, read afresh at every register access. Rewritten only by
// SetBaseAddress, with no loop thread running.
extern BoardRegisters board_registers;

// How the two DACs reach the amplifiers, which decides whether a probe zeroes them.
enum class OutputWiring {
  kFourCellDemux,  // two cells per DAC, told apart by the analog demultiplexer
  kTwoCellDirect,  // one cell per DAC; every probe leaves both DACs at the zero word
};

void SetBaseAddress(std::uint16_t base);

// Reads the identity register and, if the board is there, writes its reset values. Returns
// the identity (3: our board; 0xFF from an address where nothing answers). With the two-cell
// wiring it then writes the zero word to both DACs, whatever it found.
int DetectAndReset(OutputWiring wiring = OutputWiring::kFourCellDemux);

// Programs the 8254 so counter 0 runs free with a period of 65536 counts. Waits for counter 2
// to come round, but at most kTimerWaitBound of wall time (two periods of counter 2, about
// 1.1 s): returns false (and says so on stderr) when the timer did not respond.
bool ProgramTimer();

std::uint16_t GainCode(int gain);
double VoltsPerCount(int gain);

void LoadChannelList(std::int16_t count, const std::int16_t* channels,
                     const std::uint16_t* gain_codes);

// Triggers `count` conversions, then reads them back: raw[i] and cell_voltage[i] for each
// list position, cell_voltage[i] = ((1 / amp_gain[i]) * volts_per_count[i] * raw[i]) / 16.
void ScanInputs(std::int16_t count, std::int16_t* raw, double* cell_voltage, const double* amp_gain,
                const double* adc_volts_per_count);

// Counter 0 as seconds, 0 ... 0.01638375, rising 0.25 us per count and wrapping every
// 0.016384 s. Use differences only.
double ElapsedSeconds();

// Seconds from one ElapsedSeconds() reading to a later one. A reading that falls behind the
// earlier one is one counter period later (+0.016384 s), so a wait longer than a period is
// measured modulo it.
inline double StepBetween(double earlier, double later) {
  const double dt = later - earlier;
  return dt < 0.0 ? dt + kCounterPeriod : dt;
}

// The loops' time step: seconds since the reading in t_prev, which it replaces (see
// StepBetween).
inline double StepSince(double& t_prev) {
  const double t = ElapsedSeconds();
  const double dt = StepBetween(t_prev, t);
  t_prev = t;
  return dt;
}

// Where CommandWord stops following the count: at or beyond these it holds the end of the
// DAC's range (a count of 2047.9 still truncates to 2047 and is sent as asked).
inline constexpr double kDacHoldAtOrAbove = 2048.0;
inline constexpr double kDacHoldAtOrBelow = -2049.0;

// True when CommandWord had to cut this output count to the end of the range (a finite count
// beyond it). NaN and inf are not cut but replaced by 0: see std::isfinite.
inline bool DacSaturates(double value) {
  return value >= kDacHoldAtOrAbove || value <= kDacHoldAtOrBelow;
}

// The count a DAC data word carries in bits 4-15, as a signed 12-bit number.
inline std::int16_t DacCountOf(std::uint16_t word) {
  return static_cast<std::int16_t>(static_cast<std::int16_t>(word) >> 4);
}

// True when an ADC result word holds one of the converter's end codes (+2047 or -2048 in bits
// 4-15): the input was at or beyond the range, so the potential read is not the cell's.
inline bool AdcAtFullScale(std::int16_t raw) {
  const int result = raw >> 4;
  return result >= kAdcResultMax || result <= kAdcResultMin;
}

// The DAC data word for an output count (not yet truncated) and the demultiplexer address:
// count in bits 4-15, address in bits 0-3. The count is truncated toward zero and held at
// -2048 ... 2047 rather than wrapped; NaN or inf gives count 0.
std::uint16_t CommandWord(double value, std::uint16_t demux_bits);

// Selects the DAC, then writes its word: one uninterruptible pair per output.
void WriteOutput(std::uint16_t dac_select, std::uint16_t word);

// Output routing of one cell.
struct OutputRoute {
  std::uint16_t dac_select;
  std::uint16_t demux_bits;
};
inline constexpr OutputRoute kFourCellRoutes[4] = {{1, 8}, {2, 1}, {1, 2}, {2, 4}};
inline constexpr OutputRoute kTwoCellRoutes[2] = {{1, 0}, {2, 0}};

// DAC counts of a summed current (A) at an out gain (V/nA): nA * V/nA at 2047 counts per 10 V.
inline double OutputCount(double current, double out_gain) {
  return current * 1e8 * 2047.0 * out_gain;
}

}  // namespace vireo
