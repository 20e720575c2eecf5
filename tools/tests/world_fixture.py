#!/usr/bin/env python3
"""Builds the local world once for a test run: the road tests that serve it
copy this one instead of each building its own (a build is seconds of
Python, the same bytes every time, which World.BuildAndServers checks).

    world_fixture.py DIR

DIR is replaced whole, and only once the build has succeeded: a run that
fails leaves no half-built world for the tests to find."""

import os
import shutil
import subprocess
import sys

WORLD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "world")


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    dest = os.path.abspath(argv[1])
    fresh = dest + ".new"
    shutil.rmtree(fresh, ignore_errors=True)
    subprocess.run([sys.executable, WORLD, "build", fresh], check=True)
    shutil.rmtree(dest, ignore_errors=True)
    os.rename(fresh, dest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
