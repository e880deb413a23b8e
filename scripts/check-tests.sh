#!/usr/bin/env bash
# A gate must gate: every test source under tests/ must be listed in a CMakeLists.txt there,
# so no suite silently drops out of the run.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r f; do
  dir=$(dirname "$f"); base=$(basename "$f")
  if ! grep -qs -- "$base" "$dir/CMakeLists.txt"; then
    echo "check-tests: $f is not registered in $dir/CMakeLists.txt" >&2
    status=1
  fi
done < <(find tests -name '*_test.cpp' | sort)
exit $status
