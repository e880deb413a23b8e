// The simulated rig: register decoding, ADC, DACs and amplifiers, the cells' lock-step
// integration, the scope feed and the loop statistics.
#include "rig/rig.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vireo::rig {
namespace {

// Register offsets as the board decodes them.
constexpr std::uint16_t kData = 0x00;  // R: ADC result, W: DAC word
// Only these offsets are decoded; the port handlers count every other offset, and every unused
// width or direction, as kUnknownAccess.
constexpr std::uint16_t kId = 0x02;
constexpr std::uint16_t kControl = 0x08;
constexpr std::uint16_t kReg0A = 0x0A;
constexpr std::uint16_t kScanList = 0x0E;
constexpr std::uint16_t kCounter0 = 0x10;
constexpr std::uint16_t kCounter1 = 0x12;
constexpr std::uint16_t kCounter2 = 0x14;
constexpr std::uint16_t kTimerControl = 0x16;
constexpr std::uint16_t kTrigger = 0x1A;
// The low five bits pick the register inside the board's 32-port window; the remaining bits must
// equal the base for the access to reach this rig at all.
constexpr std::uint16_t kWindowMask = 0x1F;

constexpr std::uint8_t kIdentity = 3;
constexpr std::uint16_t kControlReset = 0x40;
constexpr std::uint16_t kControlListOpen = 0x50;
constexpr std::uint16_t kTriggerConvert = 0x80;
constexpr std::uint16_t kTriggerReset = 0x7F;
// Bit 15 of a channel-list entry marks it as the last one and closes the staging list.
constexpr std::uint16_t kListLast = 0x8000;
constexpr std::uint16_t kListReserved = 0x10F0;  // bits 4-7 and 12

// 204.8 counts per volt, so +10 V would be 2048 counts and clips to 2047; 1.0 V gives 204.8, which
// rounds to 205.
constexpr double kAdcCountsPerVolt = 2048.0 / 10.0;
// Full positive scale is 2047 counts for 10 V, so one DAC count is about 4.885 mV.
constexpr double kDacVoltsPerCount = 10.0 / 2047.0;
// The time one full wrap of the 16-bit counter takes; readings further apart than this cannot be
// told apart by their difference.
constexpr std::int64_t kCounterPeriodNs = 65536 * Timer8254::kNsPerTick;
// Converts counter steps to seconds for the loop statistics: 250 ns per count, so 80 steps are 20
// us.
constexpr double kSecondsPerCount = 2.5e-7;

// 0x10 maps to 0, 0x12 to 1 and 0x14 to 2.
int CounterAt(std::uint16_t offset) {
  return (offset - kCounter0) / 2;
}

// Amplifier output times channel gain, as a 12-bit two's-complement count clipped at full
// scale, in bits 4-15.
std::uint16_t AdcWord(double volts) {
  // Worked values: 1.0 V gives 205, stored as 3280 (0x0CD0); -1.0 V gives -205, which the cast
  // wraps to 0xF330; 12 V clips to 2047, which is 0x7FF0; NaN reads as 0.
  const double counts = volts * kAdcCountsPerVolt;
  long code;
  if (std::isnan(counts)) {
    code = 0;
  } else if (counts >= 2047.0) {
    code = 2047;
  } else if (counts <= -2048.0) {
    code = -2048;
  } else {
    code = std::lround(counts);
  }
  return static_cast<std::uint16_t>(code * 16);
}

}  // namespace

// Builds 4 cells with the demultiplexer wiring and 2 otherwise, and takes the clock's reading now
// as the origin, so Now() starts at 0.
Rig::Rig(Clock& clock, RigOptions options)
    : clock_(clock),
      options_(options),
      cell_count_(options.wiring == Wiring::kFourCellDemux ? 4 : 2),
      origin_ns_(clock.NowNs()),
      timer_(oddities_),
      histogram_(kStepsHistogram + 1, 0),
      scope_(options.scope_capacity) {
  // For example a base of 0x320 passes, since its low five bits are clear, while 0x321 throws; the
  // masked comparisons in In8/Out8 depend on this.
  if ((options_.base & kWindowMask) != 0) {
    throw std::invalid_argument("rig base address must lie on a 32-port boundary");
  }
  if (options_.step_ns < 1 || options_.scope_decimation < 1) {
    throw std::invalid_argument("rig step and scope decimation must be at least 1");
  }
  // For example a step_ns of 20000 gives 0.02 ms per neuron step.
  step_ms_ = static_cast<double>(options_.step_ns) * 1e-6;
  // Counts down the steps left until the next scope sample.
  steps_to_sample_ = options_.scope_decimation;
  for (int c = 0; c < cell_count_; ++c) {
    SetBias_nA(c, kDefaultBias_nA[Index(c)]);
    cells_[Index(c)].neuron.Rest(kRestingPotential_mV);
  }
}

// ---- time ------------------------------------------------------------------------------

std::int64_t Rig::Now() {
  // Time since construction, held at the last value returned so that a clock reading that goes
  // back can never make the cells or the timer run backwards.
  std::int64_t t = clock_.NowNs() - origin_ns_;
  if (t < last_ns_) t = last_ns_;
  last_ns_ = t;
  return t;
}

void Rig::Advance() {
  CatchUpCells(Now());
}

// Steps the cells in whole steps until less than one step remains behind; that remainder carries
// over to the next call.
void Rig::CatchUpCells(std::int64_t now_ns) {
  const std::int64_t step = options_.step_ns;
  const std::int64_t behind = now_ns - cells_ns_;
  // When the cells have fallen too far behind, whole steps are skipped so that only about
  // max_catch_up_ns of work remains. Example: with a step of 20 us, a limit of 1 ms and 5.01 ms
  // behind, it skips 4.0 ms, runs 50 steps and carries 10 us.
  if (behind > options_.max_catch_up_ns) {
    const std::int64_t skip = (behind - options_.max_catch_up_ns) / step * step;
    cells_ns_ += skip;
    // Only this thread writes it, so a plain load and store is enough; other threads only read it.
    skipped_ns_.store(skipped_ns_.load(std::memory_order_relaxed) + skip,
                      std::memory_order_relaxed);
  }
  while (cells_ns_ + step <= now_ns) {
    StepCells();
    cells_ns_ += step;
    // One scope sample is taken per scope_decimation steps; for example a decimation of 5 at 20 us
    // gives a sample every 100 us.
    if (--steps_to_sample_ == 0) {
      steps_to_sample_ = options_.scope_decimation;
      PublishScope();
    }
  }
}

double Rig::MembraneV(int cell) const {
  // A NaN hold means the cell is not clamped; while it is clamped, the held value is reported
  // instead of the neuron's own potential.
  const double hold = Load(settings_[Index(cell)].hold_mV);
  return std::isnan(hold) ? cells_[Index(cell)].neuron.V() : hold;
}

double Rig::Command_nA(int cell) const {
  const double sensitivity = CommandSensitivity(cell);
  // A nonsensical sensitivity (0, negative, NaN) is an amplifier whose command input is off.
  if (!(sensitivity > 0.0)) return 0.0;
  // Example: a command of 0.5 V with a sensitivity of 20 gives 500 / 20 = 25 nA.
  return cells_[Index(cell)].command_V * 1000.0 / sensitivity;
}

void Rig::StepCells() {
  for (int c = 0; c < cell_count_; ++c) {
    Cell& cell = cells_[Index(c)];
    const Settings& s = settings_[Index(c)];
    // Clamped cells advance only their gates. Free cells get the bias plus the amplifier command,
    // and the spiking flag chooses the full model or leak only.
    const double hold = Load(s.hold_mV);
    if (!std::isnan(hold)) {
      cell.neuron.StepClamped(step_ms_, hold);
    } else {
      cell.neuron.Step(step_ms_, Load(s.bias_nA) + Command_nA(c),
                       s.spiking.load(std::memory_order_relaxed));
    }
  }
}

void Rig::PublishScope() {
  ScopeSample sample{};
  sample.t_s = CellTimeSeconds();
  for (int c = 0; c < cell_count_; ++c) {
    sample.v_mV[Index(c)] = static_cast<float>(MembraneV(c));
    sample.command_nA[Index(c)] = static_cast<float>(Command_nA(c));
  }
  // A full scope queue costs the sample, which is counted, instead of holding up the bus thread.
  if (!scope_.TryPush(sample)) {
    scope_dropped_.store(scope_dropped_.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
  }
}

// ---- port decoding ---------------------------------------------------------------------

std::uint8_t Rig::In8(std::uint16_t port) {
  // Ports outside the window belong to other devices: they read as an open bus and are not counted
  // as oddities.
  if ((port & ~kWindowMask) != options_.base) return 0xFF;
  const auto offset = static_cast<std::uint16_t>(port & kWindowMask);
  switch (offset) {
    case kId:
      return kIdentity;
    case kCounter0:
    case kCounter1:
    case kCounter2:
      return ReadTimer(CounterAt(offset));
    default:
      oddities_.Note(Oddity::kUnknownAccess);
      return 0xFF;
  }
}

std::uint16_t Rig::In16(std::uint16_t port) {
  // The ADC data register is the only 16-bit register that can be read.
  if ((port & ~kWindowMask) != options_.base) return 0xFFFF;
  if ((port & kWindowMask) == kData) return ReadAdc();
  oddities_.Note(Oddity::kUnknownAccess);
  return 0xFFFF;
}

void Rig::Out8(std::uint16_t port, std::uint8_t value) {
  // Writes outside the window are ignored without being counted.
  if ((port & ~kWindowMask) != options_.base) return;
  const auto offset = static_cast<std::uint16_t>(port & kWindowMask);
  switch (offset) {
    case kCounter0:
    case kCounter1:
    case kCounter2:
      WriteTimer(CounterAt(offset), value);
      return;
    case kTimerControl:
      WriteTimerControl(value);
      return;
    default:
      oddities_.Note(Oddity::kUnknownAccess);
      return;
  }
}

void Rig::Out16(std::uint16_t port, std::uint16_t value) {
  if ((port & ~kWindowMask) != options_.base) return;
  switch (port & kWindowMask) {
    case kData:
      WriteDac(value);
      return;
    case kControl:
      WriteControl(value);
      return;
    case kReg0A:
      // The value is checked but has no other effect.
      if (value != 0) oddities_.Note(Oddity::kResetValue);
      return;
    case kScanList:
      WriteListEntry(value);
      return;
    case kTrigger:
      WriteTrigger(value);
      return;
    default:
      oddities_.Note(Oddity::kUnknownAccess);
      return;
  }
}

// ---- control register, channel list, ADC -----------------------------------------------

void Rig::WriteControl(std::uint16_t value) {
  const bool was_open = control_ == kControlListOpen;
  // A list is committed only when the control register moves from 0x50 to 0x40. Any other move
  // abandons it: the staged entries stay, but the active list is left as it was. Writing 0x50
  // again while the list is open just starts staging over.
  if (was_open && value != kControlListOpen) {
    if (value == kControlReset) {
      // 0x40 closes the list RAM: the entries written since 0x50 become the scan list.
      if (staging_length_ > 0 && !staging_closed_) oddities_.Note(Oddity::kListUnterminated);
      list_ = staging_;
      list_length_ = staging_length_;
    } else {
      oddities_.Note(Oddity::kControlValue);  // list abandoned half written
    }
  }
  switch (value) {
    case kControlListOpen:
      staging_length_ = 0;
      staging_closed_ = false;
      break;
    case kControlReset:
      // Resets the scan position and the queued results but leaves any committed list in place.
      scan_position_ = 0;
      fifo_count_ = 0;
      break;
    case 1:
    case 2:
      break;  // DAC select for the next data word
    default:
      oddities_.Note(Oddity::kControlValue);
      break;
  }
  // An unknown value is stored too, so a DAC word that follows it is counted as kDacNoSelect.
  control_ = value;
}

void Rig::WriteListEntry(std::uint16_t value) {
  if (control_ != kControlListOpen) {
    oddities_.Note(Oddity::kListOutsideWrite);
    return;
  }
  // Once the last entry has been written, or once the list is full, further entries are dropped,
  // not stored.
  if (staging_closed_ || staging_length_ >= kListSize) {
    oddities_.Note(Oddity::kListEntry);
    return;
  }
  // The low nibble must match the entry's position; for example the third entry must end in 2. A
  // bad entry is counted but still stored.
  if ((value & 0x0F) != staging_length_ || (value & kListReserved) != 0) {
    oddities_.Note(Oddity::kListEntry);
  }
  staging_[Index(staging_length_++)] = value;
  if ((value & kListLast) != 0) staging_closed_ = true;
}

void Rig::WriteTrigger(std::uint16_t value) {
  if (value == kTriggerReset) {
    scan_position_ = 0;
    fifo_count_ = 0;
    return;
  }
  if (value != kTriggerConvert) {
    oddities_.Note(Oddity::kResetValue);
    return;
  }
  // Cells are brought up to now so the conversion samples the present potential.
  CatchUpCells(Now());
  std::uint16_t word = 0;
  if (list_length_ == 0) {
    oddities_.Note(Oddity::kAdcNoList);
  } else {
    const std::uint16_t entry = list_[Index(scan_position_)];
    scan_position_ = (scan_position_ + 1) % list_length_;
    // Bits 8-11 give the channel and bits 13-14 give a gain of 1, 2, 4 or 8. Example: the entry
    // 0x2100 reads channel 1 at gain 2.
    const int channel = (entry >> 8) & 0x0F;
    const int gain = 1 << ((entry >> 13) & 3);
    double volts = 0.0;  // inputs without an amplifier are grounded
    if (channel < cell_count_) volts = MembraneV(channel) * 1e-3 * AmpGain(channel);
    // Without a list, a zero word is still queued, so the read that follows does not also
    // underrun.
    word = AdcWord(volts * gain);
  }
  // On overrun the result is lost, but the scan position has already moved on.
  if (fifo_count_ == kFifoSize) {
    oddities_.Note(Oddity::kAdcOverrun);
    return;
  }
  fifo_[Index((fifo_head_ + fifo_count_) % kFifoSize)] = word;
  ++fifo_count_;
}

// Results come out in conversion order; reading an empty queue returns 0 and counts an underrun.
std::uint16_t Rig::ReadAdc() {
  if (fifo_count_ == 0) {
    oddities_.Note(Oddity::kAdcUnderrun);
    return 0;
  }
  const std::uint16_t word = fifo_[Index(fifo_head_)];
  fifo_head_ = (fifo_head_ + 1) % kFifoSize;
  --fifo_count_;
  return word;
}

// ---- DACs, demultiplexer, amplifiers ---------------------------------------------------

void Rig::WriteDac(std::uint16_t word) {
  // The control register must still hold the DAC select (1 or 2) that WriteControl left there.
  if (control_ != 1 && control_ != 2) {
    oddities_.Note(Oddity::kDacNoSelect);
    return;
  }
  // Cells run on the old command up to the moment of the write.
  CatchUpCells(Now());
  // The upper 12 bits are taken as a signed count: 0x7FF0 gives 10 V and 0x8000 gives about
  // -10.005 V.
  const double volts = (static_cast<std::int16_t>(word) >> 4) * kDacVoltsPerCount;
  const int nibble = word & 0x0F;
  // With direct wiring, DAC 1 drives cell 0 and DAC 2 drives cell 1. Stray address bits are
  // counted, but the voltage still applies.
  if (options_.wiring == Wiring::kTwoCellDirect) {
    if (nibble != 0) oddities_.Note(Oddity::kDemuxBits);
    cells_[Index(control_ - 1)].command_V = volts;
    return;
  }
  // Each DAC reaches two amplifiers through the demultiplexer; a set address bit closes the
  // switch to that amplifier, which then holds the voltage.
  struct Route {
    int bit;
    int cell;
  };
  // DAC 1 reaches cells 0 and 2 through bits 8 and 2, and DAC 2 reaches cells 1 and 3 through bits
  // 1 and 4.
  static constexpr Route kDac1[2] = {{8, 0}, {2, 2}};
  static constexpr Route kDac2[2] = {{1, 1}, {4, 3}};
  const Route* routes = control_ == 1 ? kDac1 : kDac2;
  const int own = routes[0].bit | routes[1].bit;
  // Anything but exactly one of the DAC's own bits is counted. Each own bit that is set still
  // routes the voltage, so both bits set drive both amplifiers, and a nibble of 0 drives none.
  // Amplifiers that are not addressed keep their previous command.
  if ((nibble & ~own) != 0 || (nibble != routes[0].bit && nibble != routes[1].bit)) {
    oddities_.Note(Oddity::kDemuxBits);
  }
  for (int r = 0; r < 2; ++r) {
    if ((nibble & routes[r].bit) != 0) cells_[Index(routes[r].cell)].command_V = volts;
  }
}

// ---- 8254 ------------------------------------------------------------------------------

void Rig::WriteTimerControl(std::uint8_t value) {
  const std::int64_t now = Now();
  // The timer is brought up to now first, so the control word acts at the present count.
  CatchUpTimer(now);
  timer_.WriteControl(value);
  // A read-back latching counter 0 is how the clamp loop reads its time: once per pass.
  const bool readback_counter0 = (value & 0xE2) == 0xC2;
  if (readback_counter0) NotePass(now, timer_.LatchValue(0));
}

std::uint8_t Rig::ReadTimer(int counter) {
  // A latched counter returns its frozen value, so it needs no catch-up.
  if (!timer_.Latched(counter)) CatchUpTimer(Now());
  return timer_.ReadCounter(counter);
}

void Rig::WriteTimer(int counter, std::uint8_t value) {
  // The count loads on the first clock after the write: the counter must stand at now.
  CatchUpTimer(Now());
  timer_.WriteCounter(counter, value);
}

// ---- loop statistics -------------------------------------------------------------------

void Rig::NotePass(std::int64_t now_ns, std::uint16_t count) {
  // A gap means no step is recorded for this reading. Gaps come from the first reading, from
  // counter 0 having been programmed since the last one, or from more than one full counter period
  // between readings.
  bool gap = !have_readback_;
  if (timer_.Counter0Programmings() != counter0_programmings_seen_) {
    counter0_programmings_seen_ = timer_.Counter0Programmings();
    gap = true;  // a new time base: the previous reading belongs to another run
  }
  if (!gap && now_ns - last_readback_ns_ >= kCounterPeriodNs) gap = true;
  if (gap) {
    // The passes gathered so far are closed at the last reading, and a new window starts now.
    if (window_passes_ > 0) CloseStatsWindow(last_readback_ns_);
    window_start_ns_ = now_ns;
  } else {
    // Counter 0 counts down: the loop's step is the fall of the count since last time.
    const auto steps = static_cast<std::uint16_t>(last_readback_count_ - count);
    // Steps of kStepsHistogram or more all land in the last bin, which counts overflows.
    ++histogram_[std::min<std::size_t>(steps, kStepsHistogram)];
    window_max_steps_ = std::max<std::uint32_t>(window_max_steps_, steps);
    ++window_passes_;
  }
  have_readback_ = true;
  last_readback_count_ = count;
  last_readback_ns_ = now_ns;
  // The window also closes once it has lasted stats_window_ns, whether or not there was a gap.
  if (now_ns - window_start_ns_ >= options_.stats_window_ns) CloseStatsWindow(now_ns);
}

void Rig::CloseStatsWindow(std::int64_t end_ns) {
  const std::uint64_t n = window_passes_;
  if (n > 0) {
    const auto step_at_rank = [&](double q) {
      // The rank is ceil(q·n) and the answer is the first bin whose running total reaches it. For
      // n = 1000 the median is rank 500 and p99 is rank 990. A rank reached only in the overflow
      // bin reports the window's maximum.
      const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(n)));
      std::uint64_t seen = 0;
      for (std::size_t s = 0; s < kStepsHistogram; ++s) {
        seen += histogram_[s];
        if (seen >= rank) return static_cast<double>(s) * kSecondsPerCount;
      }
      return window_max_steps_ * kSecondsPerCount;  // in the overflow bin
    };
    const double window_s = static_cast<double>(end_ns - window_start_ns_) * 1e-9;
    const double median_s = step_at_rank(0.5);
    const double p99_s = step_at_rank(0.99);
    // Sequence lock, without fences: each field is stored with release after the odd count,
    // so a reader that loads (acquire) any new field sees the count moved on its re-check.
    const std::uint64_t seq = published_.seq.load(std::memory_order_relaxed);
    published_.seq.store(seq + 1, std::memory_order_relaxed);
    published_.sequence.store(published_.sequence.load(std::memory_order_relaxed) + 1,
                              std::memory_order_release);
    published_.window_end_s.store(static_cast<double>(end_ns) * 1e-9, std::memory_order_release);
    published_.window_s.store(window_s, std::memory_order_release);
    published_.passes.store(n, std::memory_order_release);
    published_.median_step_s.store(median_s, std::memory_order_release);
    published_.p99_step_s.store(p99_s, std::memory_order_release);
    published_.max_step_s.store(window_max_steps_ * kSecondsPerCount, std::memory_order_release);
    published_.seq.store(seq + 2, std::memory_order_release);
    // Every step in the window is at most window_max_steps_, so the bins beyond it are already
    // zero and need no clearing.
    std::fill_n(histogram_.begin(), std::min<std::size_t>(window_max_steps_, kStepsHistogram) + 1,
                0U);
    if (window_max_steps_ >= kStepsHistogram) histogram_[kStepsHistogram] = 0;
  }
  // An empty window publishes nothing; it only moves the window start and clears the window's
  // tallies.
  window_start_ns_ = end_ns;
  window_passes_ = 0;
  window_max_steps_ = 0;
}

LoopStats Rig::LatestLoopStats() const {
  // Retries while a write is in progress (odd seq) and again if seq moved during the reads, so the
  // fields it returns all belong to one window.
  for (;;) {
    const std::uint64_t seq = published_.seq.load(std::memory_order_acquire);
    if ((seq & 1) != 0) continue;
    LoopStats s;
    s.sequence = published_.sequence.load(std::memory_order_acquire);
    s.window_end_s = published_.window_end_s.load(std::memory_order_acquire);
    s.window_s = published_.window_s.load(std::memory_order_acquire);
    s.passes = published_.passes.load(std::memory_order_acquire);
    s.median_step_s = published_.median_step_s.load(std::memory_order_acquire);
    s.p99_step_s = published_.p99_step_s.load(std::memory_order_acquire);
    s.max_step_s = published_.max_step_s.load(std::memory_order_acquire);
    if (published_.seq.load(std::memory_order_relaxed) != seq) continue;
    // Example: 10000 passes in a 0.5 s window give 20000 Hz; a window_s of 0 gives 0 rather than a
    // division.
    s.pass_rate_hz = s.window_s > 0.0 ? static_cast<double>(s.passes) / s.window_s : 0.0;
    return s;
  }
}

}  // namespace vireo::rig
