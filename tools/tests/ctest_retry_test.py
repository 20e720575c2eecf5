#!/usr/bin/env python3
"""tools/ctest-retry on a small CTest project of its own: a test that fails
only once is forgiven by its rerun, one that fails twice is not, and a
sanitizer's report in a failed test fails the run before any rerun."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "ctest-retry")

# Each test fails on its first run only (it leaves a flag behind), or always.
PROJECT = """cmake_minimum_required(VERSION 3.20)
project(retry NONE)
enable_testing()
add_test(NAME Passes COMMAND sh -c "echo 'says runtime error: yet passes'")
add_test(NAME FailsOnce COMMAND sh -c "[ -e once ] || {{ touch once; exit 1; }}")
add_test(NAME FailsAlways COMMAND sh -c "exit 1")
add_test(NAME ReportsOnce COMMAND sh -c "[ -e report ] || {{ touch report; echo '{report}'; exit 1; }}")
"""

REPORTS = ["==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1",
           "WARNING: ThreadSanitizer: data race (pid=7)",
           "a.cpp:3:9: runtime error: signed integer overflow",
           "==7==ERROR: LeakSanitizer: detected memory leaks"]


class CtestRetryTest(unittest.TestCase):
    def project(self, report):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT.format(report=report))
        subprocess.run(["cmake", "-S", folder, "-B", os.path.join(folder, "b")], check=True,
                       capture_output=True)
        return os.path.join(folder, "b")

    def retry(self, build, *args):
        done = subprocess.run([sys.executable, TOOL, build] + list(args), capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def test_a_rerun_forgives_a_test_that_failed_once_only(self):
        build = self.project("")
        rc, out = self.retry(build, "-E", "FailsAlways|ReportsOnce")
        self.assertEqual(rc, 0, out)
        self.assertIn("running the failed tests again", out)

    def test_a_test_that_fails_again_fails_the_run(self):
        build = self.project("")
        rc, out = self.retry(build, "-E", "ReportsOnce")
        self.assertNotEqual(rc, 0, out)
        self.assertIn("running the failed tests again", out)

    def test_a_sanitizers_report_in_a_failed_test_fails_the_run_without_a_rerun(self):
        for report in REPORTS:
            with self.subTest(report=report):
                build = self.project(report)
                rc, out = self.retry(build, "-E", "FailsAlways")
                self.assertEqual(rc, 1, out)
                self.assertIn("a sanitizer reported a fault in: ReportsOnce", out)
                self.assertNotIn("Passes", out.split("reported a fault in:")[1])
                self.assertNotIn("running the failed tests again", out)


if __name__ == "__main__":
    unittest.main()
