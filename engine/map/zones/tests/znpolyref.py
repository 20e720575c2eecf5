"""Random zone polygons with point, segment, circle and cell questions answered
by shapely, for the zone set's BSP and coverage masks.

usage: znpolyref.py SEED COUNT  -> little-endian records on stdout:
  u32 n, n x (f32 x, f32 y), u32 convex
  u32 points,   each f32 x, y, u8 inside
  u32 segments, each f32 x, y, dx, dy, u8 someInside, u8 allInside
  u32 circles,  each f32 x, y, r, u8 within, u8 disjoint
  u32 cells,    each i32 cx, cy, u8 code (0 outside, 1 border, 3 inside)
Every question keeps clear of the polygon's edges, where float rounding may
answer either way.
"""
import math
import random
import struct
import sys

import numpy as np
from shapely.geometry import LineString, Point, Polygon, box

HALF = 3072.0
CELL = 192.0
CLEAR = 1.0


def f32(v):
    return float(np.float32(v))


def make_polygon(rng):
    convex = rng.random() < 0.4
    n = rng.randint(3, 12) if convex else rng.randint(5, 40)
    cx, cy = rng.uniform(-2000, 2000), rng.uniform(-2000, 2000)
    base = rng.uniform(150, 1000)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    pts = []
    for a in angles:
        r = base if convex else base * rng.uniform(0.25, 1.0)
        pts.append((f32(cx + r * math.cos(a)), f32(cy + r * math.sin(a))))
    poly = Polygon(pts)
    if not poly.is_valid or poly.area < 100:
        return None
    if convex and not poly.equals(poly.convex_hull):
        return None
    # The angles run counter-clockwise; main() turns every second polygon
    # clockwise, so zones are met drawn either way round.
    return pts, poly, convex


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = bytearray()
    made = 0
    while made < count:
        made_poly = make_polygon(rng)
        if not made_poly:
            continue
        pts, poly, convex = made_poly
        if made % 2:
            pts.reverse()
        made += 1
        boundary = poly.exterior
        minx, miny, maxx, maxy = poly.bounds
        out += struct.pack("<I", len(pts))
        for x, y in pts:
            out += struct.pack("<ff", x, y)
        out += struct.pack("<I", 1 if convex else 0)

        def rand_point():
            return (f32(rng.uniform(minx - 200, maxx + 200)), f32(rng.uniform(miny - 200, maxy + 200)))

        points = []
        while len(points) < 200:
            p = rand_point()
            if boundary.distance(Point(p)) > CLEAR:
                points.append((p, poly.contains(Point(p))))
        out += struct.pack("<I", len(points))
        for (x, y), inside in points:
            out += struct.pack("<ffB", x, y, inside)

        segments = []
        while len(segments) < 100:
            a = rand_point()
            d = (f32(rng.uniform(-600, 600)), f32(rng.uniform(-600, 600)))
            b = (a[0] + d[0], a[1] + d[1])
            line = LineString([a, b])
            if line.length < 5:
                continue
            if boundary.distance(Point(a)) <= CLEAR or boundary.distance(Point(b)) <= CLEAR:
                continue
            if any(line.distance(Point(v)) <= CLEAR for v in pts):
                continue
            some_in = line.intersection(poly).length > 0
            all_in = poly.contains(line)
            segments.append((a, d, some_in, all_in))
        out += struct.pack("<I", len(segments))
        for a, d, some_in, all_in in segments:
            out += struct.pack("<ffffBB", a[0], a[1], d[0], d[1], some_in, all_in)

        circles = []
        while len(circles) < 100:
            c = rand_point()
            r = f32(rng.uniform(4, 300))
            centre = Point(c)
            dist = boundary.distance(centre)
            reach = max(centre.distance(Point(v)) for v in pts)
            # The test's reciprocal is approximate: keep clear by its error.
            if abs(dist - r) <= CLEAR + 0.01 * reach:
                continue
            inside = poly.contains(centre)
            circles.append((c, r, inside and dist > r, not inside and dist > r))
        out += struct.pack("<I", len(circles))
        for c, r, within, disjoint in circles:
            out += struct.pack("<fffBB", c[0], c[1], r, within, disjoint)

        cells = []
        x0, x1 = math.floor(max(minx, -HALF) / CELL) - 1, math.ceil(min(maxx, HALF) / CELL) + 1
        y0, y1 = math.floor(max(miny, -HALF) / CELL) - 1, math.ceil(min(maxy, HALF) / CELL) + 1
        for cy in range(y0, y1):
            for cx in range(x0, x1):
                cell = box(cx * CELL, cy * CELL, cx * CELL + CELL, cy * CELL + CELL)
                edge = cell.exterior
                if any(edge.distance(Point(v)) <= CLEAR for v in pts):
                    continue
                if any(boundary.distance(Point(p)) <= CLEAR for p in edge.coords):
                    continue
                if poly.contains(cell):
                    code = 3
                elif edge.intersects(boundary):
                    code = 1
                else:
                    code = 0
                cells.append((cx, cy, code))
        out += struct.pack("<I", len(cells))
        for cx, cy, code in cells:
            out += struct.pack("<iiB", cx, cy, code)
    sys.stdout.buffer.write(bytes(out))


if __name__ == "__main__":
    main()
