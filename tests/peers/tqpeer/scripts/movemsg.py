"""The game server's answer to the demo character's movement requests: it
moves the character's server agent (agent message 41) where each asks.

- 59, a move in a direction {point, plane, step, kind}: to point + step;
- 60 and 70, a move to a point {point, plane}: to the point;
- 69, a stop {point, plane}: to the point where the client stopped.

serve.log: "game move <id> from X,Y plane P to X,Y kind K" for 59,
"game move <id> to X,Y plane P" for the others."""

import math
import struct

from .agents import message

MOVE_DIRECTION = 59
MOVE_TO_POINT_KEY = 60
MOVE_STOP = 69
MOVE_TO_POINT = 70
# The client's planes are small; anything else is no plane of this world.
PLANES = 0x10000
# What the world's maps span at most.
WORLD_LIMIT = 1.0e6


def _floats(bits):
    return struct.unpack("<%df" % len(bits), struct.pack("<%dI" % len(bits), *bits))


def _usable(*values):
    return all(math.isfinite(v) and abs(v) <= WORLD_LIMIT for v in values)


class MoveAnswer:
    """Called for every client message the game side reads."""

    def __init__(self, agent, log=None):
        self.agent = agent
        self.log = log or (lambda line: None)

    def target(self, msg_id, values):
        """(x, y, plane) the server agent goes to, or None."""
        if msg_id == MOVE_DIRECTION:
            point, plane, step, kind = values
            x, y = _floats(point)
            dx, dy = _floats(step)
            if not _usable(x, y, dx, dy) or plane >= PLANES:
                self.log("game move %d refused" % msg_id)
                return None
            self.log("game move %d from %.1f,%.1f plane %d to %.1f,%.1f kind %d"
                     % (msg_id, x, y, plane, x + dx, y + dy, kind))
            return x + dx, y + dy, plane
        if msg_id in (MOVE_TO_POINT_KEY, MOVE_STOP, MOVE_TO_POINT):
            point, plane = values
            x, y = _floats(point)
            if not _usable(x, y) or plane >= PLANES:
                self.log("game move %d refused" % msg_id)
                return None
            self.log("game move %d to %.1f,%.1f plane %d" % (msg_id, x, y, plane))
            return x, y, plane
        return None

    def __call__(self, session, msg_id, values):
        there = self.target(msg_id, values)
        if there is None:
            return
        x, y, plane = there
        session.send(message(41, self.agent, x, y, plane, plane))
