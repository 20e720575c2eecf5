#!/usr/bin/env python3
"""What the world map's conversion hands the path build (tools/worldlib),
for path_cgal_bench: the Stripped path chunk, the terrain's samples, and the
path vertex records and portal points of the map's collision outline and of
its props, as the client derives them.

Usage: pathcgalworld.py SOURCE_DIR OUT
Writes OUT (the Stripped chunk) and OUT.txt: the rectangle, style and flood
flag; the sample dims and heights; the records (x y z map flags key pair);
the portal points; the start points; the prop table."""

import os
import struct
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import mapobjwriter, mapwriter, pathworld, propsworld, terrainwriter  # noqa: E402

# The collision outline's vertex flags (mapobjwriter's values 1 and 2) and
# the edge ids, from 0x8000; the last vertex of each shape ends it.
EDGE_A, EDGE_B, LAST, FIRST_EDGE = 0xC, 0x14, 0x2, 0x8000


def collision_records():
    records, points, edge = [], [], FIRST_EDGE
    for shape in mapobjwriter.WORLD_COLLISION:
        opened = False
        for k, (x, y, value) in enumerate(shape):
            if opened:
                points.append((x, y))
            flags = (EDGE_A if value & 1 else 0) | (EDGE_B if value & 2 else 0)
            key = 0
            opened = False
            if value & 3:
                key, edge, opened = edge, edge + 1, True
                points.append((x, y))
            if k == len(shape) - 1:
                flags |= LAST
            records.append((float(x), float(y), 0.0, 0, flags, key, 0))
        if opened:
            points.append(shape[0][:2])
    return records, points


def props_records():
    """The Bloated props chunk's collision vertices, owners and portal
    points (propsworld.bloated)."""
    chunk = propsworld.bloated()
    at, records, owners, points = 5, [], [], []
    while True:
        tag, length = struct.unpack_from("<BI", chunk, at)
        body = chunk[at + 5:at + 5 + length]
        at += 5 + length
        if tag == propsworld.TAG_END:
            break
        count = struct.unpack_from("<I", body)[0] if len(body) >= 4 else 0
        if tag == propsworld.TAG_COLLISION:
            records = [struct.unpack_from("<3fIIHH", body, 4 + 24 * k) for k in range(count)]
        elif tag == propsworld.TAG_OWNERS:
            owners = list(struct.unpack_from("<%dH" % count, body, 4))
        elif tag == propsworld.TAG_PORTALS:
            points = [struct.unpack_from("<2f", body, 4 + 8 * k) for k in range(count)]
    return records, owners, points


def main():
    out = sys.argv[2]
    rect = mapwriter.WORLD_RECT
    with open(out, "wb") as f:
        f.write(pathworld.stripped(rect, mapwriter.WORLD_STARTS))
    heights = terrainwriter.world_terrain().decoded
    collision, collision_points = collision_records()
    props, owners, props_points = props_records()
    records = collision + props
    points = collision_points + props_points
    table = [0xFFFF] + owners[1:] if owners else [0xFFFF]
    lines = ["%r %r %r %r 3 0" % tuple(rect), "%d %d" % (len(heights[0]), len(heights)),
             " ".join(repr(float(v)) for row in heights for v in row), str(len(records))]
    lines += ["%r %r %r %d %d %d %d" % tuple(r) for r in records]
    lines += [str(len(points))] + ["%r %r" % tuple(p) for p in points]
    starts = pathworld.start_points(mapwriter.WORLD_STARTS)
    lines += [str(len(starts))] + ["%r %r" % tuple(p) for p in starts]
    lines += [str(len(table)), " ".join(str(v) for v in table)]
    with open(out + ".txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
