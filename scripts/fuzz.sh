#!/usr/bin/env bash
# The libFuzzer runs, under ASan+UBSan with clang (build-fuzz/): the edit-field conversions
# against their independent reading, and the settings-file loader. Each runs a fixed number of
# inputs from a fixed seed, so a run is short and repeatable.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVIREO_BUILD_FUZZ=ON -DVIREO_SANITIZE=address -DVIREO_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)" --target platform_conversions_fuzz panel_settings_fuzz
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-fuzz -R '_fuzz$' --output-on-failure --timeout 600 --no-tests=error
