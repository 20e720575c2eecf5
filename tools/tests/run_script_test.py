#!/usr/bin/env python3
"""tools/run's own behaviour, without a world or a build: --help describes
tools/run and starts nothing; a second tools/run while the client it
started still runs says so on the terminal and hands its arguments to a
client that asks the running one to come to the front, starting no world.

    run_script_test.py

The client is a stand-in script that records how it was started; the
running one is a process named Tq (a copy of sleep)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(os.path.dirname(HERE), "run")

FAKE_CLIENT = """#!/bin/sh
printf '%s\\n' "$@" > "{record}"
echo "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" >> "{record}"
exit {status}
"""


class RunScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="run-script-")
        self.logs = os.path.join(self.dir, "logs")
        self.world = os.path.join(self.dir, "world")
        self.record = os.path.join(self.dir, "client-args")
        self.running = None

    def tearDown(self):
        if self.running:
            self.running.kill()
            self.running.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def client(self, status=0):
        path = os.path.join(self.dir, "client")
        with open(path, "w") as f:
            f.write(FAKE_CLIENT.format(record=self.record, status=status))
        os.chmod(path, 0o755)
        return path

    def run_script(self, *args, client=None):
        env = dict(os.environ, TQ_RUN_LOGS=self.logs, TQ_RUN_WORLD=self.world,
                   TQ_RUN_PROGRAM=client or self.client())
        return subprocess.run([RUN, *args], env=env, capture_output=True, text=True, timeout=60)

    def started_anything(self):
        return os.path.exists(self.record) or os.path.exists(os.path.join(self.logs, "serve.out")) \
            or os.path.exists(self.world)

    def test_help_describes_tools_run_and_starts_nothing(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                done = self.run_script(flag)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("Usage: tools/run", done.stdout)
                self.assertIn("--server HOST", done.stdout)
                self.assertIn("CMAKE_BUILD_PARALLEL_LEVEL", done.stdout)
                self.assertIn("demo@tarnhollow.test", done.stdout)
                self.assertFalse(self.started_anything())

    def start_running_client(self):
        os.makedirs(self.logs)
        sleeper = os.path.join(self.dir, "Tq")
        shutil.copy(shutil.which("sleep"), sleeper)
        self.running = subprocess.Popen([sleeper, "60"])
        with open(os.path.join(self.logs, "Tq.pid"), "w") as f:
            f.write("%d\n" % self.running.pid)

    def test_a_second_run_says_the_client_runs_and_asks_it_forward(self):
        self.start_running_client()
        done = self.run_script("-windowed")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("the client is already running (process %d)" % self.running.pid, done.stdout)
        with open(self.record) as f:
            recorded = f.read().splitlines()
        # The client's own arguments and settings, beside no world.
        self.assertEqual(recorded[0], "-windowed")
        self.assertEqual(recorded[1], "XDG_CONFIG_HOME=" + os.path.join(self.logs, "config"))
        self.assertFalse(os.path.exists(os.path.join(self.logs, "serve.out")))
        self.assertFalse(os.path.exists(self.world))

    def test_a_second_client_that_fails_fails_the_run_with_a_line(self):
        self.start_running_client()
        done = self.run_script(client=self.client(status=1))
        self.assertEqual(done.returncode, 1)
        self.assertIn("did not answer", done.stderr)

    def test_a_process_file_of_no_running_client_starts_as_usual(self):
        # The process named there is gone, or is no client: the run goes on
        # to the world, whose folder here cannot be made, so it stops there.
        os.makedirs(self.logs)
        gone = subprocess.Popen(["true"])
        gone.wait()
        for pid in (gone.pid, os.getpid()):
            with self.subTest(pid=pid):
                with open(os.path.join(self.logs, "Tq.pid"), "w") as f:
                    f.write("%d\n" % pid)
                env = dict(os.environ, TQ_RUN_LOGS=self.logs, TQ_RUN_WORLD="/dev/null/world",
                           TQ_RUN_PROGRAM=self.client())
                done = subprocess.run([RUN], env=env, capture_output=True, text=True, timeout=120)
                self.assertNotIn("already running", done.stdout)
                self.assertNotEqual(done.returncode, 0)
                self.assertFalse(os.path.exists(self.record))

if __name__ == "__main__":
    sys.exit(unittest.main())
