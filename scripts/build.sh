#!/usr/bin/env bash
# Configures and builds Vardun in ./build (Ninja, ccache). Arguments are
# build targets; none builds everything. VARDUN_BUILD_DIR and
# VARDUN_BUILD_FLAGS give another folder and other optimization flags,
# VARDUN_UNITY_BATCH_SIZE the files a library compiles together (eight
# unless given; scripts/test.sh builds its own with sixteen),
# VARDUN_BUILD_FUZZERS=ON the engine's fuzz targets too. Warnings stop
# the build only with VARDUN_WERROR=ON, as scripts/test.sh sets: another
# compiler's or optimization level's new warning must not keep a user from
# starting the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="${VARDUN_BUILD_DIR:-$root/build}"
# scripts/check-includes.py reads CMake's file API reply, which CMake writes
# only when the query is there as it configures.
mkdir -p "$build/.cmake/api/v1/query" && touch "$build/.cmake/api/v1/query/codemodel-v2"
if [ ! -f "$build/build.ninja" ]; then
  # Line tables only (-g1): backtraces keep file and line, and full debug
  # information cost a quarter of the compile time.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDUN_WERROR="${VARDUN_WERROR:-OFF}" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${VARDUN_BUILD_FLAGS:--O2 -g1 -DNDEBUG}" \
    -DVARDUN_UNITY_BATCH_SIZE="${VARDUN_UNITY_BATCH_SIZE:-8}" -DVARDUN_BUILD_FUZZERS="${VARDUN_BUILD_FUZZERS:-OFF}"
elif [ ! -d "$build/.cmake/api/v1/reply" ]; then
  cmake "$build"
fi
# One job per CPU this process may use, unless the caller says otherwise.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if [ $# -eq 0 ]; then
  cmake --build "$build" --parallel "$jobs"
else
  for target in "$@"; do
    cmake --build "$build" --parallel "$jobs" --target "$target"
  done
fi
