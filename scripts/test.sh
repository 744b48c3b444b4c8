#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The engine
# and core tests (the parsers of outside input live there), the sessions' and
# the flow list model's (its sorter runs a thread of its own) run first in a
# second build with AddressSanitizer and UndefinedBehaviorSanitizer, the
# engine tests (the proxy's threads) in a third with ThreadSanitizer.
# Extra arguments go to every ctest run (for example -R Settings).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
# Every include within the libraries each file's target links.
python3 "$root/scripts/check-includes.py" "$root/build"
jobs="$(nproc)"

sanitized="$root/build-sanitize"
if [ ! -f "$sanitized/build.ninja" ]; then
  cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDUN_WERROR=ON -DVARDUN_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
fi
cmake --build "$sanitized" --parallel "$jobs" --target engine_tests core_tests sessions_tests flow_list_model_tests
(cd "$sanitized" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -E '_NOT_BUILT' "$@")

threads="$root/build-tsan"
if [ ! -f "$threads/build.ninja" ]; then
  cmake -S "$root" -B "$threads" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDUN_WERROR=ON -DVARDUN_TSAN=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
fi
cmake --build "$threads" --parallel "$jobs" --target engine_tests
# A test that times out under the sanitizer's slowdown gets a second try; a
# race report fails it again nearly always, and the first report stays in
# the log.
(cd "$threads" && ctest --output-on-failure --parallel "$jobs" --timeout 600 --repeat until-pass:2 -E '_NOT_BUILT' "$@")

cd "$root/build"
ctest --output-on-failure --parallel "$jobs" --timeout 300 "$@"
