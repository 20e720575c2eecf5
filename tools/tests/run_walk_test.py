#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the demo character
walked by the player: logged in with the demo account and arrived in the
world (the arrival's cut-scene over), with the game camera at rest behind
the character at its start.

- A click on open ground ahead walks there: the move to a point the world's
  game server hears (message 60, tests/peers/tqpeer/scripts/movemsg.py) is
  where the test's own ray through the clicked pixel meets the world's
  terrain (the camera and the projection of gameview_picture.py).
- Held W walks forward: the first move in a direction (59) goes along the
  camera's view on the ground (its yaw read back from the camera's log line
  when the right button is pressed and released), the release sends a stop
  (69) ahead of where the walk began.
- Held Q strafes left: across the view, to the camera's left.
- W held with A turns the walk to the left: the requests' directions turn
  counter-clockwise (the world's z grows downward, so seen from above x
  east, y north).
- R runs on without a key held until R again stops it.

    run_walk_test.py TQ    TQ: the client program to run

Everything is polled on the logs; only a walk, once its first request was
heard, goes on for HOLD_SECONDS before its key is let go (how far the
character got is judged by where it stopped, with a wide margin).
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import math
import os
import re
import signal
import subprocess
import sys
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402
from worldlib import gamedata  # noqa: E402

LIMIT = 240
MOVE = re.compile(r"game move 59 from (\S+),(\S+) plane \d+ to (\S+),(\S+) kind (\d+)")
POINT = re.compile(r"game move 60 to (\S+),(\S+) plane \d+")
STOP = re.compile(r"game move 69 to (\S+),(\S+) plane \d+")
LOOKED = re.compile(r"Camera: look released, yaw (\S+), pitch (\S+), distance (\S+)")
# The click: open ground ahead and to the right of the start, away from the
# props and the character.
CLICK_AT = (gamedata.START[0] + 150.0, gamedata.START[1] + 700.0)
PROP_CLEARANCE = 250.0
# Where the test's ray meets the ground against where the client's did:
# a pixel is a few units there, the terrain's triangles differ a little
# from the bilinear heights.
POINT_TOLERANCE = 30.0
# A request's direction against the one computed (radians).
DIRECTION_TOLERANCE = 0.06
# How long a walk goes on once its first request was heard, and the
# requests a turning walk makes before its keys are let go.
HOLD_SECONDS = 1.5
TURN_REQUESTS = 6
# The character's reported position advances this far along the walk.
ADVANCE = 60.0
# W with A held: the walk turns left by at least this much (radians).
TURNED = 0.3


def ground_under(view, column, row):
    """Where the ray from the eye through the pixel's middle meets the
    world's terrain (x, y), marched in 2-unit steps and refined."""
    nx = (column + 0.5) / view.width * 2 - 1
    ny = 1 - (row + 0.5) / view.height * 2
    d = view.axes.T @ numpy.array([nx * view.tan_x, ny * view.tan_y, 1.0])
    d /= numpy.linalg.norm(d)

    def below(t):
        p = view.eye + t * d
        return p[2] >= gvp.altitude(p[0], p[1])
    t, step = 1.0, 2.0
    while not below(t):
        t += step
        if t > 20000:
            rw.fail("the ray through pixel %d,%d meets no ground" % (column, row))
    lo, hi = t - step, t
    for _ in range(30):
        mid = (lo + hi) / 2
        lo, hi = (lo, mid) if below(mid) else (mid, hi)
    p = view.eye + hi * d
    return float(p[0]), float(p[1])


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True)


def angle_between(a, b):
    return abs((a - b + math.pi) % (2 * math.pi) - math.pi)


class Walk:
    def __init__(self, poll, wid, width, height, folder):
        self.poll, self.wid, self.width, self.height = poll, wid, width, height
        self.serve_log = os.path.join(folder, "logs", "serve.log")
        self.log_path = os.path.join(folder, "logs", "Tq.log")

    def serve_lines(self, after=0):
        return rw.read(self.serve_log)[after:]

    def mark(self):
        return len(rw.read(self.serve_log))

    def moves(self, after):
        """The moves in a direction the server heard after the mark: (from
        x, y, direction angle, kind)."""
        found = []
        for m in MOVE.finditer(self.serve_lines(after)):
            fx, fy, tx, ty = (float(v) for v in m.groups()[:4])
            found.append((fx, fy, math.atan2(ty - fy, tx - fx), int(m.group(5))))
        return found

    def camera(self):
        """The camera's yaw, pitch and distance once it holds still: the
        right button pressed and released logs them, asked until two
        answers agree."""
        seen = [len(LOOKED.findall(rw.read(self.log_path)))]
        last = [None]

        def settled():
            # The button's line comes a frame or more after the click: each
            # poll reads what came since the last one, then asks again.
            lines = LOOKED.findall(rw.read(self.log_path))
            if len(lines) > seen[0]:
                seen[0] = len(lines)
                now = tuple(float(v) for v in lines[-1])
                same = last[0] is not None and all(abs(a - b) < 1e-3 for a, b in zip(now, last[0]))
                last[0] = now
                if same:
                    return True
            xdo("mousemove", "--window", self.wid, self.width // 2, self.height // 3)
            xdo("mousedown", 3)
            xdo("mouseup", 3)
            return False
        self.poll("the camera at rest", LIMIT, settled)
        return last[0]

    def held(self, what, keys, count=1):
        """Holds keys until the server heard count moves in a direction and
        the walk went on for HOLD seconds of the client's, then lets them go
        and waits for the stop: the moves and where the stop was."""
        mark = self.mark()
        xdo("keydown", *keys)
        try:
            self.poll("%s: %d moves" % (what, count), LIMIT, lambda: len(self.moves(mark)) >= count)
            self.hold()
        finally:
            xdo("keyup", *keys)
        return self.moves(mark), self.stopped(what, keys)

    @staticmethod
    def hold():
        """The walk goes on a while. The character's pace follows the game's
        clock, not the client's frames: a loaded machine draws fewer of
        them, the character still walks as far."""
        time.sleep(HOLD_SECONDS)

    def stopped(self, what, keys=()):
        """Where the stop the server heard next put the character."""
        mark = self.mark()

        def stop():
            # A key let go of twice changes nothing; one the display lost
            # is let go of again.
            for key in keys:
                xdo("keyup", key)
            return STOP.search(self.serve_lines(mark))
        self.poll("%s: the stop" % what, LIMIT, stop)
        return tuple(float(v) for v in STOP.search(self.serve_lines(mark)).groups())


def check_direction(what, moves, expected):
    got = moves[0][2]
    print("%s: first move at %.3f rad, the camera's %.3f" % (what, got, expected))
    if angle_between(got, expected) > DIRECTION_TOLERANCE:
        rw.fail("%s: the first move goes at %.3f rad, not %.3f" % (what, got, expected))


def check_advance(what, moves, stop):
    first = moves[0]
    along = (stop[0] - first[0]) * math.cos(first[2]) + (stop[1] - first[1]) * math.sin(first[2])
    print("%s: the character stopped %.1f along its walk, after %d moves" % (what, along, len(moves)))
    if along < ADVANCE:
        rw.fail("%s: the character's position advanced only %.1f along its walk" % (what, along))


def run(tq, folder):
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        walk = Walk(poll, wid, width, height, folder)

        # A click on the ground, the camera at rest at the start.
        yaw, pitch, distance = walk.camera()
        view = gvp.View(width, height, yaw=yaw, pitch=pitch, distance=distance)
        ground = (CLICK_AT[0], CLICK_AT[1], gvp.altitude(*CLICK_AT))
        for _, px, py, *_ in gvp.props():
            if math.hypot(px - CLICK_AT[0], py - CLICK_AT[1]) < PROP_CLEARANCE:
                rw.fail("the click's ground %r lies by a prop at %r" % (CLICK_AT, (px, py)))
        place = view.project(ground)
        if place is None or not view.on_screen(ground, 40):
            rw.fail("the click's ground is off the window: %r" % (place,))
        column, row = int(place[0]), int(place[1])
        want = ground_under(view, column, row)
        mark = walk.mark()
        xdo("mousemove", "--window", wid, column, row, "click", 1)
        poll("the move to the clicked point", LIMIT, lambda: POINT.search(walk.serve_lines(mark)))
        got = tuple(float(v) for v in POINT.search(walk.serve_lines(mark)).groups())
        print("click at %d,%d: the server heard %r, the test's ray meets the ground at %r" % (column, row, got, want))
        if math.hypot(got[0] - want[0], got[1] - want[1]) > POINT_TOLERANCE:
            rw.fail("the click asked for %r, the ground under the pixel is %r" % (got, want))

        # Held W: along the camera's view.
        yaw = walk.camera()[0]
        moves, stop = walk.held("W", ["w"])
        check_direction("W", moves, yaw)
        if any(kind != 1 for *_, kind in moves):
            rw.fail("W's moves are not all forward: %r" % [m[3] for m in moves])
        check_advance("W", moves, stop)

        # Held Q: to the camera's left, across its view.
        yaw = walk.camera()[0]
        view = gvp.View(width, height, yaw=yaw)
        left = -view.axes[0][:2] / numpy.linalg.norm(view.axes[0][:2])
        moves, stop = walk.held("Q", ["q"])
        check_direction("Q", moves, math.atan2(left[1], left[0]))
        if any(kind != 7 for *_, kind in moves):
            rw.fail("Q's moves are not all strafes to the left: %r" % [m[3] for m in moves])
        check_advance("Q", moves, stop)

        # W and A: the walk turns counter-clockwise.
        walk.camera()
        moves, _ = walk.held("W and A", ["w", "a"], count=TURN_REQUESTS)
        turned = sum((b[2] - a[2] + math.pi) % (2 * math.pi) - math.pi for a, b in zip(moves, moves[1:]))
        print("W and A: the walk turned %.3f rad over %d moves" % (turned, len(moves)))
        if turned < TURNED:
            rw.fail("W with A held turned the walk by %.3f rad, not left by %.1f" % (turned, TURNED))

        # R: runs with no key held, until R again.
        mark = walk.mark()
        xdo("key", "r")
        poll("auto-run's moves", LIMIT, lambda: walk.moves(mark))
        walk.hold()
        xdo("key", "r")
        check_advance("R", walk.moves(mark), walk.stopped("R"))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-walk-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
