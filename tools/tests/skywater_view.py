"""The world's sky and water in the game view of tools/run: where the
stand-in camera (gameview_picture.View) puts the horizon, the sky dome's
lowest rings and the cloud layer's rim on the screen, the colour the
world's sky texture gives, the pond's water against the grass before it,
and the map's ambient sounds the client's log says it started.

The sky is drawn in the map's sky pass, whose view keeps the eye at the
map's origin across and at its own height: the dome's rings lie at
heights 0, 1/32, 1/16 ... of its distance (33941) above the zero plane
(z grows downwards), the cloud disc (28072 across its radius) at the
cloud layer's altitude."""

import math
import os
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gameview_picture as gvp  # noqa: E402
from worldlib import atex, envwriter, propsworld, shoresound, sndwriter, textures  # noqa: E402

# The world's water level as the client turns it round (envwriter's level
# above the zero plane), filling the hollow under shoresound.POND_CENTRE.
WATER_Z = -envwriter.WORLD_WATER_LEVEL

DOME = 33941.0
# The dome's second ring, where its haze has given way to the sky.
CLEAR_RING = 1.0 / 32.0
CLOUD_RADIUS = 28072.0
# The world's cloud layer (envwriter.world_chunk's cloud(opacity=200, ...)
# at the built-in altitude).
CLOUD_ALTITUDE = 1600.0
SKY_TOLERANCE = 8
SKY_SHARE = 0.6


def _row_at_elevation(view, angle):
    """The window's row of a far point straight ahead at that elevation
    (radians) from the eye."""
    f = view.axes[2]
    ahead = numpy.array([f[0], f[1], 0.0])
    ahead /= numpy.linalg.norm(ahead)
    point = view.eye + ahead * 1e5 + numpy.array([0.0, 0.0, -1e5 * math.tan(angle)])
    return view.project(point)[1]


def rows(width, height):
    """(lowest ring, clear ring, cloud rim): the rows where the dome meets
    the zero plane, where its haze has cleared, and where the cloud disc
    begins, seen straight ahead; the dome's sides lie a little lower (a
    23-sided ring)."""
    view = gvp.View(width, height)
    height_of_eye = -view.eye[2]
    lowest = _row_at_elevation(view, math.atan2(-height_of_eye, DOME * math.cos(math.pi / 23)))
    clear = _row_at_elevation(view, math.atan2(CLEAR_RING * DOME - height_of_eye, DOME))
    rim = _row_at_elevation(view, math.atan2(CLOUD_ALTITUDE - height_of_eye, CLOUD_RADIUS))
    return lowest, clear, rim


def sky_box(width, height):
    """A box of sky between the cloud layer's rim and the clear ring, left
    of the window buttons."""
    _, clear, rim = rows(width, height)
    return width // 10, int(math.ceil(rim)) + 4, width * 4 // 10, int(clear) - 4


def sky_colour():
    """The world's sky texture's background (textures.py), as its format
    keeps it, red, green, blue."""
    base = envwriter.WORLD_SKY_TEXTURES[0]
    fmt = [t[2] for t in textures.TEXTURES if t[0] == base][0]
    c = atex.settle(textures.colour_of(base), fmt)
    return numpy.array([(c >> 16) & 255, (c >> 8) & 255, c & 255], float)


def sky_shown(picture, width, height):
    """(True, "") when the sky box shows the sky texture's colour on most
    of its pixels (the rest its digits), else (False, what it shows)."""
    x0, y0, x1, y1 = sky_box(width, height)
    region = picture[y0:y1, x0:x1].reshape(-1, 3).astype(float)
    near = numpy.abs(region - sky_colour()).max(axis=1) <= SKY_TOLERANCE
    share = float(near.mean()) if len(region) else 0.0
    if share >= SKY_SHARE:
        return True, ""
    colours, counts = numpy.unique(region.astype(int), axis=0, return_counts=True)
    common = [(tuple(int(v) for v in c), int(n)) for c, n in sorted(zip(colours, counts), key=lambda p: -p[1])[:5]]
    return False, "sky box %s: %.0f%% within %d of %s; its colours: %s" % (
        (x0, y0, x1, y1), 100 * share, SKY_TOLERANCE, sky_colour().tolist(), common)


# The map's sounds as the log names them: the long ambience and the field's
# wind everywhere, the pond's within 900 of it (shoresound.WORLD_SOUND).
SOUND_FILES = [sndwriter.LONG_AMBIENT + shoresound.FILE_ID_OFFSET, shoresound.FIELD_SOUND + shoresound.FILE_ID_OFFSET,
               shoresound.POND_SOUND + shoresound.FILE_ID_OFFSET]


def missing_sounds(log):
    """The map's sounds whose start the log does not hold."""
    return [f for f in SOUND_FILES if "Map sound: starts file %d" % f not in log]


def pond_boxes(width, height, half=12):
    """Boxes round the pond's middle on the screen and round the grass on
    its near side, 420 before it, where the hollow has not begun."""
    view = gvp.View(width, height)
    cx, cy = shoresound.POND_CENTRE
    boxes = []
    for point in ((cx, cy, WATER_Z), (cx, cy - 420.0, gvp.altitude(cx, cy - 420.0))):
        x, y = view.project(point)
        boxes.append((int(x) - half, int(y) - half // 2, int(x) + half, int(y) + half // 2))
    return boxes


def pond_shown(picture, width, height):
    """(True, "") when the pond shows water: the grass before it drawn,
    green over blue, and the pond not the grass's green and unlike it."""
    (x0, y0, x1, y1), (g0, h0, g1, h1) = pond_boxes(width, height)
    pond = picture[y0:y1, x0:x1].reshape(-1, 3).astype(float).mean(axis=0)
    grass = picture[h0:h1, g0:g1].reshape(-1, 3).astype(float).mean(axis=0)
    drawn = grass.max() > 16 and grass[1] > grass[2] + 30
    water = pond[1] < pond[2] + 20 and float(numpy.abs(pond - grass).max()) > 30
    if drawn and water:
        return True, ""
    return False, "pond box %s: %s; grass box %s: %s" % ((x0, y0, x1, y1), pond.round().tolist(), (g0, h0, g1, h1),
                                                        grass.round().tolist())


def _water_hit(view, point):
    """Where the ray from the eye to a point meets the water's plane."""
    eye = view.eye
    t = (WATER_Z - eye[2]) / (point[2] - eye[2])
    return eye + t * (numpy.asarray(point, float) - eye)


def _wet(point, margin=2.0):
    return gvp.altitude(point[0], point[1]) > WATER_Z + margin


MIRROR_DEPTH = 8.0


def mirror_pixels(width, height):
    """(image, open): pixels on the pond where the far shore's tree's mirror
    image falls (its axis, mirrored about the water level, a fifth to two
    thirds of its height) and pixels of open water on the same rows, three
    of its radii either side; only where the ray meets water deeper than
    MIRROR_DEPTH (the shallows by the shore are darker, and would pull the
    image's mean away from the tree whether mirrored or not)."""
    view = gvp.View(width, height)
    index, x, y, z, top, radius = gvp.props()[propsworld.POND_TREE]
    image, open_water = [], []
    for f in numpy.linspace(0.2, 0.65, 16):
        real = numpy.array([x, y, z - top * f])
        mirrored = numpy.array([x, y, 2 * WATER_Z - real[2]])
        hit = _water_hit(view, mirrored)
        if not _wet(hit, MIRROR_DEPTH):
            continue
        px, py = view.project(mirrored)
        image.append((int(round(px)), int(round(py))))
        for side in (-3.0, 3.0):
            aside = mirrored + numpy.array([side * radius, 0.0, 0.0])
            if _wet(_water_hit(view, aside), MIRROR_DEPTH):
                ax, ay = view.project(aside)
                open_water.append((int(round(ax)), int(round(ay))))
    return image, open_water


MIRROR_MOVE = 3.0
MIRROR_COSINE = 0.7


def _mean(picture, pixels):
    return numpy.array([picture[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3).mean(axis=0) for x, y in pixels]).mean(axis=0)


def mirror_shown(picture, width, height):
    """(True, "") when the water under the far shore's tree has moved from
    the open water beside it towards the tree's own colour as drawn (by
    MIRROR_MOVE at least, mostly along that direction), else (False, what
    it shows)."""
    view = gvp.View(width, height)
    _, x, y, z, top, _ = gvp.props()[propsworld.POND_TREE]
    image, open_water = mirror_pixels(width, height)
    if len(image) < 4 or len(open_water) < 4:
        return False, "the tree's mirror image falls on %d water pixels, open water on %d" % (len(image), len(open_water))
    tree = _mean(picture, [tuple(int(round(c)) for c in view.project((x, y, z - top * f)))
                           for f in (0.3, 0.4, 0.5)])
    water = _mean(picture, open_water)
    mirror = _mean(picture, image)
    towards = tree - water
    moved = mirror - water
    along = float(moved @ towards) / max(float(numpy.linalg.norm(towards)), 1e-9)
    cosine = along / max(float(numpy.linalg.norm(moved)), 1e-9)
    why = "tree %s, open water %s, its mirror image %s: %.1f towards the tree (cosine %.2f)" % (
        tree.round().tolist(), water.round().tolist(), mirror.round().tolist(), along, cosine)
    return along >= MIRROR_MOVE and cosine >= MIRROR_COSINE, why

