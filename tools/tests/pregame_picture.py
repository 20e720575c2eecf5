"""Where the world's pregame stage falls on the login screen, worked out
apart from the program: the pregame's login camera (mode 0: 100 from the
look-at point, which lies 50 beyond the anchor and 75 above it, looking
level; the vertical field of view of ui/pregame/uipregamescene.h) over the
stage the world writes (tools/worldlib/stageworld.py).

The camera circles the anchor slowly at login, so each region holds for
every turn of the circle: the eye is anywhere within 50 of the anchor."""

import math
import os
import re
import sys

import numpy

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
from worldlib import stageworld  # noqa: E402

# The login pose: distance, and the look-at point's offsets from the anchor
# (along, towards the eye; height, above it).
LOGIN_DISTANCE, LOGIN_ALONG, LOGIN_HEIGHT = 100.0, -50.0, 75.0
# The haze starts here: nearer ground shows its own colour.
HAZE_START = 1190.0


def field_of_view():
    with open(os.path.join(ROOT, "ui", "pregame", "uipregamescene.h")) as f:
        text = f.read()
    return float(re.search(r"PREGAME_FOV = ([0-9.]+)f;", text).group(1))


def _source(*parts):
    with open(os.path.join(ROOT, *parts)) as f:
        return f.read()


def sky_colour():
    """What the sky shows at login, (r, g, b): the pregame's clear colour
    (ui/pregame/uipregamescene.h) under its soft additive bloom (the
    intensity ui/pregame/uipregamecamera.cpp gives the post-processing).
    Far from the horizon the bloom is the blurred sky itself, so each
    channel s shows s + amount x s x (1 - s), amount = 0.98 x intensity +
    0.008."""
    argb = int(re.search(r"PREGAME_CLEAR_ARGB = 0x([0-9A-Fa-f]{8});", _source("ui", "pregame", "uipregamescene.h"))
               .group(1), 16)
    calls = re.findall(r"PREGAME_CALL\(postProcSetBase, ([0-9.]+)f, 1u\);", _source("ui", "pregame", "uipregamecamera.cpp"))
    assert calls and len(set(calls)) == 1, calls
    amount = 0.98 * float(calls[0]) + 0.008
    shown = []
    for shift in (16, 8, 0):
        c = (argb >> shift & 0xFF) / 255.0
        shown.append(math.floor(min(1.0, c + amount * c * (1 - c)) * 255 + 0.5))
    return numpy.array(shown)


def login_regions(width, height, bloom_margin=40):
    """Boolean (height, width) masks: SKY, the rays above the horizon that
    meet nothing; NEAR, those that meet the ground within the haze's start
    whatever the turn. The eye's circle keeps it within 50 of the anchor,
    the ground's square reaches stageworld.GROUND_HALF from it. Both keep
    BLOOM_MARGIN rows from what may show otherwise: the post-processing's
    bloom spreads each colour a little into its neighbours."""
    eye_radius = abs(LOGIN_DISTANCE + LOGIN_ALONG)
    depth = LOGIN_HEIGHT + stageworld.DAIS_TOP  # the eye above the ground
    tan_v = math.tan(field_of_view() / 2)
    tan_h = tan_v * width / height
    xn = ((numpy.arange(width) + 0.5) - width / 2) / (width / 2)
    yn = (height / 2 - (numpy.arange(height) + 0.5)) / (height / 2)
    down = numpy.broadcast_to(-yn[:, None] * tan_v, (height, width))
    spread = numpy.sqrt(1 + (xn[None, :] * tan_h) ** 2)
    reach = numpy.full((height, width), numpy.inf)
    below = down > 0
    reach[below] = (depth / down * spread)[below]
    near = reach + eye_radius <= min(HAZE_START, stageworld.GROUND_HALF)
    # Each column's last row that may show anything but the near ground.
    rows = numpy.arange(height)[:, None]
    last = numpy.where(~near, rows, -1).max(axis=0)
    near &= rows > last[None, :] + bloom_margin
    sky = numpy.broadcast_to(rows < height / 2 - bloom_margin, (height, width)).copy()
    return sky, near
