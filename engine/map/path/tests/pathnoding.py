"""Segment sets and shapely's noding of them, for the path BSP tests.

pathnoding.py <folder> writes noding.txt: per set a line "set <name> <n> <m>",
n segments "x0 y0 x1 y1" in insertion order (start = upper end), then the m
edges of shapely's noded union, each "x0 y0 x1 y1".
"""

import random
import sys

from shapely.geometry import LineString, MultiLineString
from shapely.ops import unary_union


def oriented(a, b):
    if (b[1], b[0]) > (a[1], a[0]):
        a, b = b, a
    return a, b


def random_set(rng, count):
    """Segments at random positions: crossings in general position."""
    out = []
    while len(out) < count:
        a = (rng.uniform(-1000, 1000), rng.uniform(-1000, 1000))
        b = (a[0] + rng.uniform(-600, 600), a[1] + rng.uniform(-600, 600))
        if a != b:
            out.append(oriented(a, b))
    return out


def grid_set(rng, count, size):
    """Segments on a small integer grid in eight directions: shared ends,
    T-junctions, crossings at grid points and collinear overlaps."""
    out = []
    dirs = [(1, 0), (0, 1), (1, 1), (1, -1), (2, 1), (1, 2)]
    while len(out) < count:
        x, y = rng.randint(0, size), rng.randint(0, size)
        dx, dy = rng.choice(dirs)
        k = rng.randint(1, 4)
        b = (x + k * dx, y + k * dy)
        out.append(oriented((float(x), float(y)), (float(b[0]), float(b[1]))))
    return out


def edges(segments):
    union = unary_union(MultiLineString([LineString(s) for s in segments]))
    lines = [union] if union.geom_type == "LineString" else list(union.geoms)
    out, kept = [], []
    for line in lines:
        c = list(line.coords)
        for i in range(len(c) - 1):
            # Crossings computed twice may differ in the last bit and leave
            # one stretch twice in the union: keep it once.
            e = LineString([c[i], c[i + 1]])
            if any(all(k.distance(e.interpolate(f, normalized=True)) < 1e-7 for f in (0, 0.5, 1)) for k in kept):
                continue
            kept.append(e)
            out.append((c[i], c[i + 1]))
    return out


def main():
    sets = []
    for seed in range(4):
        rng = random.Random(100 + seed)
        sets.append(("random%d" % seed, random_set(rng, 60)))
    for seed in range(6):
        rng = random.Random(200 + seed)
        sets.append(("grid%d" % seed, grid_set(rng, 50, 8 + 2 * seed)))
    with open(sys.argv[1] + "/noding.txt", "w") as f:
        for name, segments in sets:
            e = edges(segments)
            f.write("set %s %d %d\n" % (name, len(segments), len(e)))
            for (a, b) in segments:
                f.write("%r %r %r %r\n" % (a[0], a[1], b[0], b[1]))
            for (a, b) in e:
                f.write("%r %r %r %r\n" % (a[0], a[1], b[0], b[1]))


main()
