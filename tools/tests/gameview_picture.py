"""Where the world's things fall in tools/run's game view: the game camera
settled behind the character at its start (ui/game/gmcamsolve.h's goal
pitch and distance, the focus at 92 % of ui/game/default/gmcamworld.h's
agent height, the yaw the character's facing), the world's terrain
heights and props (tools/worldlib), and the graphics core's projection for
the view's angle, all worked out here apart from the program."""

import functools
import math
import os
import re
import sys

import numpy

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
from worldlib import gamedata, mapwriter, propsworld, terrainwriter  # noqa: E402

SOURCE = os.path.dirname(TOOLS)
SAMPLE = 96.0
# The demo character's facing at the start (tests/peers/tqpeer agents.py):
# north.
START_YAW = math.pi / 2
# The share of the agent's height the follow camera looks at.
FOCUS_SHARE = 0.92


@functools.lru_cache(maxsize=None)
def _camera_constants():
    """The camera's goal pitch and distance, the agent height and the view's
    angle, as the program's headers give them."""
    found = {}
    for name, pattern in (("gmcamsolve.h", r"float (goalPitch|goalDistance) = ([0-9.]+)f;"),
                          ("default/gmcamworld.h", r"GM_CAM_(AGENT_HEIGHT) = ([0-9.]+)f;"),
                          ("gmview.h", r"GM_(DEFAULT_FOV) = ([0-9.]+)f;")):
        path = os.path.join(SOURCE, "ui", "game", name)
        with open(path, encoding="utf-8") as f:
            found.update((k, float(v)) for k, v in re.findall(pattern, f.read()))
    return found


@functools.lru_cache(maxsize=None)
def _heights():
    return numpy.array(terrainwriter.world_terrain().heights, dtype=numpy.float64)


def altitude(x, y):
    """The ground's z at (x, y): the terrain's samples 96 apart from the
    map's top left corner (rows from its top edge), bilinear between them
    (the triangles of a cell differ from it by far less than a pixel here)."""
    heights = _heights()
    x0, _, _, y1 = mapwriter.WORLD_RECT
    col, row = (x - x0) / SAMPLE, (y1 - y) / SAMPLE
    c = min(max(int(math.floor(col)), 0), heights.shape[1] - 2)
    r = min(max(int(math.floor(row)), 0), heights.shape[0] - 2)
    fc, fr = min(max(col - c, 0.0), 1.0), min(max(row - r, 0.0), 1.0)
    top = heights[r, c] * (1 - fc) + heights[r, c + 1] * fc
    bottom = heights[r + 1, c] * (1 - fc) + heights[r + 1, c + 1] * fc
    return top * (1 - fr) + bottom * fr


class View:
    """The game view's camera at the character's start and its projection
    onto a width x height window."""

    def __init__(self, width, height, subject=gamedata.START, yaw=START_YAW, pitch=None, distance=None):
        """The camera at rest behind subject: looking along yaw (radians,
        0 = east), pitch below the horizon (negative: looking up) from
        distance away; the goal's by default."""
        k = _camera_constants()
        pitch = k["goalPitch"] if pitch is None else pitch
        distance = k["goalDistance"] if distance is None else distance
        sx, sy = subject
        target = numpy.array([sx, sy, altitude(sx, sy) - FOCUS_SHARE * k["AGENT_HEIGHT"]])
        self.target = target
        self.eye = target - distance * numpy.array([math.cos(pitch) * math.cos(yaw),
                                                    math.cos(pitch) * math.sin(yaw), math.sin(pitch)])
        f = target - self.eye
        f /= numpy.linalg.norm(f)
        up = numpy.array([0.0, 0.0, -1.0])
        s = numpy.cross(up, f)
        s /= numpy.linalg.norm(s)
        self.axes = numpy.array([s, numpy.cross(f, s), f])
        # The angle is the diagonal one of a 4:3 view, kept as the vertical
        # one for other shapes.
        self.tan_y = math.tan(k["DEFAULT_FOV"] / 2) / math.hypot(4 / 3, 1)
        self.tan_x = self.tan_y * width / height
        self.width, self.height = width, height

    def project(self, point):
        """(column, row) of a world point on the window, or None behind the
        eye."""
        x, y, z = self.axes @ (numpy.asarray(point, dtype=numpy.float64) - self.eye)
        if z <= 1.0:
            return None
        return ((x / (z * self.tan_x) + 1) / 2 * self.width, (1 - y / (z * self.tan_y)) / 2 * self.height)

    def on_screen(self, point, margin=0):
        p = self.project(point)
        return p is not None and margin <= p[0] < self.width - margin and margin <= p[1] < self.height - margin


def character_box(view, half, low, high, subject=gamedata.START):
    """The window's box (x0, y0, x1, y1, x1 and y1 past it) round the upright
    block half across either side of the character standing at subject
    (across the view) from low to high above its feet on the ground."""
    sx, sy = subject
    foot = numpy.array([sx, sy, altitude(sx, sy)])
    points = [view.project(foot + side * view.axes[0] + numpy.array([0.0, 0.0, -h]))
              for side in (-half, half) for h in (low, high)]
    columns, rows = [p[0] for p in points], [p[1] for p in points]
    return int(min(columns)), int(min(rows)), int(math.ceil(max(columns))), int(math.ceil(max(rows)))


def props():
    """The world map's props: (index, x, y, z, height over their origin and
    radius at their scale); the smoking post's height is unknown (0)."""
    out = []
    for index, (name, x, y, z, _, code, _, _) in enumerate(propsworld.WORLD_PROPS):
        scale = propsworld.scale_of(code)
        top = propsworld.MODELS[name][5][2] if name < len(propsworld.MODELS) else 0.0
        out.append((index, x, y, z, top * scale, propsworld.RADIUS[name] * scale))
    return out
