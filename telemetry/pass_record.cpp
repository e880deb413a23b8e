/*
 * Gives each loop event kind the snake_case name written into recordings.
 */
#include "telemetry/pass_record.h"

namespace vireo::telemetry {

const char* EventName(EventKind kind) {
  switch (kind) {
    case EventKind::kRecordingStarted:
      return "recording_started";
    case EventKind::kRecordingStopped:
      return "recording_stopped";
    case EventKind::kStartUpdate:
      return "start_update";
    case EventKind::kStopResetOut:
      return "stop_reset_out";
    case EventKind::kBaseAddressChange:
      return "base_address_change";
    case EventKind::kLoopPaused:
      return "loop_paused";
    case EventKind::kLoopResumed:
      return "loop_resumed";
    case EventKind::kDrops:
      return "drops";
    case EventKind::kRecorderError:
      return "recorder_error";
    case EventKind::kRealtimeRefused:
      return "realtime_refused";
  }
  // Reached only for a value outside the enumerators, for example one cast from a stray byte.
  return "unknown";
}

}  // namespace vireo::telemetry
