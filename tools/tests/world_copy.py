"""The world a road test serves: a copy of the test run's built world."""

import os
import shutil


def world_copy(folder):
    """The world of a run in FOLDER: a copy of the test run's built world
    (TQ_WORLD_BUILT, written by world_fixture.py) when there is one, else
    left to tools/run to build. The files keep their times, so tools/run
    finds the copy no older than its writers. A named world that was never
    built is an error, not a reason to build another."""
    world = os.path.join(folder, "world")
    built = os.environ.get("TQ_WORLD_BUILT")
    if built and not os.path.exists(world):
        if not os.path.isfile(os.path.join(built, "listing.txt")):
            raise SystemExit("FAIL: the test run's world %s was not built" % built)
        shutil.copytree(built, world)
    return world
