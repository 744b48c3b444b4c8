#!/usr/bin/env python3
"""scripts/ctest-tries.sh on the record of a real ctest run with a second
try, run as scripts/test.sh runs its stages: entries that pass or fail
plainly, entries with a pass expression, whose tries ctest records in
other words, and entries a try of which ended by a signal, which only
ctest's own output tells."""

import os
import subprocess
import tempfile
import textwrap
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[1] / "ctest-tries.sh"
REPORT_PATTERN = (Path(__file__).resolve().parents[2] / "tests" / "sanitizer-report.regex").read_text().rstrip("\n")
ASAN = "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010"

# name: (first try's output and status, second try's, the entry's pass
# expression or None). A status that is a word is the signal the try ends
# by; "sleep" outlasts the entry's time limit.
ENTRIES = {
    "plain-steady": (("fine", 0), None, None),
    "plain-second": (("nope", 1), ("fine", 0), None),
    "plain-never": ((ASAN, 1), (ASAN, 1), None),
    "plain-report-passed": ((ASAN, 0), None, None),
    "expression-steady": (("ready", 0), None, "ready"),
    "expression-second": (("late", 0), ("ready", 0), "ready"),
    "expression-report-second": (("late", 0), (ASAN + "\nready", 0), "ready"),
    # An abort that strikes only once is still one.
    "abort-second": (("about to abort", "ABRT"), ("fine", 0), None),
    "segv-never": (("", "SEGV"), ("", "SEGV"), None),
    "killed-second": (("", "KILL"), ("fine", 0), None),
    # The pass expression found, and the try aborted after it.
    "expression-abort-second": (("ready", "ABRT"), ("ready", 0), "ready"),
    # Neither a signal of the program's: a skip, a status a shell gives
    # for a child's abort, and ctest's own kill at the time limit.
    "skip-steady": (("skipped", 77), None, None),
    "status-134-second": (("nope", 134), ("fine", 0), None),
    "timeout-second": (("", "sleep"), ("fine", 0), None),
}
SKIPPING = {"skip-steady"}
TIMED = {"timeout-second"}


def shell_for(name, first, second):
    """A command that gives the first try's output and status, then the second's."""
    def gives(output, status):
        lines = "; ".join(f"echo '{line}'" for line in output.split("\n"))
        if status == "sleep":
            return f"{lines}; sleep 30"
        if isinstance(status, str):
            return f"{lines}; kill -{status} $$"
        return f"{lines}; exit {status}"
    if second is None:
        return gives(*first)
    return f"if [ -e {name}.tried ]; then {gives(*second)}; else touch {name}.tried; {gives(*first)}; fi"


class CtestTriesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="ctest-tries-")
        source = Path(cls.scratch.name) / "source"
        build = Path(cls.scratch.name) / "build"
        source.mkdir()
        lines = ["cmake_minimum_required(VERSION 3.16)", "project(tries NONE)", "enable_testing()"]
        for name, (first, second, expression) in ENTRIES.items():
            command = shell_for(name, first, second).replace('"', '\\"')
            lines.append(f'add_test(NAME {name} COMMAND sh -c "{command}")')
            if expression:
                lines.append(f'set_tests_properties({name} PROPERTIES PASS_REGULAR_EXPRESSION "{expression}")')
            if name in SKIPPING:
                lines.append(f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77)")
            if name in TIMED:
                lines.append(f"set_tests_properties({name} PROPERTIES TIMEOUT 1)")
        (source / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True)
        # Fails: plain-never fails both its tries. The options of
        # scripts/test.sh's stages, whose output its summary reads.
        cls.output = Path(cls.scratch.name) / "ctest.log"
        with open(cls.output, "w") as output:
            subprocess.run(["ctest", "--output-on-failure", "--parallel", "4", "--repeat", "until-pass:2"], cwd=build,
                           stdout=output, stderr=subprocess.STDOUT)
        cls.log = build / "Testing" / "Temporary" / "LastTest.log"

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def tries(self, *arguments):
        run = subprocess.run([SCRIPT, *arguments], capture_output=True, text=True, check=True)
        return run.stdout.splitlines()

    def test_second_tries_are_named_however_ctest_words_a_try(self):
        self.assertEqual(self.tries("second-tries", self.log),
                         ["abort-second", "expression-abort-second", "expression-report-second", "expression-second",
                          "killed-second", "plain-second", "status-134-second", "timeout-second"])

    def test_reports_in_passed_tries_are_named_however_ctest_words_a_try(self):
        self.assertEqual(self.tries("reports", self.log, REPORT_PATTERN),
                         [f"plain-report-passed passed with: {ASAN}",
                          f"expression-report-second passed with: {ASAN}"])

    def test_tries_ended_by_a_signal_are_named_whatever_a_later_try_did(self):
        self.assertEqual(self.tries("signals", self.output),
                         ["abort-second (Subprocess aborted)", "expression-abort-second (Subprocess aborted)",
                          "killed-second (Subprocess killed)", "segv-never (SegFault)"])

    def test_a_run_with_no_record_tells_nothing(self):
        missing = os.path.join(self.scratch.name, "none", "LastTest.log")
        self.assertEqual(self.tries("second-tries", missing), [])
        self.assertEqual(self.tries("reports", missing, REPORT_PATTERN), [])
        self.assertEqual(self.tries("signals", missing), [])


if __name__ == "__main__":
    unittest.main()
