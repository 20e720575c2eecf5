"""The world's pond in the game view of tools/run: where the game view's
stand-in camera (ui/game/default/gmcamstandin.*) puts the pond on the
screen, and the map's ambient sounds the client's log says it started.

The camera looks at the character's start (gamedata.START) from 520 behind
(south) and 340 above a point 60 over the ground, with the game view's
field of view (75 degrees across the diagonal of a 4:3 view, kept as its
vertical extent); z grows downwards."""

import math
import os
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from worldlib import gamedata, shoresound, sndwriter, terrainwriter  # noqa: E402

BEHIND, ABOVE, CHEST = 520.0, 340.0, 60.0
FOV = 1.308997
# The world's water level (envwriter.world_chunk's 3, as the water turns
# it round), filling the terrain's hollow under shoresound.POND_CENTRE.
WATER_Z = -3.0
MAP_HALF = 3072.0
SAMPLE = 96.0


def ground_z(x, y):
    """The world terrain's height at a point, bilinear between its samples
    (rows from the map's north edge)."""
    heights = terrainwriter.world_terrain().heights
    fx, fy = (x + MAP_HALF) / SAMPLE, (MAP_HALF - y) / SAMPLE
    i, j = int(fx), int(fy)
    ax, ay = fx - i, fy - j
    h = heights
    return (h[j][i] * (1 - ax) * (1 - ay) + h[j][i + 1] * ax * (1 - ay) + h[j + 1][i] * (1 - ax) * ay +
            h[j + 1][i + 1] * ax * ay)


def camera():
    x, y = gamedata.START
    target = numpy.array([x, y, ground_z(x, y) - CHEST])
    eye = target + numpy.array([0.0, -BEHIND, -ABOVE])
    return eye, target


def to_screen(point, width, height):
    eye, target = camera()
    f = (target - eye) / numpy.linalg.norm(target - eye)
    up = numpy.array([0.0, 0.0, -1.0])
    s = numpy.cross(up, f)
    s /= numpy.linalg.norm(s)
    u = numpy.cross(f, s)
    d = numpy.asarray(point, dtype=float) - eye
    tan_v = math.tan(FOV / 2) * 3.0 / 5.0
    tan_h = tan_v * width / height
    depth = d @ f
    return ((d @ s) / depth / tan_h + 1) / 2 * width, (1 - (d @ u) / depth / tan_v) / 2 * height


def pond_box(width, height, half=12):
    """(x0, y0, x1, y1) of a box round the pond's middle on the screen."""
    cx, cy = shoresound.POND_CENTRE
    x, y = to_screen((cx, cy, WATER_Z), width, height)
    return int(x) - half, int(y) - half // 2, int(x) + half, int(y) + half // 2


def ground_box(width, height, half=12):
    """The same box over the ground on the near side of the pond, where the
    hollow has not begun."""
    cx, cy = shoresound.POND_CENTRE
    x, y = to_screen((cx, cy - 420.0, ground_z(cx, cy - 420.0)), width, height)
    return int(x) - half, int(y) - half // 2, int(x) + half, int(y) + half // 2


# The map's sounds as the log names them: the long ambience and the field's
# wind everywhere, the pond within 900 of it (shoresound.WORLD_SOUND).
SOUND_FILES = [sndwriter.LONG_AMBIENT + shoresound.FILE_ID_OFFSET, shoresound.FIELD_SOUND + shoresound.FILE_ID_OFFSET,
               shoresound.POND_SOUND + shoresound.FILE_ID_OFFSET]


def missing_sounds(log):
    """The map's sounds whose start the log does not hold."""
    return [f for f in SOUND_FILES if "Map sound: starts file %d" % f not in log]


def check(screenshot, read_log, poll, fail, width, height, folder):
    """The pond's water shows where the camera sees it, unlike the ground
    before it; the log holds the start of each of the map's sounds."""
    x0, y0, x1, y1 = pond_box(width, height)
    g0, gy0, g1, gy1 = ground_box(width, height)
    seen = [None]
    last = [None]

    def water_shown():
        picture = screenshot()
        if picture is None:
            return False
        seen[0] = picture
        pond = picture[y0:y1, x0:x1].reshape(-1, 3).astype(float).mean(axis=0)
        ground = picture[gy0:gy1, g0:g1].reshape(-1, 3).astype(float).mean(axis=0)
        # Settled: the loading screen fading out over the world moves both.
        before, last[0] = last[0], (pond, ground)
        if before is None or max(numpy.abs(pond - before[0]).max(), numpy.abs(ground - before[1]).max()) > 3:
            return False
        # The ground is drawn, and as grass: green over blue by some 60 (a
        # blend left on by the reflection's last material once washed it
        # out to a pale cyan, green over blue by 3). The water is not the
        # strong green of the hollow's grass, and unlike the ground before it.
        drawn = ground.max() > 16 and ground[1] > ground[2] + 30
        water = pond[1] < pond[2] + 20 and float(numpy.abs(pond - ground).max()) > 30
        return drawn and water
    try:
        poll("the pond's water in the game view", water_shown)
    finally:
        if seen[0] is not None:
            numpy.save(os.path.join(folder, "pond-view.npy"), seen[0])
            print("pond box", (x0, y0, x1, y1), seen[0][y0:y1, x0:x1].reshape(-1, 3).mean(axis=0),
                  "ground box", (g0, gy0, g1, gy1), seen[0][gy0:gy1, g0:g1].reshape(-1, 3).mean(axis=0))
    poll("the map's sounds started", lambda: not missing_sounds(read_log()))
