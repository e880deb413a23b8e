#!/usr/bin/env bash
# One command from a fresh clone on a Debian 12 desktop: installs the Debian packages Vireo
# needs (scripts/setup.sh, which asks for sudo when not run as root), builds the two programs,
# and starts Vireo4 on the simulated rig, with the "Virtual rig" window beside it.
#   scripts/run-vireo4.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The windows are X11 ones (Qt's xcb platform; a Wayland desktop runs them through XWayland).
if [ -z "${DISPLAY:-}" ]; then
  echo "run-vireo4: no desktop to open the windows on (DISPLAY is not set)." >&2
  echo "Run this from a terminal of your desktop session." >&2
  exit 1
fi

scripts/setup.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target Vireo4 Vireo2
exec build/four_cell/app/Vireo4 --simulate
