#!/usr/bin/env bash
# Builds everything and runs every test: the GCC build (unit, program and SDL
# tests), the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz stage. Every build treats a
# compiler warning as an error. The tests never see the caller's display: the
# SDL tests run on a private virtual X server (Xvfb), the others with no
# display at all, so no window opens on the desktop and a run is the same on
# every machine.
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

# The fuzz stage: every target of the fuzz preset (listed in
# build/fuzz/fuzz-targets.txt) runs for the same short time, under a minute
# in all, over its seeds in fuzz/corpus/NAME (only read: the inputs it finds
# go to a scratch folder). Each target's final coverage goes to the log; a
# crash, a leak, a hang or a missing corpus fails the run.
cmake --preset fuzz -DVELPIN_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs" --target velpin_fuzz
fuzz_targets=build/fuzz/fuzz-targets.txt
fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"' EXIT
fuzz_count=$(wc -l < "$fuzz_targets")
fuzz_seconds=$(( 45 / fuzz_count ))  # libFuzzer adds about a second per target
[ "$fuzz_seconds" -ge 1 ] || fuzz_seconds=1
while read -r name exe; do
  seeds="$PWD/fuzz/corpus/$name"
  if [ ! -d "$seeds" ]; then
    echo "fuzz: $name: no seed corpus in fuzz/corpus/$name" >&2
    exit 1
  fi
  mkdir -p "$fuzz_work/$name"
  log="$fuzz_work/$name.log"
  if ! (cd "$fuzz_work" && "$exe" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2560 \
          -artifact_prefix="$fuzz_work/$name-" "$fuzz_work/$name" "$seeds") >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $name: FAILED (the input is above)" >&2
    exit 1
  fi
  # libFuzzer's last line: "#RUNS DONE cov: EDGES ft: FEATURES corp: ...".
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 |
            sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+cov: ([0-9]+) ft: ([0-9]+) corp: ([^ ]+).*/\1 runs, coverage \2 edges, \3 features, corpus \4/')
  echo "fuzz: $name: ${fuzz_seconds} s over $(ls "$seeds" | wc -l) seeds: $summary"
done < "$fuzz_targets"
