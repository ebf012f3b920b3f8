#!/usr/bin/env bash
# What a program costs in a real window: runs each given build of Velpin102
# from its run folder in an SDL window on a private Xvfb and reports the
# processor time per presented frame, the cores in use and the thread count.
#
# Usage: bench/window_bench.sh [LABEL=EXECUTABLE ...]
#   Without arguments: this checkout's build/default Velpin102 (built first).
#   BENCH_FRAMES=N (default 600) frames per long run; a short run of
#   BENCH_FRAMES/10 frames is subtracted, so start-up costs drop out.
#
# Each run is ended by VELPIN_FRAMES, so the number of presented frames is
# known exactly. The processor time is the program's own user + system time
# (bash's `times` for the shell that waited for it); the thread count is read
# from /proc/PID/status every 0.2 s (the largest value seen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${BENCH_FRAMES:-600}
short=$((frames / 10))
[ "$short" -ge 1 ] || { echo "BENCH_FRAMES must be at least 10" >&2; exit 2; }

runs=("$@")
if [ ${#runs[@]} -eq 0 ]; then
  cmake --preset default -S "$root" >/dev/null
  cmake --build "$root/build/default" -j 6 --target Velpin102 >/dev/null
  runs=("this=$root/build/default/examples/Velpin102")
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, whatever DISPLAY says: nothing opens on a desktop.
exec 5<> "$work/displayfd"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 100); do
  display=$(head -n 1 "$work/displayfd" 2>/dev/null || true)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }

# One run: prints "WALL CPU THREADS" (seconds, seconds, count).
measure() {
  local exe=$1 count=$2 folder=$work/run
  rm -rf "$folder" && cp -r "$root/examples/Velpin102" "$folder"
  local start end
  start=$(date +%s.%N)
  (
    cd "$folder"
    DISPLAY=:$display VELPIN_BACKEND=sdl VELPIN_FRAMES=$count "$exe" >/dev/null 2>"$work/stderr" &
    echo $! >"$work/pid"
    wait $! || { echo "run failed: $(cat "$work/stderr")" >&2; exit 1; }
    times >"$work/times"
  ) &
  local shell=$!
  local threads=0 pid=
  while kill -0 "$shell" 2>/dev/null; do
    [ -z "$pid" ] && [ -s "$work/pid" ] && pid=$(cat "$work/pid")
    if [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; then
      local t
      t=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ "${t:-0}" -gt "$threads" ] && threads=$t
    fi
    sleep 0.2
  done
  wait "$shell"
  end=$(date +%s.%N)
  rm -f "$work/pid"
  # "0m1.234s 0m0.056s": the user and system time of the shell's children.
  local cpu
  [ -n "${BENCH_DEBUG:-}" ] && cat "$work/times" >&2
  cpu=$(tail -n 1 "$work/times" | awk '{ n = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); sub("s", "", p[2]); n += p[1] * 60 + p[2] } print n }')
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $cpu $threads"
}

printf '%-10s %8s %8s %10s %12s %7s %8s\n' build frames "wall s" "CPU s" "CPU ms/frame" cores threads
for run in "${runs[@]}"; do
  label=${run%%=*}
  exe=$(realpath "${run#*=}")
  [ -x "$exe" ] || { echo "not an executable: $exe" >&2; exit 2; }
  read -r wall1 cpu1 _ < <(measure "$exe" "$short")
  read -r wall2 cpu2 threads < <(measure "$exe" "$frames")
  awk -v l="$label" -v n=$((frames - short)) -v w="$wall2" -v dw="$(awk -v a="$wall1" -v b="$wall2" 'BEGIN{print b-a}')" \
      -v dc="$(awk -v a="$cpu1" -v b="$cpu2" 'BEGIN{print b-a}')" -v t="$threads" \
      'BEGIN { printf "%-10s %8d %8.2f %10.3f %12.3f %7.2f %8d\n", l, n, dw, dc, 1000 * dc / n, dc / dw, t }'
done
echo "(frames, wall and CPU: the long run minus the short one; 800 x 619 back buffer, 1280x1024x24 Xvfb)"
