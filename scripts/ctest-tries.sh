#!/usr/bin/env bash
# What ctest's record of every try of a run (Testing/Temporary/LastTest.log,
# which keeps each try's output whole) tells of a run with a second try:
#
#   ctest-tries.sh second-tries LOG      the entries that failed a try and
#                                        passed a later one, one a line
#   ctest-tries.sh reports LOG PATTERN   each line matching PATTERN (an awk
#                                        regular expression) in the output of
#                                        a try that passed: "ENTRY passed with: LINE"
#
# A try ends in "Test Passed." or "Test Failed.", or, for an entry with a
# pass expression (journeys.editor-late-is-told), in "Test Pass Reason:" or
# "Test Fail Reason:". A log that is not there tells nothing.
set -euo pipefail
mode="$1"
log="$2"
[ -f "$log" ] || exit 0
case "$mode" in
  second-tries)
    awk '/^[0-9]+\/[0-9]+ Test: / { entry = $3 }
         /^Test (Failed\.|Fail Reason:)$/ { failed[entry] = 1 }
         /^Test (Passed\.|Pass Reason:)$/ && (entry in failed) { print entry }' "$log" | sort -u
    ;;
  reports)
    awk -v pattern="$3" '
      /^[0-9]+\/[0-9]+ Test: / { entry = $3; n = 0 }
      $0 ~ pattern { found[++n] = $0 }
      /^Test (Passed\.|Pass Reason:)$/ { for (i = 1; i <= n; i++) print entry " passed with: " found[i]; n = 0 }' \
      "$log"
    ;;
  *)
    echo "usage: $0 second-tries LOG | reports LOG PATTERN" >&2
    exit 2
    ;;
esac
