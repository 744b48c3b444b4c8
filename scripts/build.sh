#!/usr/bin/env bash
# Configures and builds Vardun in ./build (Ninja, ccache). Arguments are
# build targets; none builds everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDUN_WERROR=ON
fi
if [ $# -eq 0 ]; then
  cmake --build "$build" --parallel "$(nproc)"
else
  for target in "$@"; do
    cmake --build "$build" --parallel "$(nproc)" --target "$target"
  done
fi
