#!/usr/bin/env python3
"""The road tests' judge of the client's logs (run_window_test's
unprintable_lines) on small logs: a line with a control character, a
surrogate's bytes, bytes that are no UTF-8 or an unassigned code point is
named with its number; text in any script, tabs and CR LF line ends pass."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_window_test as rw  # noqa: E402


class LogJudge(unittest.TestCase):
    def lines(self, data):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
        try:
            return [n for n, _ in rw.unprintable_lines(f.name)]
        finally:
            os.unlink(f.name)

    def test_cases(self):
        cases = [
            ("plain lines", b"one\ntwo\n", []),
            ("tabs and CR LF", b"a\tb\r\nc\r\n", []),
            ("any script", "Kärra Øst 中文 ☂\n".encode(), []),
            ("a control character", b"ok\nAnimation scale limit exceeded: \x01\x02\n", [2]),
            ("an escape sequence", b"\x1b[31mred\n", [1]),
            ("a C1 control", "x\u0085y\n".encode(), [1]),
            ("no UTF-8", b"ok\nmodel \xff\xfe\n", [2]),
            ("a surrogate's bytes", b"name \xed\xa0\x80\n", [1]),
            ("an unassigned code point", "x\U000e0fff\n".encode(), [1]),
            ("a non-character", "x\uffff\n".encode(), [1]),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.lines(data), expected)

    def test_faults_of_the_world(self):
        cases = [
            ("a bar texture missing", b"ok\nCharacter bar texture 95099 missing\n", [2]),
            ("bytes read as preferences",
             b"Pref: preferences of version 29296 are newer than this program's, ignored\n", [1]),
            ("a terrain tile not yet held",
             b"x\nerror: Terrain texture '0x00275a' failed to load. Solid texture substituted.\n", [2]),
            ("the footprints' print", b"warning: Footprints: texture 191423 missing\n", [1]),
            ("a line about something else", b"Selection marker texture 9089 missing\n", []),
            ("a model fetched on demand", b"error: Model: file '0x1ec5f7' could not be opened (2)\n", []),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                with tempfile.NamedTemporaryFile(delete=False) as f:
                    f.write(data)
                try:
                    self.assertEqual([n for n, _ in rw.world_fault_lines(f.name)], expected)
                finally:
                    os.unlink(f.name)

    def test_models_the_world_lacks(self):
        # The listing names a file by its file id and its base id.
        listing = b"1009097 9097 585 195db569 model-target-cursor\n2016759 1016759 477 5d5be35d model-projectile\n"
        cases = [
            ("a model held under its base id", b"error: Model: file '0x002389' could not be opened (2)\n", []),
            ("a model held under its file id", b"error: Model: file '0x1ec5f7' could not be opened (2)\n", []),
            ("a model the world lacks",
             b"ok\nerror: Model: file '0x0023cf' could not be opened (2)\n", [2]),
            ("collision data of a held model",
             b"error: Model: collision data for model file '0x002389' could not be opened (2)\n", []),
        ]
        with tempfile.TemporaryDirectory() as world:
            with open(os.path.join(world, "listing.txt"), "wb") as f:
                f.write(listing)
            log = os.path.join(world, "Tq.log")
            for what, data, expected in cases:
                with self.subTest(what):
                    with open(log, "wb") as f:
                        f.write(data)
                    self.assertEqual([n for n, _ in rw.world_lack_lines(log, world)], expected)
            # Without a listing there is nothing to hold the log against.
            os.unlink(os.path.join(world, "listing.txt"))
            self.assertEqual(rw.world_lack_lines(log, world), [])

    def test_a_missing_log_has_no_lines(self):
        self.assertEqual(rw.unprintable_lines("/nonexistent/Tq.log"), [])


if __name__ == "__main__":
    sys.exit(unittest.main())
