#!/usr/bin/env python3
"""scripts/ctest-tries.sh on the record of a real ctest run with a second
try: entries that pass or fail plainly, and entries with a pass
expression, whose tries ctest records in other words."""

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
# expression or None)
ENTRIES = {
    "plain-steady": (("fine", 0), None, None),
    "plain-second": (("nope", 1), ("fine", 0), None),
    "plain-never": ((ASAN, 1), (ASAN, 1), None),
    "plain-report-passed": ((ASAN, 0), None, None),
    "expression-steady": (("ready", 0), None, "ready"),
    "expression-second": (("late", 0), ("ready", 0), "ready"),
    "expression-report-second": (("late", 0), (ASAN + "\nready", 0), "ready"),
}


def shell_for(name, first, second):
    """A command that gives the first try's output and status, then the second's."""
    def gives(output, status):
        lines = "; ".join(f"echo '{line}'" for line in output.split("\n"))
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
        (source / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True)
        # Fails: plain-never fails both its tries.
        subprocess.run(["ctest", "--repeat", "until-pass:2"], cwd=build, capture_output=True)
        cls.log = build / "Testing" / "Temporary" / "LastTest.log"

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def tries(self, *arguments):
        run = subprocess.run([SCRIPT, *arguments], capture_output=True, text=True, check=True)
        return run.stdout.splitlines()

    def test_second_tries_are_named_however_ctest_words_a_try(self):
        self.assertEqual(self.tries("second-tries", self.log),
                         ["expression-report-second", "expression-second", "plain-second"])

    def test_reports_in_passed_tries_are_named_however_ctest_words_a_try(self):
        self.assertEqual(self.tries("reports", self.log, REPORT_PATTERN),
                         [f"plain-report-passed passed with: {ASAN}",
                          f"expression-report-second passed with: {ASAN}"])

    def test_a_run_with_no_record_tells_nothing(self):
        missing = os.path.join(self.scratch.name, "none", "LastTest.log")
        self.assertEqual(self.tries("second-tries", missing), [])
        self.assertEqual(self.tries("reports", missing, REPORT_PATTERN), [])


if __name__ == "__main__":
    unittest.main()
