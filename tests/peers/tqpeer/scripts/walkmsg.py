"""The game server walks the demo character along its route on the world map
(tools/worldlib/walkworld.py) once a test asks for it: one move (41) a leg,
from plane to plane through the pen's portal, and at each point the
position check (35) the client's server-side copy must answer exactly (it
logs "position out of sync" otherwise). The walk waits until the file
walk_when names exists, so that what the test looks at first sees the
character at its start.

serve.log: "game walk starts", "game walk checked X,Y plane P" per point,
"game walk done"."""

import math
import os
import weakref

from .agents import float_bits, message

# Units a second: the route is long, a test's time is short.
WALK_SPEED = 2500.0
# Past the leg's time before its point is checked: the client's world has
# taken the clock message that brings the arrival by then.
ARRIVAL_MARGIN_MS = 50


class _Walk:
    def __init__(self, agent, route, when, log):
        self.agent, self.route, self.when, self.log = agent, route, when, log
        self.leg = 0
        self.arrive = 0

    def _send_leg(self, a):
        here, there = self.route[self.leg - 1], self.route[self.leg]
        a.send(message(41, self.agent, there[0], there[1], there[2], here[2]))
        ms = int(math.ceil(math.hypot(there[0] - here[0], there[1] - here[1]) * 1000.0 / WALK_SPEED))
        self.arrive = (a.time + ms + ARRIVAL_MARGIN_MS) & 0xFFFFFFFF

    def step(self, a):
        if self.leg >= len(self.route):
            return
        if self.leg == 0:
            if not os.path.exists(self.when):
                return
            self.log("game walk starts")
            a.send(message(39, self.agent, WALK_SPEED))
            self.leg = 1
            self._send_leg(a)
            return
        if (a.time - self.arrive) & 0x80000000:
            return
        x, y, plane = self.route[self.leg]
        # Standing at the point: velocity zero.
        a.send(message(35, self.agent, float_bits(x) ^ float_bits(y) ^ plane))
        self.log("game walk checked %r,%r plane %d" % (x, y, plane))
        self.leg += 1
        if self.leg < len(self.route):
            self._send_leg(a)
        else:
            self.log("game walk done")


class WalkTicker:
    """Called with the game side's Agents object at every turn of its loop;
    one walk per game connection."""

    def __init__(self, agent, when, log):
        from worldlib import walkworld
        self.route = [(float(x), float(y), plane) for x, y, plane, _ in walkworld.WALK]
        self.agent, self.when, self.log = agent, when, log
        self.walks = weakref.WeakKeyDictionary()

    def __call__(self, a):
        walk = self.walks.get(a)
        if walk is None:
            walk = self.walks[a] = _Walk(self.agent, self.route, self.when, self.log)
        walk.step(a)
