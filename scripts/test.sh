#!/usr/bin/env bash
# Builds everything and runs every test: the GCC build (unit, program and SDL
# tests), then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Both builds treat a compiler warning as an
# error. The tests never see the caller's display: the SDL tests run on a
# private virtual X server (Xvfb), the others with no display at all, so no
# window opens on the desktop and a run is the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
jobs=$(nproc)
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY)

cmake --preset default -DVELPIN_WERROR=ON >/dev/null
cmake --build --preset default -j "$jobs"
"${nodisplay[@]}" ctest --preset default -LE sdl
"${nodisplay[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default -L sdl

cmake --preset asan -DVELPIN_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 "${nodisplay[@]}" ctest --preset asan
