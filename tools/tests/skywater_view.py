"""The world's sky and water in the game view of tools/run: where the
game camera (gameview_picture.View) puts the horizon, the sky dome's
lowest rings and the cloud layer's rim on the screen, the colour the
world's sky texture gives, the cloud layer mixed into it, the pond's water against the grass before it,
the tree mirrored in it, the foam along its shore, and the map's ambient
sounds the client's log says it started.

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
from worldlib import envwriter, propsworld, shoresound, skyart, sndwriter, terrainwriter  # noqa: E402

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
    """The world's sky texture's colour (skyart.py), as its format keeps
    it, red, green, blue."""
    return numpy.array(skyart.settled(envwriter.WORLD_SKY_TEXTURES[0]), float)


def sky_shown(picture, width, height):
    """(True, "") when the sky box shows the sky texture's colour on most
    of its pixels (the rest the clouds' thin edges), else (False, what it
    shows)."""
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


def _settled(base):
    return numpy.array(skyart.settled(base), float)


# Over the cloud layer's rim, bands of rows of the sky box's columns: each
# band's mean is the sky texture's colour, the cloud texture's and the haze
# (which the layer fades into with distance) mixed, within CLOUD_FIT and
# none by less than nothing; one band at least holds CLOUD_SHARE of the
# cloud texture's colour.
CLOUD_BAND = 8
CLOUD_FIT = 6.0
CLOUD_SHARE = 0.12
# A band with more than CLOUD_INK_SHARE of its pixels brighter by
# CLOUD_INK_OVER in every channel than the sky, cloud and haze colours
# shows the layer's digits.
CLOUD_INK_OVER = 8
CLOUD_INK_SHARE = 0.05


def cloud_mix(colour):
    """(weights of the sky, cloud and haze colours, summing to 1, that mix
    nearest to a colour; how far the mix lies from it)."""
    sky = sky_colour()
    towards = numpy.array([_settled(envwriter.WORLD_SKY_TEXTURES[1]) - sky,
                           numpy.array(envwriter.WORLD_GLOBAL_HAZE[::-1], float) - sky]).T
    cloud, haze = numpy.linalg.lstsq(towards, colour - sky, rcond=None)[0]
    return numpy.array([1.0 - cloud - haze, cloud, haze]), float(numpy.abs(towards @ (cloud, haze) + sky - colour).max())


def cloud_shown(picture, width, height):
    """(True, why) when the sky over the cloud layer's rim shows the layer:
    its bands mix the cloud texture's colour into the sky's (by CLOUD_SHARE
    at least in one band) and the haze, and nothing else; else (False,
    why). Without the layer the bands are the bare sky texture's colour."""
    x0, _, x1, _ = sky_box(width, height)
    rim = int(rows(width, height)[2]) - 4
    brightest = numpy.max([sky_colour(), _settled(envwriter.WORLD_SKY_TEXTURES[1]),
                           numpy.array(envwriter.WORLD_GLOBAL_HAZE[::-1], float)], axis=0)
    bands = []
    for y in range(2, rim - CLOUD_BAND + 1, CLOUD_BAND):
        pixels = picture[y:y + CLOUD_BAND, x0:x1].reshape(-1, 3).astype(float)
        # Overhead the layer's texture is near enough to show its digits,
        # drawn in its white ink, brighter in every channel than any mix of
        # the three: those bands are no such mix.
        if float((pixels > brightest + CLOUD_INK_OVER).all(axis=1).mean()) > CLOUD_INK_SHARE:
            continue
        mean = pixels.mean(axis=0)
        weights, off = cloud_mix(mean)
        bands.append((y, mean, weights, off))
    if not bands:
        return False, "no row of the window lies over the cloud layer's rim (row %d)" % rim
    share = max(float(w[1]) for _, _, w, _ in bands)
    off = max(o for *_, o in bands)
    # A share below nothing is a colour none of the three mix to.
    least = min(float(w.min()) for _, _, w, _ in bands)
    why = "over the cloud layer's rim (row %d) the sky, cloud and haze shares of each band of rows: %s; " \
          "the mix is off by %.1f at most" % (rim, [(y, w.round(2).tolist()) for y, _, w, _ in bands], off)
    return share >= CLOUD_SHARE and off <= CLOUD_FIT and least >= -CLOUD_FIT / 100, why


# The map's sounds as the log names them: the long ambience and the field's
# wind everywhere, the pond's within 900 of it (shoresound.WORLD_SOUND).
SOUND_FILES = [sndwriter.LONG_AMBIENT + shoresound.FILE_ID_OFFSET, shoresound.FIELD_SOUND + shoresound.FILE_ID_OFFSET,
               shoresound.POND_SOUND + shoresound.FILE_ID_OFFSET]


def missing_sounds(log):
    """The map's sounds whose start the log does not hold."""
    return [f for f in SOUND_FILES if "Map sound: starts file %d" % f not in log]


# The demo character stands before the pond's middle on the window: the
# boxes lie east of it, on the pond's open water and on the grass by its
# east shore, clear of the character's place (CHARACTER_CLEAR, x and y
# from shoresound.POND_CENTRE).
POND_WATER_AT = (120.0, 0.0)
POND_GRASS_AT = (300.0, -200.0)
# Round the character: half its width and more, from below its feet to over
# its head (gvp.character_box).
CHARACTER_CLEAR = (45.0, -30.0, 150.0)


def pond_boxes(width, height, half=12):
    """Boxes round the pond's open water on the screen and round the grass
    by its east shore, where the hollow has not begun."""
    view = gvp.View(width, height)
    cx, cy = shoresound.POND_CENTRE
    water = (cx + POND_WATER_AT[0], cy + POND_WATER_AT[1], WATER_Z)
    gx, gy = cx + POND_GRASS_AT[0], cy + POND_GRASS_AT[1]
    assert _wet(water) and not _wet((gx, gy, WATER_Z)), (water, (gx, gy))
    cx0, cy0, cx1, cy1 = gvp.character_box(view, *CHARACTER_CLEAR)
    boxes = []
    for point in (water, (gx, gy, gvp.altitude(gx, gy))):
        x, y = view.project(point)
        box = (int(x) - half, int(y) - half // 2, int(x) + half, int(y) + half // 2)
        # A box the character covers judges the character, not the pond.
        assert box[2] <= cx0 or box[0] >= cx1 or box[3] <= cy0 or box[1] >= cy1, (box, (cx0, cy0, cx1, cy1))
        boxes.append(box)
    return boxes


def pond_shown(picture, width, height):
    """(True, "") when the pond shows water: the grass by it drawn,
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


# The foam along the pond's shore (shoresound.POND_SHORE): each strip runs
# from the water line out onto the water along the chain's left normal,
# densest and most opaque along the line; the open chain's ends fade out.
RIM_IN = (4.0, 8.0, 12.0, 16.0)
# Open water beside it, past the strip's reach (64 texels: 55 units).
BESIDE_IN = (90.0, 105.0, 120.0)
RIM_ENDS = 2
RIM_BRIGHTER = 30.0
RIM_SHARE = 0.5
# The game camera's view from the start sees seven of the shore's points past
# the banks, two of them on the tree's mirror image.
RIM_POINTS = 5


def _normal(points, i):
    """The open chain's normal at point i, as the client's strip takes it:
    the left perpendiculars of the two segments either side, summed."""
    sx = sy = 0.0
    for c in range(i - 2, i + 2):
        if 0 <= c <= len(points) - 2:
            sx -= points[c + 1][1] - points[c][1]
            sy += points[c + 1][0] - points[c][0]
    length = math.hypot(sx, sy)
    return (sx / length, sy / length) if length else (0.0, 0.0)


def _prop_boxes(view):
    """Screen boxes round every standing prop in view, foot to top."""
    boxes = []
    for _, x, y, z, top, radius in gvp.props():
        foot, crown = view.project((x, y, z)), view.project((x, y, z - max(top, radius)))
        side = view.project((x + max(radius, 20.0), y, z))
        if foot is None or crown is None or side is None:
            continue
        half = abs(side[0] - foot[0]) + 4
        boxes.append((foot[0] - half, crown[1] - 4, foot[0] + half, foot[1] + 4))
    return boxes


def _seen(view, point, terrain):
    """Whether the eye's ray to a point clears the ground (as the client's
    triangles lay it) by a unit all the way: the pond's near bank hides the
    water line behind it."""
    eye = view.eye
    point = numpy.asarray(point, float)
    steps = int(numpy.linalg.norm(point - eye) / 8.0)
    for t in numpy.linspace(0.0, 1.0, steps, endpoint=False)[1:]:
        q = eye + t * (point - eye)
        if propsworld.ground(q[0], q[1], terrain) < q[2] + 1.0:
            return False
    return True


def rim_pairs(width, height):
    """Per point of the pond's shore in view: (the pixels just off the
    water line, the pixels of open water further in), each on the water's
    plane, seen past the banks and away from the props."""
    view = gvp.View(width, height)
    points = shoresound.POND_SHORE
    assert not shoresound.POND_LOOP
    boxes = _prop_boxes(view)
    terrain = terrainwriter.world_terrain()

    def pixels(point, normal, offsets):
        out = []
        for d in offsets:
            at = (point[0] + d * normal[0], point[1] + d * normal[1], WATER_Z)
            p = view.project(at)
            if p is None or not (0 <= p[0] < width and 0 <= p[1] < height) or not _seen(view, at, terrain):
                return []
            if any(x0 <= p[0] <= x1 and y0 <= p[1] <= y1 for x0, y0, x1, y1 in boxes):
                return []
            out.append((int(p[0]), int(p[1])))
        return out
    pairs = []
    for i in range(RIM_ENDS, len(points) - RIM_ENDS):
        n = _normal(points, i)
        rim, beside = pixels(points[i], n, RIM_IN), pixels(points[i], n, BESIDE_IN)
        if rim and beside:
            pairs.append((rim, beside))
    return pairs


def _watery(colour):
    # Water and foam over it are blue-green; grass, plants and props are not.
    r, g, b = colour
    return b >= r + 15 and g >= r + 15 and max(colour) < 250


def rim_shown(picture, width, height):
    """(True, why) when along the pond's shore the water just off its line
    is brighter (channel sums, the brightest of the point's samples: the
    foam's bands move) than the open water further in by RIM_BRIGHTER at
    RIM_SHARE of the points in view, else (False, why). Without the foam
    the water there is darker than further in: the bank's mirror image
    lies on it."""
    differences = []
    for rim, beside in rim_pairs(width, height):
        a = [picture[y, x].astype(float) for x, y in rim]
        b = [picture[y, x].astype(float) for x, y in beside]
        a = [c for c in a if _watery(c)]
        if not a or not all(_watery(c) for c in b):
            continue
        differences.append(float(max(c.sum() for c in a) - numpy.mean([c.sum() for c in b])))
    if len(differences) < RIM_POINTS:
        return False, "only %d points of the pond's shore show water beside them" % len(differences)
    share = float(numpy.mean(numpy.array(differences) >= RIM_BRIGHTER))
    why = "the shore's rim is brighter than the water beside it by %s at %d points: %.0f%% by %g or more" % (
        [round(d) for d in differences], len(differences), 100 * share, RIM_BRIGHTER)
    return share >= RIM_SHARE, why
