#!/usr/bin/env bash
# Installs what is missing, builds everything, checks includes and the
# format, and runs every test. The engine tests (every parser of outside
# input lives in the engine) run again in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and those that start
# threads (tests/engine/CMakeLists.txt names the others) in a third with
# ThreadSanitizer.
# Extra arguments go to every ctest run (for example -R Settings).
#
# The optimized tests run while the sanitized builds compile: much of a test
# run waits on sockets, timers and web pages, which leaves cores to the
# compiler. Each stage writes its own log, printed whole once it ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Every C++ file formatted as .clang-format says: checked first, since it
# needs no build.
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
# The optimized and the sanitized builds use Clang 14, which compiles this
# tree in about half GCC's time (docs/ARCHITECTURE.md, "CI cost"); the
# ThreadSanitizer build stays on GCC, the compiler of the application's
# ./build, so CI still runs tests on code GCC compiled (GCC 12 has
# miscompiled coroutines before: docs/engine.md). CMake keeps the compiler
# (and the precompiled headers' default) it first found: a folder made
# otherwise is made again.
clang=(env CC=clang-14 CXX=clang++-14)
gcc=(env CC=gcc CXX=g++)
for dir in build-test build-sanitize build-tsan; do
  cache="$root/$dir/CMakeCache.txt"
  [ -f "$cache" ] || continue
  if [ "$dir" = build-tsan ]; then
    ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$cache" && continue
  elif grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' "$cache" &&
    ! grep -q '^VARDUN_PRECOMPILED_HEADERS:BOOL=ON' "$cache"; then
    continue
  fi
  rm -rf "${root:?}/$dir"
done
# The tests' own build of everything, not the application's ./build: at -O1
# without line tables the libraries compile in a sixth to a quarter less
# time than at -O2 -g1; the tests wait on sockets and timers, not on the
# code's speed. NDEBUG as in the application.
tests="$root/build-test"
VARDUN_BUILD_DIR="$tests" VARDUN_BUILD_FLAGS="-O1 -g0 -DNDEBUG" "${clang[@]}" "$root/scripts/build.sh"
# Every include within the libraries each file's target links.
python3 "$root/scripts/check-includes.py" "$tests"
jobs="$(nproc)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# A test that fails under the load of the builds beside it gets a second
# try; the first failure stays in the log.
(cd "$tests" && ctest --output-on-failure --parallel "$jobs" --timeout 300 --repeat until-pass:2 "$@") \
  >"$logs/optimized.log" 2>&1 &
optimized=$!

sanitized="$root/build-sanitize"
if [ ! -f "$sanitized/build.ninja" ]; then
  "${clang[@]}" cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDUN_WERROR=ON -DVARDUN_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
fi
cmake --build "$sanitized" --parallel "$jobs" --target engine_tests

# The sanitized tests run while the ThreadSanitizer build compiles, for the
# same reason, and with the same second try: a sanitizer's report fails a
# test again nearly always, and the first report stays in the log.
(cd "$sanitized" && ctest --output-on-failure --parallel "$jobs" --timeout 600 --repeat until-pass:2 \
  -E '_NOT_BUILT|include_check' "$@") \
  >"$logs/sanitized.log" 2>&1 &
sanitized_run=$!

threads="$root/build-tsan"
if [ ! -f "$threads/build.ninja" ]; then
  "${gcc[@]}" cmake -S "$root" -B "$threads" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDUN_WERROR=ON -DVARDUN_TSAN=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
fi
cmake --build "$threads" --parallel "$jobs" --target engine_tests

status=0
wait "$optimized" || status=1
echo "== optimized tests"
cat "$logs/optimized.log"

wait "$sanitized_run" || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cat "$logs/sanitized.log"

echo "== engine tests under ThreadSanitizer"
(cd "$threads" && ctest --output-on-failure --parallel "$jobs" --timeout 600 --repeat until-pass:2 \
  -E '_NOT_BUILT|include_check' "$@") || status=1
exit "$status"
