"""tools/run -diag without a display: the client runs the network
diagnostics against the local world and ends; its log holds every section,
the world's diagnostics host answers the web request with the caller's
address, every host of the connection test connects, and the run ends
complete. tools/run names the log and its end.

    run_diag_test.py TQ    TQ: the client program to run
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world_copy import world_copy  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TQ = None
RUN_LIMIT_S = 600
SECTIONS = ["Gathering adapter settings", "Detecting network connections", "Discovering external address",
            "Checking server connectivity", "Tracing network paths", "Running DirectX diagnostic", "Result"]


def section(title):
    bar = "=" * 78
    return "\n%s\n= %s\n%s\n" % (bar, title, bar)


class RunDiagTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="run-diag-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_the_diagnostics_check_the_world(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(TQ_RUN_PROGRAM=TQ, TQ_RUN_WORLD=world_copy(self.folder),
                   TQ_RUN_LOGS=os.path.join(self.folder, "logs"), XDG_DATA_HOME=os.path.join(self.folder, "data"))
        run = subprocess.run([os.path.join(ROOT, "tools", "run"), "-diag"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=RUN_LIMIT_S)
        out = run.stdout.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, out)
        path = os.path.join(self.folder, "data", "Tarnhollow", "NetworkDiag.log")
        self.assertIn("tools/run: the diagnostics wrote %s (Test complete)" % path, out)
        with open(path, "rb") as f:
            raw = f.read()
        # Lines end in CR LF only.
        self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"))
        self.assertEqual(raw.count(b"\r"), raw.count(b"\r\n"))
        log = raw.decode("utf-8", "replace").replace("\r\n", "\n")
        at = [log.find(section(title)) for title in SECTIONS]
        self.assertNotIn(-1, at, log)
        self.assertEqual(at, sorted(at))
        self.assertTrue(log.startswith("Kelvasti diagnostic utility ["), log)
        self.assertTrue(log.endswith("Test complete\n<EOF>\n"), log)
        self.assertIn(section("Gathering adapter settings") + "*--> ip address show  <--*\n", log)
        self.assertIn(section("Detecting network connections") + "*--> ss -tan  <--*\n", log)
        self.assertIn(section("Discovering external address") + "127.0.0.1\n\nCompleted in ", log)
        connectivity = log[at[3]:at[4]]
        for host, address in [("Diag1", "127.0.0.14"), ("File1", "127.0.0.2"), ("Auth1", "127.0.0.1"),
                              ("Portal1", "127.0.0.1")]:
            self.assertRegex(connectivity, r"%s\.tarnhollow\.example\n +%s:\d+ - connect succeeded\n\n"
                             % (host, address.replace(".", r"\.")))
        self.assertIn(section("Tracing network paths") + "*--> tracepath -n 127.0.0.14 <--*\n", log)
        self.assertIn("System information\nProcessors: ", log[at[5]:at[6]])


if __name__ == "__main__":
    TQ = os.path.abspath(sys.argv.pop(1))
    unittest.main()
