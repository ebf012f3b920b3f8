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
cd "$folder"
exec "$OLDPWD/$exe"
