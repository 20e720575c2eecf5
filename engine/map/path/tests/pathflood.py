"""Shapely's view of the terrain flood, for the path flood tests.

pathflood.py <in> <out>. <in> holds cases: "case <name> <t>", t reached
triangles "x0 y0 x1 y1 x2 y2", then "rings <k>" and per ring "ring <n> <m>",
n traced vertices "x y" (first repeated at the end), then m simplified ones.
<out> gets per case "case <name> <union area> <even-odd area> <symmetric
difference> <signed area sum>" and per ring "ring <ours: traced to simplified>
<ours: simplified to traced> <GEOS: traced to simplified> <GEOS: simplified to
traced>", the directed Hausdorff distances of the rings (0 when dropped).
"""

import sys

from shapely.geometry import LineString, Point, Polygon
from shapely.ops import unary_union


def densify(points, step=4.0):
    out = []
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        n = max(1, int(((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5 / step))
        out += [(ax + (bx - ax) * k / n, ay + (by - ay) * k / n) for k in range(n)]
    return out + [points[-1]]


def directed(a, b):
    """The farthest any point of ring a lies from ring b."""
    if len(a) < 2 or len(b) < 2:
        return 0.0
    line = LineString(b)
    return max(line.distance(Point(p)) for p in densify(a))


def signed_area(ring):
    return 0.5 * sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))


def main():
    lines = open(sys.argv[1]).read().split("\n")
    pos = 0
    out = []

    def take():
        nonlocal pos
        pos += 1
        return lines[pos - 1].split()

    while pos < len(lines) and lines[pos].strip():
        _, name, t = take()
        tris = []
        for _ in range(int(t)):
            v = list(map(float, take()))
            tris.append(Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5])]))
        union = unary_union(tris) if tris else Polygon()
        k = int(take()[1])
        rings = []
        for _ in range(k):
            _, n, m = take()
            raw = [tuple(map(float, take())) for _ in range(int(n))]
            simp = [tuple(map(float, take())) for _ in range(int(m))]
            rings.append((raw, simp))
        region = Polygon()
        for raw, _ in rings:
            region = region.symmetric_difference(Polygon(raw).buffer(0))
        signed = sum(signed_area(raw) for raw, _ in rings)
        out.append("case %s %.6f %.6f %.6f %.6f" % (name, union.area, region.area,
                                                   region.symmetric_difference(union).area, signed))
        for raw, simp in rings:
            geos = list(LineString(raw).simplify(136.0, preserve_topology=False).coords)
            out.append("ring %.4f %.4f %.4f %.4f" % (directed(raw, simp), directed(simp, raw),
                                                     directed(raw, geos), directed(geos, raw)))
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


main()
