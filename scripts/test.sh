#!/usr/bin/env bash
# Installs what is missing, builds everything, checks includes and the
# format, and runs every test. The engine tests (every parser of outside
# input lives in the engine) and the sessions' (flows' storage kept by hand:
# raw tables freed on another thread, blocks split between threads) run
# again in a second build with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; so do the application, driven there by the
# journeys (a window read after it was freed shows up where a person's
# clicks close windows), and the window programs, without LeakSanitizer
# (their leaks at exit are Qt WebEngine's and fontconfig's). The engine
# tests that start threads (tests/engine/CMakeLists.txt names the others)
# run in a third with ThreadSanitizer.
# Extra arguments go to every ctest run (for example -R Settings): a stage
# with none of the tests they choose runs nothing and passes, but a run
# where no stage has one fails. Without them, a stage that runs no test fails.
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
# Every program a test needs is installed now: a test skipped for want of
# one fails (a package went missing, and the real keyring's, NSS's or the
# browser's tests stopped running); a skip by design stays a skip, and every
# skip is listed in the summary (tests/support/Skips.h).
export VARDUN_TOOLS_INSTALLED=1
# All three builds use Clang 14, which compiles this tree in about half
# GCC's time (docs/ci-history.md). The application's ./build
# and the benchmarks stay on GCC: CI runs no test on code GCC compiled.
# CMake keeps the compiler, the precompiled headers' default and the flags
# it first found: a folder made otherwise is made again.
clang=(env CC=clang-14 CXX=clang++-14)
test_flags="-O0 -g0 -DNDEBUG"
# The libraries compile in batches of sixteen files, not the developers'
# eight: a cold build costs less, and CI builds each folder once.
batch=16
for dir in build-test build-sanitize build-tsan; do
  cache="$root/$dir/CMakeCache.txt"
  [ -f "$cache" ] || continue
  if grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' "$cache" &&
    ! grep -q '^VARDUN_PRECOMPILED_HEADERS:BOOL=ON' "$cache" &&
    grep -qxF "VARDUN_UNITY_BATCH_SIZE:STRING=$batch" "$cache" &&
    grep -q '^VARDUN_WERROR:BOOL=ON' "$cache" &&
    { [ "$dir" != build-test ] ||
      { grep -qxF "CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=$test_flags" "$cache" &&
        grep -q '^VARDUN_BUILD_FUZZERS:BOOL=ON' "$cache"; }; }; then
    continue
  fi
  rm -rf "${root:?}/$dir"
done
# The tests' own build of everything, not the application's ./build, at -O0
# without line tables: the libraries compile in about a quarter less time
# than at -O1 (docs/ci-history.md), and the tests wait on
# sockets and timers, not on the code's speed. NDEBUG as in the application.
# The engine's fuzz targets build here too (libFuzzer under Clang, their
# parsers instrumented as when fuzzing): some 35 CPU-seconds.
tests="$root/build-test"
VARDUN_BUILD_DIR="$tests" VARDUN_WERROR=ON VARDUN_BUILD_FLAGS="$test_flags" VARDUN_UNITY_BATCH_SIZE="$batch" \
  VARDUN_BUILD_FUZZERS=ON "${clang[@]}" "$root/scripts/build.sh"
# Every include within the libraries each file's target links. Debian's
# Python, as the tests run it (tests/CMakeLists.txt): a version manager's
# python3 first on the PATH takes seconds to start.
/usr/bin/python3 "$root/scripts/check-includes.py" "$tests"
jobs="$(nproc)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
# A stage that runs no test fails: one whose entries a pattern all left
# out, or all _NOT_BUILT, would pass having run nothing. Extra arguments
# (a developer's -R Settings) choose tests, and a stage may well hold none
# of them (the ThreadSanitizer stage has only the engine's): then a stage
# without a match passes, and the run fails only when no stage ran any.
if [ "$#" -eq 0 ]; then
  no_tests=error
else
  no_tests=ignore
fi

# A test that fails under the load of the builds beside it gets a second
# try; the first failure stays in the log. The journeys run against the
# sanitized application below: the same paths, and a freed widget read
# fails them there. Here, against the optimized application, run only the
# harness's own check and the journeys that open a code editor (label
# editor-journeys), which must find its page ready within the editor's own
# wait, as a user on a fast build does (tests/journeys/CMakeLists.txt).
(cd "$tests" && ctest --output-on-failure --parallel "$jobs" --timeout 300 --repeat until-pass:2 \
  --no-tests="$no_tests" -LE '^journeys$' "$@") \
  >"$logs/optimized.log" 2>&1 &
optimized=$!

# ctest runs a suite in a process of its own; a test that leaves
# process-wide state behind (a singleton, a setting, a file in the test
# home, Qt's keyboard modifiers) breaks only a test of another suite of its
# program. The programs that hold such state run once more whole, in an
# order of their own (the seed is in the log), each with a TMPDIR of its
# own that must stay empty. Not with extra arguments: they choose tests.
# core: the runtime and the CA manager; session search: Qt's keyboard
# modifiers; helper: children run as another user, with TMPDIR; app, shell,
# settings, composer, flow list: the runtime, the listeners and the program's
# one CA; rules window: its one window and prompter; sessions, status
# center, certificates, platform: shared managers, the log sink, the
# environment. These cost about 2.5 CPU minutes more than the first three.
# The engine's tests stay out: they pass whole and shuffled too, but cost
# as much again as their ctest run (over 4 CPU minutes).
shuffled_programs=(core/core_tests session_search/session_search_tests helper/helper_tests app/app_tests
  shell/shell_tests settings/settings_tests composer/composer_tests flow_list/flow_list_tests
  rules_window/rules_window_tests sessions/sessions_tests status_center/status_center_tests
  settings_certificates/settings_certificates_tests platform/platform_tests)
seed=$((RANDOM % 10000))
(
  if [ "$#" -gt 0 ]; then
    echo "not run: extra arguments given"
    exit 0
  fi
  failed=0
  for program in "${shuffled_programs[@]}"; do
    temporary="$logs/tmp-$(basename "$program")"
    # A test's child run as another user makes its files below it.
    mkdir -m 755 "$temporary" && chmod 711 "$logs"
    echo "== $program --gtest_shuffle --gtest_random_seed=$seed"
    # A test left waiting for what never comes (a question nobody answers)
    # ends the program after 30 minutes rather than the whole CI run.
    (cd "$tests/tests/$(dirname "$program")" &&
      TMPDIR="$temporary" QT_QPA_PLATFORM=offscreen timeout --kill-after=30 1800 "$tests/tests/$program" \
        --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) || {
      # 77: every test passed, some skipped by design (said above).
      program_status=$?
      if [ "$program_status" -eq 124 ] || [ "$program_status" -eq 137 ]; then
        echo "$program ended with status $program_status: still running after 30 minutes; run it with the seed above, without --gtest_brief, to see the test it stopped in"
        failed=1
      elif [ "$program_status" -ne 77 ]; then
        echo "$program ended with status $program_status"
        failed=1
      fi
    }
    if [ -n "$(ls -A "$temporary")" ]; then
      echo "$program left in TMPDIR: $(ls -A "$temporary" | tr '\n' ' ')"
      failed=1
    fi
  done
  exit "$failed"
) >"$logs/shuffled.log" 2>&1 &
shuffled=$!

sanitized="$root/build-sanitize"
if [ ! -f "$sanitized/build.ninja" ]; then
  "${clang[@]}" cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDUN_WERROR=ON -DVARDUN_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVARDUN_UNITY_BATCH_SIZE="$batch"
fi
# The application for the journeys, and the window programs that open and
# close session windows and their tabs.
cmake --build "$sanitized" --parallel "$jobs" --target engine_tests sessions_tests vardun vardun-helper \
  session_window_tests app_tests

# The sanitized tests run while the ThreadSanitizer build compiles, for the
# same reason, and with the same second try: a sanitizer's report fails a
# test again nearly always, and the first report stays in the log.
# LeakSanitizer is on with AddressSanitizer by default; said again last, so
# that a machine's own ASAN_OPTIONS cannot turn it off.
(cd "$sanitized" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" ctest --output-on-failure --parallel "$jobs" --timeout 600 --repeat until-pass:2 \
  --no-tests="$no_tests" -E '_NOT_BUILT|include_check' "$@") \
  >"$logs/sanitized.log" 2>&1 &
sanitized_run=$!

threads="$root/build-tsan"
if [ ! -f "$threads/build.ninja" ]; then
  "${clang[@]}" cmake -S "$root" -B "$threads" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDUN_WERROR=ON -DVARDUN_TSAN=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVARDUN_UNITY_BATCH_SIZE="$batch"
fi
cmake --build "$threads" --parallel "$jobs" --target engine_tests
# Beside the sanitized tests' end: both wait on sockets and timers more than
# they compute, and alone each left the cores half idle.
(cd "$threads" && ctest --output-on-failure --parallel "$jobs" --timeout 600 --repeat until-pass:2 \
  --no-tests="$no_tests" -E '_NOT_BUILT|include_check' "$@") >"$logs/threads.log" 2>&1 &
threads_run=$!

status=0
failed_stages=()
# A sanitizer's report in a passed try's output (a child process's, say) is
# only in the build's Testing/Temporary/LastTest.log: ctest prints only a
# failed try's output, and keeps every try's there, whole (its output size
# options bound only a dashboard's Test.xml). These name the entry too;
# the journeys' harness looks for the first in Vardun's output.
sanitizer_report="$(<"$root/tests/sanitizer-report.regex")"
thread_report='^WARNING: ThreadSanitizer'
wait "$optimized" || { status=1; failed_stages+=("optimized tests"); }
echo "== optimized tests"
cat "$logs/optimized.log"

wait "$shuffled" || { status=1; failed_stages+=("whole and shuffled (seed $seed)"); }
echo "== optimized tests whole and shuffled (seed $seed)"
cat "$logs/shuffled.log"

wait "$sanitized_run" || { status=1; failed_stages+=("AddressSanitizer"); }
echo "== tests and journeys under AddressSanitizer and UndefinedBehaviorSanitizer"
cat "$logs/sanitized.log"
# A sanitizer's report fails the stage even when the test's second try
# passed: a use after free that strikes only sometimes is still one.
if grep -qE "$sanitizer_report" "$logs/sanitized.log" "$sanitized/Testing/Temporary/LastTest.log" 2>/dev/null; then
  status=1
  failed_stages+=("a sanitizer's report")
fi

wait "$threads_run" || { status=1; failed_stages+=("ThreadSanitizer"); }
echo "== engine tests under ThreadSanitizer"
cat "$logs/threads.log"
# As for AddressSanitizer: a data race reported once fails the run, even
# when the test's second try saw none.
if grep -qE "$thread_report" "$logs/threads.log" "$threads/Testing/Temporary/LastTest.log" 2>/dev/null; then
  status=1
  failed_stages+=("a ThreadSanitizer report")
fi
# A try that ended by a signal (an abort, a segmentation fault; a journey
# ends by the signal Vardun ended by) fails the run as a report does, even
# when the entry's second try passed: that try is there for a test that
# waited for the wrong thing on a loaded machine, not for a program that
# crashed. Only ctest's own output tells how a try ended.
signalled=()
for log in optimized sanitized threads; do
  while read -r entry; do
    signalled+=("$log: a try ended by a signal: $entry")
  done < <("$root/scripts/ctest-tries.sh" signals "$logs/$log.log")
done
if [ "${#signalled[@]}" -gt 0 ]; then
  status=1
  failed_stages+=("a try ended by a signal")
fi
if [ "$no_tests" = ignore ]; then
  matched=0
  for log in optimized sanitized threads; do
    ! grep -qE '^ *[0-9]+/[0-9]+ Test +#' "$logs/$log.log" || matched=1
  done
  if [ "$matched" -eq 0 ]; then
    status=1
    failed_stages+=("no stage has a test that matches $*")
  fi
fi

# The logs are long and a reader of CI may see only their end: what failed,
# and what passed only on its second try, comes last.
echo "== summary"
for log in optimized shuffled sanitized threads; do
  grep -E '\*\*\*(Failed|Timeout|Exception)|Subprocess aborted|^No tests were found|^\[  FAILED  \]|left in TMPDIR|ended with status|^== .*--gtest_shuffle|^SUMMARY: [A-Za-z]+Sanitizer|^WARNING: ThreadSanitizer|runtime error: ' \
    "$logs/$log.log" | grep -B1 -vE '^== ' | grep -vE '^--$' | sed "s/^/$log: /" || true
done
"$root/scripts/ctest-tries.sh" reports "$sanitized/Testing/Temporary/LastTest.log" "$sanitizer_report" |
  sed 's/^/sanitized: /'
"$root/scripts/ctest-tries.sh" reports "$threads/Testing/Temporary/LastTest.log" "$thread_report" |
  sed 's/^/threads: /'
[ "${#signalled[@]}" -eq 0 ] || printf '%s\n' "${signalled[@]}"
# An entry that failed its first try and passed its second passes the run,
# but is named and counted (docs/ci.md's figures give the count of each
# run): a flake is to be mended, not carried.
second_tries=0
for log in optimized:build-test sanitized:build-sanitize threads:build-tsan; do
  while read -r entry; do
    echo "${log%%:*}: passed on its second try: $entry"
    second_tries=$((second_tries + 1))
  done < <("$root/scripts/ctest-tries.sh" second-tries "$root/${log#*:}/Testing/Temporary/LastTest.log")
done
echo "entries that passed on their second try: $second_tries"
# Every skip with its reason: ctest shows a skipping entry as skipped, and
# keeps what the test printed in its log.
for log in optimized:build-test sanitized:build-sanitize threads:build-tsan; do
  grep -h '^skipped ' "$root/${log#*:}/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u | sed "s/^/${log%%:*}: /" || true
done
grep -h '^skipped ' "$logs/shuffled.log" | sort -u | sed "s/^/shuffled: /" || true
if [ "$status" -eq 0 ]; then
  echo "every stage passed"
else
  printf 'failed: %s\n' "${failed_stages[@]}"
fi
exit "$status"
