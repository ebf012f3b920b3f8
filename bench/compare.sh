#!/usr/bin/env bash
# Builds the device as it was at a base commit (default 31e2222, the commit
# before the one-pass frame) in a scratch folder, builds the current tree,
# and runs both side by side, interleaved: whole frames (frame_bench), the
# pipeline benchmarks, Velpin102's sched_yield calls and heap allocations per
# frame, and the programs' captured frames, which must be equal.
#
#   bench/compare.sh [BASE_COMMIT] [ROUNDS]
#
# Nothing is written into the source tree: the builds live under
# ${VELPIN_COMPARE_DIR:-/tmp/velpin-compare}.
set -euo pipefail

base=${1:-31e2222}
rounds=${2:-2}
here=$(cd "$(dirname "$0")/.." && pwd)
work=${VELPIN_COMPARE_DIR:-/tmp/velpin-compare}
mkdir -p "$work"

echo "== building base $base and the current tree in $work"
rm -rf "$work/base-src"
mkdir -p "$work/base-src"
git -C "$here" archive "$base" | tar -x -C "$work/base-src"
# The same whole-frame benchmark source in both builds.
cp "$here/bench/frame_bench.cpp" "$work/base-src/bench/frame_bench.cpp"
if ! grep -q frame_bench "$work/base-src/bench/CMakeLists.txt"; then
  printf '\nadd_executable(frame_bench frame_bench.cpp)\ntarget_link_libraries(frame_bench PRIVATE velpin_framework)\n' \
    >>"$work/base-src/bench/CMakeLists.txt"
fi
for side in base new; do
  src=$([ $side = base ] && echo "$work/base-src" || echo "$here")
  # A build made from another checkout cannot be reused: start it afresh.
  if [ -f "$work/$side/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$work/$side/CMakeCache.txt"; then
    rm -rf "${work:?}/$side"
  fi
  cmake -S "$src" -B "$work/$side" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELPIN_BUILD_BENCH=ON >/dev/null
  cmake --build "$work/$side" -j 6 --target frame_bench bench_pipeline Velpin102 Velpin201 Velpin202 >/dev/null
done
cc -O2 -shared -fPIC -o "$work/malloc_count.so" "$here/bench/malloc_count.c" -ldl

export VELPIN_BACKEND=headless
out="$work/results"
rm -rf "$out"
mkdir -p "$out"

echo "== whole frames and pipeline benchmarks, $rounds interleaved rounds"
for r in $(seq 1 "$rounds"); do
  for side in base new; do
    echo "-- $side, round $r"
    "$work/$side/bench/frame_bench" --seconds 0.6 | tee -a "$out/frame-$side.txt"
    "$work/$side/bench/frame_bench" --seconds 0.6 --text-only --threads 1 --sizes 800x620 | tee -a "$out/frame-$side.txt"
    "$work/$side/bench/bench_pipeline" --benchmark_filter='BM_(TexturedBlendedFill|LightingShader)/threads:1/' \
      --benchmark_min_time=0.3 2>/dev/null | { grep BM_ || true; } | tee -a "$out/pipeline-$side.txt"
  done
done

run_program() {  # side program frames capture-dir [env...]
  local side=$1 program=$2 frames=$3 dir=$4
  shift 4
  local run="$work/run-$side-$program"
  local src=$([ $side = base ] && echo "$work/base-src" || echo "$here")
  rm -rf "$run" && cp -r "$src/examples/$program" "$run"
  find "$run" \( -name '*.bin' -o -name '*.tmp' \) -delete
  local capture=()
  [ -n "$dir" ] && capture=(VELPIN_CAPTURE="$dir")
  (cd "$run" && env VELPIN_FRAMES="$frames" VELPIN_CLOCK=virtual:0.016 VELPIN_REGISTRY="$run/registry" \
     VELPIN_DEBUG_OUTPUT="$run/debug.txt" "${capture[@]}" "$@" "$work/$side/examples/$program" \
     >/dev/null 2>"$run/stderr.txt") || echo "$side $program: exit $?, $(head -c 300 "$run/stderr.txt")"
}

echo "== Velpin102 headless, 3000 frames, default threads: sched_yield and heap allocations per frame"
for side in base new; do
  run_program $side Velpin102 3000 "" strace -f -c -e trace=sched_yield,futex -o "$out/strace-$side.txt"
  yields=$(awk '$NF=="sched_yield"{print $4}' "$out/strace-$side.txt")
  futex=$(awk '$NF=="futex"{print $4}' "$out/strace-$side.txt")
  run_program $side Velpin102 100 "" env LD_PRELOAD="$work/malloc_count.so" VELPIN_MALLOC_COUNT="$out/malloc-$side-100.txt"
  run_program $side Velpin102 3000 "" env LD_PRELOAD="$work/malloc_count.so" VELPIN_MALLOC_COUNT="$out/malloc-$side-3000.txt"
  a100=$(cat "$out/malloc-$side-100.txt" 2>/dev/null || echo 0)
  a3000=$(cat "$out/malloc-$side-3000.txt" 2>/dev/null || echo 0)
  awk -v s=$side -v y="${yields:-0}" -v f="${futex:-0}" -v a=$a100 -v b=$a3000 'BEGIN {
    printf "%s: %.1f sched_yield per frame, %.1f futex per frame, %.2f heap allocations per frame after frame 100\n",
      s, y / 3000, f / 3000, (b - a) / 2900 }' | tee -a "$out/velpin102.txt"
done

echo "== captured frames of the programs, base against new"
same=0
differ=0
for program in Velpin102 Velpin201 Velpin202; do
  for side in base new; do
    rm -rf "$out/capture-$side-$program"
    run_program $side $program 120 "$out/capture-$side-$program" VELPIN_CAPTURE_FRAMES=1,2,3,10,30,60,119,120
  done
  for f in "$out/capture-base-$program"/*.png; do
    g="$out/capture-new-$program/$(basename "$f")"
    if [ -f "$g" ] && cmp -s "$f" "$g"; then same=$((same + 1)); else differ=$((differ + 1)); echo "DIFFERS: $program $(basename "$f")"; fi
  done
done
echo "captured frames: $same equal, $differ different"

echo "== summary (means over the rounds)"
python3 "$here/bench/compare_summary.py" "$out"
[ "$differ" -eq 0 ] && [ "$same" -gt 0 ]
