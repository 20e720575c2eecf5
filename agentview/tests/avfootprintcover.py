"""Checks footprints against their quads with shapely.

Reads lines from a file: "Q x0 y0 x1 y1 x2 y2 x3 y3" opens a print (its quad's
corners), "T ax ay bx by cx cy" adds one of its triangles. For every print the
triangles must tile the quad: their union equals the quad, they do not
overlap, and none crosses a 96-unit cell line or a cell's diagonal (y - x on a
multiple of 96). Prints "ok <prints> <triangles>" or one line per fault.
"""
import math
import sys

from shapely.geometry import Polygon
from shapely.ops import unary_union

CELL = 96.0
TOL = 1e-3


def crosses_grid(tri):
    # The triangle must lie in one cell half: every vertex on the same side
    # (or on) of each line through it.
    xs = [p[0] for p in tri]
    ys = [p[1] for p in tri]
    ds = [p[1] - p[0] for p in tri]
    for values in (xs, ys, ds):
        lo = math.floor(min(values) / CELL + 1e-5)
        hi = math.ceil(max(values) / CELL - 1e-5)
        if hi - lo > 1:
            return True
    return False


def check(quad, tris, faults, index):
    q = Polygon(quad)
    area = q.area
    if area <= 0:
        faults.append(f"print {index}: empty quad")
        return
    polys = [Polygon(t) for t in tris]
    total = sum(p.area for p in polys)
    union = unary_union(polys)
    tol = TOL * max(1.0, area)
    if abs(total - area) > tol:
        faults.append(f"print {index}: triangles cover {total} of {area}")
    if q.symmetric_difference(union).area > tol:
        faults.append(f"print {index}: union differs by {q.symmetric_difference(union).area}")
    for t in tris:
        if crosses_grid(t):
            faults.append(f"print {index}: triangle {t} crosses a cell line")
            break


def main():
    faults = []
    prints = 0
    triangles = 0
    quad = None
    tris = []
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            nums = [float(v) for v in parts[1:]]
            pts = list(zip(nums[0::2], nums[1::2]))
            if parts[0] == "Q":
                if quad is not None:
                    check(quad, tris, faults, prints)
                quad, tris = pts, []
                prints += 1
            elif parts[0] == "T":
                tris.append(pts)
                triangles += 1
    if quad is not None:
        check(quad, tris, faults, prints)
    for fault in faults[:20]:
        print(fault)
    if not faults:
        print(f"ok {prints} {triangles}")


main()
