#!/usr/bin/env bash
# Where a cold CI build's time goes, counted so that other work on the
# machine changes it little: builds the three folders scripts/test.sh builds
# (same compiler, flags and batches) in SCRATCH from an empty compiler cache,
# records each compile and link command's user + system CPU seconds, and
# prints them by kind and target, with `.ninja_log`'s wall durations beside
# them (those grow with the load). moc, rcc and the editor page are not
# wrapped: their share is the build's CPU (from /usr/bin/time) less the
# commands'. docs/ci.md has what it found.
#   scripts/ci-cost.sh SCRATCH [JOBS]     (JOBS: 3 unless given)
#   scripts/ci-cost.sh --report SCRATCH   (the tables again)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
report_only=0
if [ "${1:-}" = --report ]; then
  report_only=1
  shift
fi
scratch="$(mkdir -p "${1:?usage: scripts/ci-cost.sh [--report] SCRATCH [JOBS]}" && cd "$1" && pwd)"
jobs="${2:-3}"

report() {
  for dir in build-test build-sanitize build-tsan; do
    [ -f "$scratch/$dir/.ninja_log" ] || continue
    echo "== $dir"
    for stage in configure build; do
      [ -f "$scratch/time-$dir-$stage.txt" ] &&
        awk -v s="$stage" '/User time/ {u = $NF} /System time/ {y = $NF} /Elapsed/ {w = $NF}
          END {printf "%s: %.0f + %.0f CPU-s, %s wall\n", s, u, y, w}' "$scratch/time-$dir-$stage.txt"
    done
    /usr/bin/python3 "$root/scripts/ci-cost.py" "$scratch/$dir" "$scratch/cpu-$dir.log"
  done
}
if [ "$report_only" = 1 ]; then
  report
  exit 0
fi

# The compilers under names CMake takes for Clang 14, each command timed.
mkdir -p "$scratch/bin"
for compiler in clang-14 clang++-14; do
  cat >"$scratch/bin/$compiler" <<EOF
#!/usr/bin/env bash
out=-
previous=
for argument in "\$@"; do
  [ "\$previous" = -o ] && out="\$argument"
  previous="\$argument"
done
exec /usr/bin/time -a -o "\$VARDUN_COST_LOG" -f "%U %S %e \$out \$PWD" /usr/bin/$compiler "\$@"
EOF
  chmod +x "$scratch/bin/$compiler"
done

export CCACHE_DISABLE=1
compilers=(env "CC=$scratch/bin/clang-14" "CXX=$scratch/bin/clang++-14")
# Each folder configured as scripts/test.sh configures it.
for dir in build-test build-sanitize build-tsan; do
  build="$scratch/$dir"
  rm -rf "$build" "$scratch/cpu-$dir.log"
  case "$dir" in
    build-test)
      mkdir -p "$build/.cmake/api/v1/query" && touch "$build/.cmake/api/v1/query/codemodel-v2"
      options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g0 -DNDEBUG"
        -DVARDUN_BUILD_FUZZERS=ON)
      targets=() ;;
    build-sanitize) options=(-DCMAKE_BUILD_TYPE=Debug -DVARDUN_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1)
      targets=(--target engine_tests sessions_tests vardun vardun-helper session_window_tests app_tests) ;;
    build-tsan) options=(-DCMAKE_BUILD_TYPE=Debug -DVARDUN_TSAN=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1)
      targets=(--target engine_tests) ;;
  esac
  export VARDUN_COST_LOG="$scratch/cpu-$dir.log"
  /usr/bin/time -v -o "$scratch/time-$dir-configure.txt" "${compilers[@]}" cmake -S "$root" -B "$build" -G Ninja \
    -DVARDUN_WERROR=ON -DVARDUN_UNITY_BATCH_SIZE=16 "${options[@]}" >"$scratch/$dir-configure.log"
  /usr/bin/time -v -o "$scratch/time-$dir-build.txt" cmake --build "$build" --parallel "$jobs" "${targets[@]}" \
    >"$scratch/$dir-build.log"
done
report
