#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need,
# when they are missing. As root it uses apt-get; otherwise it names them.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config        # build
  libgtest-dev libgmock-dev libbenchmark-dev     # tests and benchmarks
  libsdl2-dev                                    # real windows, input, vsync
  libx11-dev                                     # a test reads back an SDL window's pixels
  libfreetype-dev libfontconfig-dev fonts-liberation  # GDI fonts
  libstb-dev                                     # image decoding and PNG capture
  xvfb xauth                                     # SDL tests without a display
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
else
  echo "missing Debian packages; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
