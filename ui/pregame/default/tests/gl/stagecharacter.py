#!/usr/bin/env python3
"""The picture of a composed character standing on character select's stage,
composed apart from the client: the combined geometry from the combiner's
Python model (through engine/model/tests/gl/mdlglcharacter.py, which also
writes the part files and their flat-coloured textures), the select camera
from its pitch, distance, framing and field of view, and the lights of the
stage's own exclusive light zone, rasterised with numpy. The stage's haze
begins far behind the character and leaves it untouched.

Usage: stagecharacter.py SOURCE_DIR OUT W H
Writes the character's files into OUT and OUT/stage-expected.txt, one line a
pixel, row by row, "ARGB EDGE" in hex (EDGE 1 within a pixel of an edge).
"""

import math
import os
import runpy
import sys

import numpy as np

SOURCE, OUT = sys.argv[1], sys.argv[2]
W, H = int(sys.argv[3]), int(sys.argv[4])
PARTS = ["char-body.mdl", "char-head.mdl", "char-blade.mdl", "char-boots.mdl"]

# The select camera: the anchor at the origin, looked at from yaw 0 (from +y)
# a little from above, 100 away; the character faces the camera.
PITCH, YAW, DISTANCE = 0.0190058, 0.0, 100.0
# The character's measured height: taller than the view shows at that
# distance, so the camera aims half a view below its top.
FRAMED_HEIGHT = 130.0
# The aim before framing, from which the visible height is measured.
FIRST_AIM = 35.0
NEAR = 48000.0 / 1024
# The diagonal field of view of a 4:3 screen; the projection keeps its
# vertical extent.
FOV_DIAGONAL_4_3 = 1.309
UP = np.array([0.0, 0.0, -1.0])


def zone_lights():
    """[(ambient rgb, diffuse rgb, direction)] of the stage's light zone,
    each channel byte x intensity / 255."""
    def colour(rgb, intensity):
        return np.array(rgb, dtype=float) * intensity / 255.0

    e = 0.2783089876
    sun = np.array([math.cos(1.0) * math.cos(e), math.sin(1.0) * math.cos(e), math.sin(e)])
    zone_a = np.array([-0.2632630, -0.8018020, -0.1771770])
    return [
        (colour((139, 85, 43), 0.5035040), colour((87, 146, 183), 0.5535540), zone_a / np.linalg.norm(zone_a)),
        (np.zeros(3), colour((70, 73, 80), 0.6182184), sun / np.linalg.norm(sun)),
    ]


# The stage's haze: linear in the view depth from its start to its end, and
# none on anything below its height band (-z up).
HAZE_START = 1190.0
HAZE_LOW = 4999.0


def unhazed(sets):
    """The composition draws no haze: every vertex must lie nearer than the
    haze's start and below its height band."""
    eye, look_at = camera()
    _, _, f = axes(eye, look_at)
    for _, positions, _, _ in sets:
        depth = (positions * TURNED - eye) @ f
        assert depth.max() < HAZE_START, depth.max()
        assert (-positions[:, 2]).max() < HAZE_LOW


# The character's own front is its -y; placed facing the camera it is turned
# half round about the vertical.
TURNED = np.array([-1.0, -1.0, 1.0])


def lit(argb, normals):
    """Each vertex's colour: the texel times the saturated sum of the zone's
    ambients and each light's diffuse by the cosine to its reversed
    direction."""
    normals = normals * TURNED
    light = np.zeros((len(normals), 3))
    for ambient, diffuse, direction in zone_lights():
        light += ambient[None, :] + np.maximum(normals @ -direction, 0)[:, None] * diffuse[None, :]
    light = np.clip(light, 0, 1)
    texel = np.array([argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF], dtype=float)
    return light * texel[None, :]


def pose(aim):
    look_at = np.array([0.0, 0.0, -aim])
    eye = look_at + DISTANCE * np.array([math.cos(PITCH) * math.sin(YAW), math.cos(PITCH) * math.cos(YAW),
                                         -math.sin(PITCH)])
    return eye, look_at


def axes(eye, look_at):
    f = look_at - eye
    f /= np.linalg.norm(f)
    s = np.cross(UP, f)
    s /= np.linalg.norm(s)
    return s, np.cross(f, s), f


def camera():
    """The settled pose: the height the view shows at the anchor's distance
    is measured between the rays through the bottom and top of the screen's
    middle, from the near plane's points out to the bottom point's
    horizontal distance from the anchor; a character taller than that is aimed at half a view below
    its top, a shorter one at its middle."""
    eye, look_at = pose(FIRST_AIM)
    s, u, f = axes(eye, look_at)
    t = math.tan(FOV_DIAGONAL_4_3 / 2) * 0.6
    bottom, top = (eye + NEAR * f + y * NEAR * t * u for y in (-1.0, 1.0))
    # Both rays are followed out to the bottom point's distance.
    h = math.hypot(bottom[0], bottom[1])
    ends = [p[2] + h * (p - eye)[2] / np.linalg.norm(p - eye) for p in (bottom, top)]
    visible = ends[0] - ends[1]
    aim = FRAMED_HEIGHT - visible / 2 if FRAMED_HEIGHT > visible else FRAMED_HEIGHT / 2
    return pose(aim)


def project(points):
    """Screen x, y and view depth through a left-handed look-at and the
    vertical perspective."""
    eye, look_at = camera()
    s, u, f = axes(eye, look_at)
    d = points * TURNED - eye
    vx, vy, vz = d @ s, d @ u, d @ f
    t = math.tan(FOV_DIAGONAL_4_3 / 2) * 0.6
    x = vx / (t * W / H) / vz
    y = vy / t / vz
    return (x + 1) * W / 2, (1 - y) * H / 2, vz


def main():
    # The part files and the combiner's model; the module's own picture (for
    # its own camera) is written beside and not used.
    saved = sys.argv
    sys.argv = (["mdlglcharacter.py", SOURCE, OUT, str(W), str(H), "0.9", "1000", "40", "-140", "-80", "10", "5",
                 "-65", "0", "0", "-1", "0", "0", "0", "0.3", "0.8", "0.5", "0.3", "0.6"] + PARTS)
    try:
        m = runpy.run_path(os.path.join(SOURCE, "engine/model/tests/gl/mdlglcharacter.py"))
    finally:
        sys.argv = saved
    # Its rasteriser, with this camera and these lights.
    # (run_path hands back a copy of the globals its functions read.)
    shared = m["rasterise"].__globals__
    shared["project"], shared["lit"] = project, lit
    sets = m["combined"]()
    unhazed(sets)
    colour, edge = m["rasterise"](sets)
    rgb = np.rint(colour).astype(int).reshape(-1, 3)
    with open(os.path.join(OUT, "stage-expected.txt"), "w") as f:
        for (r, g, b), e in zip(rgb, edge.ravel()):
            f.write("%08x %d\n" % (0xFF000000 | r << 16 | g << 8 | b, int(e)))


main()
