#!/usr/bin/env bash
# What ctest's record of every try of a run (Testing/Temporary/LastTest.log,
# which keeps each try's output whole) tells of a run with a second try:
#
#   ctest-tries.sh second-tries LOG      the entries that failed a try and
#                                        passed a later one, one a line
#   ctest-tries.sh reports LOG PATTERN   each line matching PATTERN (an awk
#                                        regular expression) in the output of
#                                        a try that passed: "ENTRY passed with: LINE"
#   ctest-tries.sh signals OUTPUT        the entries a try of which ended by a
#                                        signal, one a line with ctest's words
#                                        for it: "ENTRY (SegFault)"
#
# A try ends in "Test Passed." or "Test Failed.", or, for an entry with a
# pass expression, in "Test Pass Reason:" or "Test Fail Reason:". How it
# ended is not in LOG (a try that aborted is "Test Failed." there, as one
# that returned 1): signals reads ctest's own OUTPUT, where every try has
# its line, "3/9 Test #3: NAME ....***Exception: SegFault" (a second try's
# without "3/9"), "Subprocess aborted***Exception:" for an abort. A
# timeout ("***Timeout") is ctest's own kill, not the program's crash. A
# log that is not there tells nothing.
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
  signals)
    awk 'match($0, /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: [^ ]+ \.+/) && /\*\*\*Exception/ {
           entry = $0; sub(/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: /, "", entry); sub(/ .*/, "", entry)
           how = substr($0, RLENGTH + 1); sub(/ +[0-9.]+ sec *$/, "", how); sub(/\*\*\*Exception: */, "", how)
           print entry " (" how ")"
         }' "$log" | sort -u
    ;;
  *)
    echo "usage: $0 second-tries LOG | reports LOG PATTERN | signals OUTPUT" >&2
    exit 2
    ;;
esac
