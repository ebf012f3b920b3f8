#!/usr/bin/env bash
# Builds and runs one program from its run folder, in a real window when a
# display is reachable. Usage: scripts/run.sh [PROGRAM]   (default Velpin5)
# PROGRAM is one of the builds in examples/, e.g. Velpin5, Velpin4, Velpin102,
# Velpin201, Velpin202, Velpin202_release; "demo" runs the platform layer's
# demo window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
program=${1:-Velpin5}

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target "$program"

exe=$(find build/default -type f -name "$program" -perm -u+x | head -n 1)
[ -n "$exe" ] || { echo "no program named $program" >&2; exit 2; }
folder=examples/${program%_release}
[ "$program" = demo ] && folder=platform/win32/demo
[ -d "$folder" ] || folder=.
# The program decides the backend itself (a reachable display: a window);
# say so when there will be none, or the run looks like a hang.
headless=0
case "${VELPIN_BACKEND:-}" in
  headless) headless=1 ;;
  sdl) ;;
  *)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      headless=1
    elif [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xwininfo >/dev/null && ! xwininfo -root >/dev/null 2>&1; then
      headless=1
    fi ;;
esac
[ "$headless" = 1 ] &&
  echo "run.sh: no display: $program runs headless (no window); Ctrl+C or VELPIN_FRAMES=N ends it, VELPIN_CAPTURE=DIR writes its frames as PNG" >&2
cd "$folder"
exec "$OLDPWD/$exe"
