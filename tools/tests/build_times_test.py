#!/usr/bin/env python3
"""tools/build-times' readings of a CI log (--ci) and of the test programs'
cost records (--costs): stages, CPU and the README's limits, on small logs
written here."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build-times")


def run(*args):
    done = subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True)
    return done.returncode, done.stdout


class BuildTimesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def row(self, out, stage):
        line = next(line for line in out.splitlines() if line.startswith(stage + " "))
        return line[len(stage):].split()

    def test_ci_stages_take_their_wall_and_cpu_seconds_from_the_next_stage_line(self):
        new = self.write("new.log", "noise\nci: +0s cpu 0s asan: build\n[1/2] x\nci: +100s cpu 190s tsan: build\n"
                                    "ci: +130s cpu 200s done\n")
        old = self.write("old.log", "ci: +0s asan: build\nci: +400s tsan: build\nci: +450s done\n")
        cut = self.write("cut.log", "ci: +0s cpu 0s asan: build\nci: +50s cpu 99s tsan: build\n")
        rc, out = run("--ci", new, old, cut)
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.row(out, "asan: build"), ["100", "190", "1.90", "400", "50", "99", "1.98"])
        self.assertEqual(self.row(out, "tsan: build"), ["30", "10", "0.33", "50"])
        self.assertEqual(self.row(out, "total"), ["130", "200", "1.54", "450", "50", "99", "1.98"])
        self.assertIn("cut.log (unfinished)", out)
        self.assertNotIn("new.log (unfinished)", out)

    def test_work_beside_the_stages_is_its_own_row_and_leaves_the_stage_it_ended_in(self):
        log = self.write("beside.log", "ci: +0s cpu 0s tsan: tests\nci: +100s cpu 150s release: the rest\n"
                                       "ci: beside release-build: 120s cpu 90s\nci: +130s cpu 260s done\n")
        rc, out = run("--ci", log)
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.row(out, "tsan: tests"), ["100", "150", "1.50"])
        self.assertEqual(self.row(out, "release: the rest"), ["30", "20", "0.67"])
        self.assertEqual(self.row(out, "  beside: release-build"), ["120", "90", "0.75"])
        # The beside work's wall overlaps the stages; its CPU counts once.
        self.assertEqual(self.row(out, "total"), ["130", "260", "2.00"])

    def test_costs_sum_a_programs_processes_and_a_rerun_counts_once(self):
        costs = os.path.join(self.folder.name, "costs")
        os.mkdir(costs)
        # A.Two ran again alone after failing beside the others, twice: its
        # costliest run counts, neither the first nor the last.
        self.write("costs/a_tests.11.costs", "A.One\t2.0\t20.0\nA.Two\t1.0\t15.0\n")
        self.write("costs/a_tests.12.costs", "A.Three\t9.0\t20.0\nA.Two\t1.5\t16.0\n")
        self.write("costs/a_tests.13.costs", "A.Two\t1.5\t14.5\nbroken line\n")
        self.write("costs/b.tests.14.costs", "B.One\t1.0\t1.0\n")
        rc, out = run("--costs", costs)
        self.assertEqual(rc, 0, out)
        self.assertIn("2 test programs, 4 cases, 57 CPU s", out)
        self.assertIn("56.0     12.5  a_tests", out)
        self.assertIn("1.0      1.0  b.tests", out)
        self.assertNotIn("OVER", out)

    def test_check_fails_on_a_case_or_a_program_well_past_the_limits(self):
        # (what, record, lines that fail the check, lines named within the
        # load margin of 1.5)
        five = "".join(f"T.{n}\t1\t30\n" for n in ("One", "Two", "Three", "Four", "Five"))
        cases = [
            ("a case over 30", "A.Slow\t40.0\t31.0\n", [], ["test case a_tests: A.Slow"]),
            ("a case over 45", "A.Slow\t40.0\t46.0\n", ["test case a_tests: A.Slow"], []),
            ("a program over 60", "A.One\t1\t25\nA.Two\t1\t25\nA.Three\t1\t11\n", [], ["test program a_tests"]),
            ("a program over 90", "A.One\t1\t25\nA.Two\t1\t25\nA.Three\t1\t25\nA.Four\t1\t16\n",
             ["test program a_tests"], []),
            ("both at the limits", "A.One\t1\t30\nA.Two\t1\t30\n", [], []),
            # A program held to an allowance of its own.
            ("terrain_tests within its allowance", "T.One\t1\t30\nT.Two\t1\t30\nT.Three\t1\t30\n", [], []),
            ("terrain_tests past its allowance", five[:-len("T.Five\t1\t30\n")] + "T.Five\t1\t11\n", [],
             ["test program terrain_tests"]),
            ("terrain_tests well past its allowance", five + "T.Six\t1\t1.5\n", ["test program terrain_tests"], []),
        ]
        for what, record, fails, named in cases:
            with self.subTest(what):
                costs = tempfile.mkdtemp(dir=self.folder.name)
                program = "terrain_tests" if what.startswith("terrain") else "a_tests"
                with open(os.path.join(costs, program + ".1.costs"), "w") as f:
                    f.write(record)
                rc, out = run("--costs", costs, "--check")
                self.assertEqual(rc, 1 if fails else 0, out)
                for prefix, expected in (("OVER: ", fails), ("over, within the load margin: ", named)):
                    found = [line for line in out.splitlines() if line.startswith(prefix)]
                    self.assertEqual(len(found), len(expected), out)
                    for line, name in zip(found, expected):
                        self.assertIn(name, line)
                # Without --check the same run only reports.
                self.assertEqual(run("--costs", costs)[0], 0)

    def test_the_load_probe_widens_the_margin_by_what_the_load_stretched(self):
        # A program of 150 CPU s: past 1.5 times its limit of 60, within it
        # where the probe took twice its idle cost under the load.
        costs = tempfile.mkdtemp(dir=self.folder.name)
        with open(os.path.join(costs, "a_tests.1.costs"), "w") as f:
            f.write("A.One\t1\t25\nA.Two\t1\t25\nA.Three\t1\t25\nA.Four\t1\t25\nA.Five\t1\t25\nA.Six\t1\t25\n")
        # (what, idle runs, loaded runs, check's status, stretch printed)
        cases = [
            ("the median over the quickest idle run", "1.2\n1.0\n1.1\n", "9.0\n2.0\n1.9\n2.1\n1.5\n", 0, "2.00"),
            ("an even count takes the middle pair", "1.0\n", "1.0\n1.8\n2.2\n9.0\n", 0, "2.00"),
            ("a stretch too small to explain it", "1.0\n", "1.5\n", 1, "1.50"),
            ("a probe cheaper under load stretches nothing", "2.0\n", "1.0\n", 1, "1.00"),
            ("no loaded run", "1.0\n", "", 1, None),
            ("no idle run, broken lines", "x\n-1\n0\n", "2.0\n", 1, None),
        ]
        for what, idle, loaded, status, stretch in cases:
            with self.subTest(what):
                probe = tempfile.mkdtemp(dir=self.folder.name)
                for name, text in (("idle", idle), ("loaded", loaded)):
                    with open(os.path.join(probe, name), "w") as f:
                        f.write(text)
                rc, out = run("--costs", costs, "--check", "--load-probe", probe)
                self.assertEqual(rc, status, out)
                self.assertIn("test program a_tests: 150.0 CPU s", out)
                if stretch:
                    self.assertIn(f"stretched {stretch} times", out)
                else:
                    self.assertIn("no stretch", out)
        # A folder that does not exist stretches nothing.
        rc, out = run("--costs", costs, "--check", "--load-probe", os.path.join(self.folder.name, "none"))
        self.assertEqual(rc, 1, out)

    def test_check_fails_without_records(self):
        empty = tempfile.mkdtemp(dir=self.folder.name)
        self.assertEqual(run("--costs", empty, "--check")[0], 1)
        self.assertEqual(run("--costs", empty)[0], 0)


if __name__ == "__main__":
    unittest.main()
