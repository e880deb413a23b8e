// Names of the oddities, for test messages and the scope's diagnostics line.
#include "rig/oddities.h"

namespace vireo::rig {

// Maps each kind to its fixed sentence; the texts are spelled out for readers rather than taken
// from the enumerator names, so renaming an enumerator leaves its message unchanged.
std::string_view OddityName(Oddity o) {
  switch (o) {
    case Oddity::kUnknownAccess:
      return "access to an unused register, width or direction";
    case Oddity::kControlValue:
      return "unexpected board_control value";
    case Oddity::kResetValue:
      return "unexpected reg_0a or adc_trigger value";
    case Oddity::kListOutsideWrite:
      return "channel-list entry while the list RAM is closed";
    case Oddity::kListEntry:
      return "channel-list entry out of order or malformed";
    case Oddity::kListUnterminated:
      return "channel list closed without a last entry";
    case Oddity::kAdcNoList:
      return "conversion with no channel list";
    case Oddity::kAdcOverrun:
      return "ADC result queue overrun";
    case Oddity::kAdcUnderrun:
      return "adc_data read with no result queued";
    case Oddity::kDacNoSelect:
      return "DAC word with no DAC selected";
    case Oddity::kDemuxBits:
      return "DAC word with unexpected demultiplexer bits";
    case Oddity::kTimerMode:
      return "8254 mode other than 2, or BCD";
    case Oddity::kTimerCount:
      return "8254 count without control word, or count 1";
    case Oddity::kTimerReadBack:
      return "8254 status read-back or reserved bit";
    case Oddity::kTimerFlipFlop:
      return "8254 reads and writes interleaved on one counter";
    // kCount only sizes the counter array and is not a kind that Note() is ever meant to receive,
    // so it falls through to the generic answer.
    case Oddity::kCount:
      break;
  }
  // Reached for kCount and for any value cast into Oddity that matches no enumerator.
  return "?";
}

}  // namespace vireo::rig
