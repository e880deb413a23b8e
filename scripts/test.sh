#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   scripts/test.sh          the normal build (build/)
#   scripts/test.sh asan     the whole suite under AddressSanitizer + UBSan (build-asan/)
#   scripts/test.sh tsan     the engine, rig, telemetry and recording suites (every suite without
#                            Qt) under ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
scripts/check-tests.sh

jobs="$(nproc)"
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --preset "$preset" -j "$jobs" --timeout 600
