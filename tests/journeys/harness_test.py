#!/usr/bin/env python3
"""The harness's own check of how a journey ends: a program standing in for
Vardun (and for its helper), started as the harness starts Vardun, under
the journey's own X server and bus, ends or prints as a faulty Vardun
would; the journey must fail where it did, and pass where it did not.

    harness_test.py            every case, each in a process of its own
    harness_test.py CASE       one case (the accessibility bus is set up
                               once per process)
"""

import os
import shutil
import subprocess
import sys
import tempfile

import harness
from harness import PATIENCE, Journey, JourneyFailure, wait_for

# Vardun as far as the harness sees it: its proxy's line, then what the
# case asks for. A report is printed as AddressSanitizer and
# UndefinedBehaviorSanitizer print theirs.
STAND_IN = r"""#!/bin/sh
asan_report() { echo "==$$==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010" >&2; }
ubsan_report() { echo "app/Main.cpp:12:5: runtime error: member call on null pointer of type 'QWidget'" >&2; }
wait_for_trigger() { while [ ! -e "$TRIGGER" ]; do sleep 0.05; done; }
trap 'exit 0' TERM
case "$STAND_IN" in
  report-early) ubsan_report ;;
  # The report pattern's words without its last space: no report, as for
  # scripts/test.sh.
  near-report) echo "js: Uncaught runtime error:" >&2 ;;
  fail-on-term) trap 'exit 1' TERM ;;
esac
echo "Listening on 127.0.0.1:9"
case "$STAND_IN" in
  abort-late) wait_for_trigger; asan_report; kill -ABRT $$ ;;
  segv-late) wait_for_trigger; kill -SEGV $$ ;;
  exit-late) wait_for_trigger; exit 0 ;;
  fail-late) wait_for_trigger; exit 3 ;;
  helper-report)
    # Detached as Vardun starts its helper: it outlives Vardun, reports at
    # its own end, once Vardun is gone.
    "$HELPER" -c 'while kill -0 "$0" 2>/dev/null; do sleep 0.05; done; sleep 0.5
                  echo "==$$==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000" >&2' $$ &
    ;;
  helper-stays) "$HELPER" -c 'while :; do sleep 0.05; done' & ;;
esac
while :; do sleep 0.05; done
"""


def trigger(j):
    open(j.env["TRIGGER"], "w").close()


def abort_after_the_last_wait(j):
    trigger(j)
    j.app.wait(timeout=PATIENCE)


def a_wait_met_as_it_crashed(j):
    abort_after_the_last_wait(j)
    wait_for("the window to close", lambda: True)


def end_unasked(j):
    trigger(j)
    j.app.wait(timeout=PATIENCE)


def quit_as_asked(j):
    trigger(j)
    j.wait_for_vardun_to_end()


def helper_running(j):
    wait_for("the helper to run", j.helper_pids)


def helper_left_running(j):
    helper_running(j)
    # Read as the journey's end reads it: a short wait for the helper to go.
    harness.PATIENCE = 3


def crashed_before_the_kill(j):
    trigger(j)
    # Ended, and not yet seen so by the harness.
    os.waitid(os.P_PID, j.app.pid, os.WEXITED | os.WNOWAIT)
    j.kill_vardun()


def ended_under_a_wait(j):
    trigger(j)
    wait_for("the window to close", lambda: not j.vardun_is_running())


# name: (what the stand-in does, the journey's steps, what the failure says
# or None for a pass)
CASES = {
    "abort-after-last-wait": ("abort-late", abort_after_the_last_wait, "Vardun ended by itself (signal 6)"),
    "crash-under-a-met-wait": ("abort-late", a_wait_met_as_it_crashed,
                               "Vardun crashed (signal 6) waiting for the window to close"),
    "end-unasked": ("exit-late", end_unasked, "Vardun ended by itself (status 0)"),
    "quit-as-asked": ("exit-late", quit_as_asked, None),
    "killed-as-asked": ("clean", lambda j: j.kill_vardun(), None),
    "report-in-a-passed-run": ("report-early", lambda j: None, "a sanitizer's report in Vardun's output: "
                               "app/Main.cpp:12:5: runtime error: member call on null pointer"),
    "helper-report-after-vardun": ("helper-report", helper_running,
                                   "a sanitizer's report in Vardun's output: =="),
    "clean-end": ("clean", lambda j: None, None),
    "words-short-of-a-report": ("near-report", lambda j: None, None),
    "status-under-a-wait": ("fail-late", ended_under_a_wait,
                            "Vardun ended with status 3 waiting for the window to close"),
    "status-on-sigterm": ("fail-on-term", lambda j: None, "Vardun ended with status 1 on SIGTERM"),
    "crash-before-a-kill": ("segv-late", crashed_before_the_kill,
                            "Vardun ended by itself (signal 11) before the journey killed it"),
    "helper-left-running": ("helper-stays", helper_left_running, "the helper still runs 3 s after Vardun ended"),
}


def run_case(name):
    """Runs the case's journey; its failure's text, or None for a pass."""
    behaviour, steps, _ = CASES[name]
    scratch = tempfile.mkdtemp(prefix="vardun-harness-test-")
    try:
        stand_in = os.path.join(scratch, "vardun")
        with open(stand_in, "w") as file:
            file.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        # A program of its own name, as the harness tells the helper's processes.
        helper = os.path.join(scratch, "vardun-helper")
        shutil.copy("/bin/sh", helper)
        try:
            with Journey(f"harness-{name}", stand_in, scratch, helper=helper) as j:
                j.env.update(STAND_IN=behaviour, TRIGGER=os.path.join(scratch, "trigger"), HELPER=helper)
                j.launch_vardun()
                steps(j)
        except JourneyFailure as failure:
            return str(failure)
        return None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) == 2:
        failure = run_case(sys.argv[1])
        print(f"outcome: {failure}" if failure else "outcome: passed")
        return 0
    wrong = []
    for name, (_, _, expected) in CASES.items():
        run = subprocess.run([sys.executable, os.path.abspath(__file__), name], capture_output=True, text=True,
                             timeout=4 * PATIENCE)
        outcome = next((line for line in run.stdout.splitlines() if line.startswith("outcome: ")), None)
        good = outcome == "outcome: passed" if expected is None else outcome is not None and expected in outcome
        wanted = "" if good else f" (expected {expected or 'a pass'})"
        print(f"{'ok' if good else 'WRONG'} {name}: {outcome or 'no outcome'}{wanted}", flush=True)
        if not good:
            wrong.append(name)
            print(run.stderr[-3000:], file=sys.stderr)
    if wrong:
        print(f"the harness told wrongly: {', '.join(wrong)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
