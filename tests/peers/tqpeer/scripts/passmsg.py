"""An NPC that walks past in front of the demo character at its start, to
and fro across the follow camera's view, so that a player who has just
pressed Play sees the world's people move; it stands a while at each end.
It walks at once, or, with the game option pass_when=PATH, once PATH exists
(a test looks at the start's still picture first).

serve.log: "game passer walks" when it sets out."""

import os
import weakref

from .agents import WORLD_NPC_SPEED, create, move

# (15 is the storage keeper's.)
PASSER = 19
# From the demo character's start, in world units: 300 north of it, from 300
# west to 300 east (the camera behind it looks north).
PASS_ROUTE = ((-300.0, 300.0), (300.0, 300.0))
# It stands this long at each end before it turns back (long enough to be
# clicked on a slow machine).
PASS_REST_MS = 6000


def route(start):
    return [(start[0] + dx, start[1] + dy) for dx, dy in PASS_ROUTE]


class _Pass:
    def __init__(self, start, data, when, log, team=0):
        self.points, self.data, self.when, self.log, self.team = route(start), data, when, log, team
        self.leg = -1
        self.arrive = 0

    def step(self, a):
        if self.leg < 0:
            if self.when and not os.path.exists(self.when):
                return
            here = self.points[0]
            a.send(create(PASSER, here[0], here[1], max_speed=WORLD_NPC_SPEED, data=self.data,
                          heading=(1.0, 0.0), team=self.team, time_point=a.time))
            self.log("game passer walks")
            self.leg = 0
        elif (a.time - self.arrive) & 0x80000000:
            return
        here, there = self.points[self.leg % 2], self.points[(self.leg + 1) % 2]
        a.send(move(PASSER, there[0], there[1]))
        length = abs(there[0] - here[0]) + abs(there[1] - here[1])
        self.arrive = (a.time + int(length * 1000 / WORLD_NPC_SPEED) + PASS_REST_MS + 1) & 0xFFFFFFFF
        self.leg += 1


class PassTicker:
    """Called with the game side's Agents object at every turn of its loop;
    one passer per game connection. data is its class id, team its team
    token."""

    def __init__(self, start, data, when, log, team=0):
        self.start, self.data, self.when, self.log, self.team = start, data, when, log, team
        self.passes = weakref.WeakKeyDictionary()

    def __call__(self, a):
        walk = self.passes.get(a)
        if walk is None:
            walk = self.passes[a] = _Pass(self.start, self.data, self.when, self.log, self.team)
        walk.step(a)
