"""The game server has the demo character use its skill with a projectile
(tools/worldlib/castworld.py) once a test asks for it: the skill's
activation (agent event 60, toward the character itself), the launch toward
the target point (163: the point, its plane, the flight time, the effect and
the projectile's key) and the wait for its arrival (166 with the key). It
waits until the file cast_when names exists, and casts once a connection.

serve.log: "game cast <skill> effect <effect> key <key>"."""

import os
import weakref

from .agents import float_bits

AGENT_EVENT_FROM = 159
TARGET_POINT = 163
SET_VALUES = 166
EVENT_SKILL_ACTIVATE = 60


def cast_messages(agent, skill):
    from worldlib import castworld
    x, y, plane = castworld.TARGET
    return [
        (AGENT_EVENT_FROM, [EVENT_SKILL_ACTIVATE, agent, agent, skill]),
        (TARGET_POINT, [agent, (float_bits(x), float_bits(y)), plane, float_bits(castworld.FLIGHT_SECONDS),
                        castworld.EFFECT, castworld.KEY, 0]),
        (SET_VALUES, [agent, castworld.KEY, 0]),
    ]


class CastTicker:
    """Called with the game side's Agents object at every turn of its loop;
    one cast per game connection."""

    def __init__(self, agent, skill, when, log):
        self.agent, self.skill, self.when, self.log = agent, skill, when, log
        self.cast = weakref.WeakSet()

    def __call__(self, a):
        if a in self.cast or not os.path.exists(self.when):
            return
        self.cast.add(a)
        from worldlib import castworld
        self.log("game cast %d effect %d key %d" % (self.skill, castworld.EFFECT, castworld.KEY))
        for msg_id, values in cast_messages(self.agent, self.skill):
            a.s.send_msg(msg_id, values)
