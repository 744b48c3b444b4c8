#!/usr/bin/env python3
"""The harness's own check of how a journey ends: a program standing in for
Vardun (and for its helper), started as the harness starts Vardun, under
the journey's own X server and bus, ends or prints as a faulty Vardun
would; the journey must fail where it did, and pass where it did not, and
the journey's process end by the signal of a Vardun that crashed. And
of how it reads Vardun's windows: accessibles standing in for Vardun's,
one of whose calls is not answered in time, must not read as an empty
list or no window.

    harness_test.py            every case, each in a process of its own
    harness_test.py CASE       one case (the accessibility bus is set up
                               once per process)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import types

from gi.repository import GLib

import harness
from harness import PATIENCE, Journey, JourneyFailure, wait_for
from journeys import listed_paths, session_windows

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
  # An abort at the end of the program, once its loop has ended.
  abort-on-term) trap 'kill -ABRT $$' TERM ;;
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


AWAITED = "at 'meet the awaited fault': the awaited fault"


def fail_as_awaited(j):
    """A journey that is to fail so (--expect-failure), failing so."""
    j.expected_failure = AWAITED
    with j.step("meet the awaited fault"):
        raise JourneyFailure("the awaited fault")


def await_a_failure(j):
    j.expected_failure = AWAITED


def fail_otherwise_than_awaited(j):
    j.expected_failure = AWAITED
    with j.step("meet the awaited fault"):
        raise JourneyFailure("another fault")


def ended_under_a_wait(j):
    trigger(j)
    wait_for("the window to close", lambda: not j.vardun_is_running())


NO_REPLY = ("GDBus.Error:org.freedesktop.DBus.Error.NoReply: Did not receive a reply. Possible causes include: "
            "the remote application did not send a reply, the message bus security policy blocked the reply, "
            "the reply timeout expired, or the network connection was broken.")
GONE = "GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: Unknown object '/org/a11y/atspi/accessible/12'"


class Accessible:
    """An accessible as the bindings hand one over: its role, name and
    children. late: {call: the n-th such call, which is not answered in
    time}, as Vardun too busy to answer leaves it; gone: every call fails as
    on an accessible that went."""

    def __init__(self, role, name="", children=(), late=None, gone=False):
        self.role, self.name, self.children = role, name, list(children)
        self.late = dict(late or {})
        self.calls = {}
        self.gone = gone

    def _call(self, what):
        if self.gone:
            raise GLib.Error(GONE)
        self.calls[what] = self.calls.get(what, 0) + 1
        if self.late.get(what) == self.calls[what]:
            raise GLib.Error(NO_REPLY)

    def get_role_name(self):
        self._call("get_role_name")
        return self.role

    def get_name(self):
        self._call("get_name")
        return self.name

    def get_state_set(self):
        self._call("get_state_set")
        return types.SimpleNamespace(contains=lambda state: True)

    def get_child_count(self):
        self._call("get_child_count")
        return len(self.children)

    def get_child_at_index(self, index):
        self._call("get_child_at_index")
        return self.children[index]

    def clear_cache(self):
        pass


def flow_list(*paths, late=None):
    return Accessible("table", children=[Accessible("table column header", "Path")]
                      + [Accessible("table cell", path) for path in paths], late=late)


def lists_told_apart(j):
    """listed_paths tells a window with no list, or one gone, from an empty list."""
    for what, window, expected in [
        ("a window with no list", Accessible("frame", "Session 1", [Accessible("filler")]), None),
        ("a window gone", Accessible("frame", "Session 1", [flow_list()], gone=True), None),
        ("an empty list", Accessible("frame", "Session 1", [flow_list()]), []),
        ("a list of one", Accessible("frame", "Session 1", [flow_list("/api/users?step=one")]),
         ["/api/users?step=one"]),
    ]:
        if listed_paths(j, window) != expected:
            raise JourneyFailure(f"{what} reads as {listed_paths(j, window)!r}, not {expected!r}")


def list_read_late(j):
    # The list found and its header read; its rows not counted in time.
    window = Accessible("frame", "Session 1",
                        [flow_list("/api/users?step=one", late={"get_child_count": 3})])
    wait_for("no request listed", lambda: listed_paths(j, window) == [], timeout=3)


def list_of_an_ended_vardun(j):
    # Its window's accessibles went with it, as a crash leaves them.
    window = Accessible("frame", "Session 1", [flow_list()], gone=True)
    trigger(j)
    j.app.wait(timeout=PATIENCE)
    wait_for("no request listed", lambda: listed_paths(j, window) == [], timeout=3)


def windows_read_late(j):
    vardun = Accessible("application", "Vardun", [Accessible("frame", "Session 1")], late={"get_child_count": 1})
    desktop = Accessible("desktop frame", "main", [vardun])
    j.atspi = types.SimpleNamespace(get_desktop=lambda index: desktop, StateType=j.atspi.StateType)
    wait_for("no session window", lambda: not session_windows(j), timeout=3)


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
    "no-list-apart-from-an-empty-one": ("clean", lists_told_apart, None),
    "list-read-late": ("clean", list_read_late, "waited 3 s for no request listed"),
    "windows-read-late": ("clean", windows_read_late, "waited 3 s for no session window"),
    "list-of-an-ended-vardun": ("exit-late", list_of_an_ended_vardun,
                                "Vardun ended (status 0) while its list was read"),
    "failed-as-awaited": ("clean", fail_as_awaited, None),
    "crash-after-the-awaited-failure": ("abort-on-term", fail_as_awaited, "Vardun ended with signal 6 on SIGTERM"),
    "awaited-failure-not-met": ("clean", await_a_failure, "passed, not failing with"),
    "failed-otherwise-than-awaited": ("clean", fail_otherwise_than_awaited, "another fault"),
}
# The signal the journey's process ends by, as Vardun crashed; every other
# case ends with status 0 (a signal the journey sent, SIGKILL or SIGTERM,
# is no crash).
SIGNALLED = {"abort-after-last-wait": 6, "crash-under-a-met-wait": 6, "crash-before-a-kill": 11,
             "crash-after-the-awaited-failure": 6}


def run_case(name):
    """Runs the case's journey; its failure's text, or None for a pass, and the journey."""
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
        j = Journey(f"harness-{name}", stand_in, scratch, helper=helper)
        try:
            with j:
                j.env.update(STAND_IN=behaviour, TRIGGER=os.path.join(scratch, "trigger"), HELPER=helper)
                j.launch_vardun()
                steps(j)
        except JourneyFailure as failure:
            return str(failure), j
        return None, j
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) == 2:
        failure, journey = run_case(sys.argv[1])
        print(f"outcome: {failure}" if failure else "outcome: passed")
        journey.end_as_vardun_ended()  # as journeys.py ends
        return 0
    wrong = []
    for name, (_, _, expected) in CASES.items():
        run = subprocess.run([sys.executable, os.path.abspath(__file__), name], capture_output=True, text=True,
                             timeout=4 * PATIENCE)
        outcome = next((line for line in run.stdout.splitlines() if line.startswith("outcome: ")), None)
        good = outcome == "outcome: passed" if expected is None else outcome is not None and expected in outcome
        wanted = "" if good else f" (expected {expected or 'a pass'})"
        ended = f"signal {-run.returncode}" if run.returncode < 0 else f"status {run.returncode}"
        ending = f"signal {SIGNALLED[name]}" if name in SIGNALLED else "status 0"
        if ended != ending:
            good = False
            wanted += f" (ended by {ended}, not {ending})"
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
