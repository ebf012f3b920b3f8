#!/usr/bin/env bash
# Builds everything and runs every test: the GCC build (unit, program and SDL
# tests, the SDL ones under Xvfb when no display is reachable), then the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -LE sdl
if [ -n "${DISPLAY:-}" ]; then
  ctest --preset default -L sdl
else
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default -L sdl
fi

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 ctest --preset asan
