"""Writer of Bloated path chunks (map file chunk type 8).

Written apart from the client's reader. Each path map is given as rings of
(x, y) vertices (an outer ring and holes; the inside is found by parity) and
is cut into trapezoids by horizontal lines through every vertex (slabs). The
point-location graph is a tree: Y nodes over the slab boundaries, then X
nodes over the segments of each slab. Edges of a ring may be portals, given
as {(ring, edge): (pair map, pair key, flags)}; an edge is the one from vertex
edge to vertex edge + 1.
"""

import math
import struct

MAGIC = 0xEEFE704C
VERSION = 12
NONE = 0xFFFFFFFF
NO_PORTAL = 0xFFFF
Y_BASE = 0x40000000
SINK_BASE = 0x80000000


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


class PathMapSource:
    def __init__(self, rings, portals=None, seeds=None):
        self.rings = [list(r) for r in rings]
        self.portals = dict(portals or {})
        self.seeds = list(seeds or [])


def _sub(tag, data):
    return struct.pack("<BI", tag, len(data)) + data


def _x_at(seg, y):
    (ax, ay), (bx, by) = seg[0], seg[1]
    if ay == by:
        return min(ax, bx)
    return ax + (bx - ax) * (y - ay) / (by - ay)


def decompose(src):
    """The trapezoids, query nodes and portals of one path map."""
    vertices = []
    segments = []  # (upper index, lower index, portal key or None)
    for r, ring in enumerate(src.rings):
        base = len(vertices)
        vertices.extend((float(x), float(y)) for x, y in ring)
        n = len(ring)
        for e in range(n):
            i, j = base + e, base + (e + 1) % n
            a, b = vertices[i], vertices[j]
            if a[1] == b[1]:
                continue
            upper, lower = (i, j) if (a[1], a[0]) > (b[1], b[0]) else (j, i)
            segments.append((upper, lower, src.portals.get((r, e))))
    ys = sorted(set(v[1] for v in vertices))
    traps = []  # dicts
    slabs = []  # per slab: (ordered segments, trapezoid index per interior region)
    for k in range(len(ys) - 1):
        y0, y1 = ys[k], ys[k + 1]
        ym = (y0 + y1) / 2
        crossing = [s for s in segments if vertices[s[1]][1] <= y0 and vertices[s[0]][1] >= y1]
        crossing.sort(key=lambda s: _x_at((vertices[s[0]], vertices[s[1]]), ym))
        regions = {}
        for i in range(0, len(crossing) - 1, 2):
            left, right = crossing[i], crossing[i + 1]
            ls = (vertices[left[0]], vertices[left[1]])
            rs = (vertices[right[0]], vertices[right[1]])
            t = {
                "slab": k,
                "yTop": f32(y1), "yBottom": f32(y0),
                "tl": f32(_x_at(ls, y1)), "tr": f32(_x_at(rs, y1)),
                "bl": f32(_x_at(ls, y0)), "br": f32(_x_at(rs, y0)),
                "left": left, "right": right,
                "above": [], "below": [], "pl": NO_PORTAL, "pr": NO_PORTAL,
            }
            regions[i + 1] = len(traps)
            traps.append(t)
        slabs.append((crossing, regions))
    # Neighbours: trapezoids of adjacent slabs whose sides overlap with length.
    by_slab = {}
    for idx, t in enumerate(traps):
        by_slab.setdefault(t["slab"], []).append(idx)
    for idx, t in enumerate(traps):
        for u in by_slab.get(t["slab"] + 1, []):
            o = traps[u]
            lo, hi = max(t["tl"], o["bl"]), min(t["tr"], o["br"])
            if hi > lo:
                t["above"].append(u)
                o["below"].append(idx)
    for t in traps:
        t["above"].sort(key=lambda u: traps[u]["bl"])
        t["below"].sort(key=lambda u: traps[u]["tl"])
        if len(t["above"]) > 2 or len(t["below"]) > 2:
            raise ValueError("more than two neighbours: give vertices distinct y")
    # Portals: trapezoids whose left or right side lies on a portal edge.
    portal_keys = []
    refs = []
    portals = []
    for s in segments:
        if s[2] is None:
            continue
        left_of = [i for i, t in enumerate(traps) if t["right"] == s]
        right_of = [i for i, t in enumerate(traps) if t["left"] == s]
        members = left_of or right_of
        pidx = len(portals)
        for i in left_of:
            traps[i]["pr"] = pidx
        for i in right_of:
            traps[i]["pl"] = pidx
        members.sort(key=lambda i: traps[i]["yBottom"])
        portals.append((len(members), len(refs)) + tuple(s[2]))
        refs.extend(members)
        portal_keys.append(s[2])
    # Query tree.
    xnodes, ynodes = [], []

    def new_y(vertex):
        ynodes.append([vertex, NONE, NONE])
        return len(ynodes) - 1

    def slab_tree(k):
        crossing, regions = slabs[k]

        def build(lo, hi):  # regions lo..hi inclusive
            if lo == hi:
                return SINK_BASE + regions[lo] if lo in regions else NONE
            mid = (lo + hi + 1) // 2  # segment mid - 1 separates regions < mid from >= mid
            s = crossing[mid - 1]
            xnodes.append([s[0], s[1], NONE, NONE])
            me = len(xnodes) - 1
            xnodes[me][2] = build(lo, mid - 1)
            xnodes[me][3] = build(mid, hi)
            return me

        return build(0, len(crossing)) if crossing else NONE

    def vertex_at(y):
        return next(i for i, v in enumerate(vertices) if v[1] == y)

    def boundary_tree(lo, hi):  # slabs lo..hi inclusive
        if lo == hi:
            return slab_tree(lo)
        mid = (lo + hi + 1) // 2
        me = new_y(vertex_at(ys[mid]))
        ynodes[me][1] = boundary_tree(mid, hi)
        ynodes[me][2] = boundary_tree(lo, mid - 1)
        return Y_BASE + me

    root_type = 2
    if len(ys) >= 2:
        bottom = new_y(vertex_at(ys[0]))
        top = new_y(vertex_at(ys[-1]))
        ynodes[bottom][1] = Y_BASE + top
        ynodes[top][2] = boundary_tree(0, len(ys) - 2)
        root_type = 1
    return {
        "vertices": vertices, "traps": traps, "x": xnodes, "y": ynodes,
        "refs": refs, "portals": portals, "root": root_type,
    }


def encode_map(src, d=None):
    d = d or decompose(src)
    traps = d["traps"]
    out = b""
    counts = (len(src.seeds), len(d["vertices"]), len(traps), len(d["x"]), len(d["y"]), len(traps),
              len(d["portals"]), len(d["refs"]))
    out += _sub(0, struct.pack("<8I", *counts))
    out += _sub(11, b"".join(struct.pack("<2f", *s) for s in src.seeds))
    out += _sub(1, b"".join(struct.pack("<2f", *v) for v in d["vertices"]))
    rec = b""
    for t in traps:
        nb = [t["above"][i] if i < len(t["above"]) else NONE for i in range(2)]
        nb += [t["below"][i] if i < len(t["below"]) else NONE for i in range(2)]
        rec += struct.pack("<4I2H6f", *nb, t["pl"], t["pr"], t["yTop"], t["yBottom"], t["tl"], t["tr"], t["bl"],
                           t["br"])
    out += _sub(2, rec)
    out += _sub(3, struct.pack("<B", d["root"]))
    out += _sub(4, b"".join(struct.pack("<4I", *n) for n in d["x"]))
    out += _sub(5, b"".join(struct.pack("<3I", *n) for n in d["y"]))
    out += _sub(6, b"".join(struct.pack("<I", i) for i in range(len(traps))))
    out += _sub(10, b"".join(struct.pack("<I", i) for i in d["refs"]))
    out += _sub(9, b"".join(struct.pack("<HHHHB", *p) for p in d["portals"]))
    return out


def obstacle_grid(rect, circles):
    """Sub-record 13's data: circles in every 1024-unit cell that their square,
    grown by 100, overlaps; each cell lists its circles newest first."""
    x0, y0, x1, y1 = rect
    cols = max(0, math.ceil((x1 - x0) / 1024))
    rows = max(0, math.ceil((y1 - y0) / 1024))
    cells = [[] for _ in range(cols * rows)]
    for (x, y, r) in circles:
        if r == 0:
            continue
        left, right = max(x - r - 100, x0), min(x + r + 100, x1)
        bottom, top = max(y - r - 100, y0), min(y + r + 100, y1)
        if (right - left) * (top - bottom) <= 0:
            continue
        for row in range(math.floor((y1 - top) / 1024), math.ceil((y1 - bottom) / 1024)):
            for col in range(math.floor((left - x0) / 1024), math.ceil((right - x0) / 1024)):
                if 0 <= row < rows and 0 <= col < cols:
                    cells[row * cols + col].insert(0, (x, y, r))
    out = struct.pack("<3H", cols, rows, sum(len(c) for c in cells))
    flat = []
    for c in cells:
        out += struct.pack("<BH", len(c), len(flat))
        flat.extend(c)
    out += b"".join(struct.pack("<3f", *c) for c in flat)
    return out


def bloated_chunk(maps, props=(), rect=(0, 0, 0, 0), circles=(), start_points=((0.0, 0.0),), sequence=1,
                  mismatch=0, checksum=0, decomposed=None):
    """decomposed: optional decompositions of the maps, as decompose() gives
    them (possibly altered)."""
    out = struct.pack("<3I", MAGIC, VERSION, sequence)
    out += _sub(7, struct.pack("<H", len(start_points)) + b"".join(struct.pack("<2f", *p) for p in start_points))
    decomposed = decomposed or [None] * len(maps)
    body = struct.pack("<I", len(maps)) + b"".join(encode_map(m, d) for m, d in zip(maps, decomposed))
    out += _sub(8, body)
    out += _sub(12, struct.pack("<H", len(props)) + b"".join(struct.pack("<H", p) for p in props))
    out += _sub(13, obstacle_grid(rect, circles))
    out += _sub(14, struct.pack("<IB", checksum, mismatch))
    out += struct.pack("<B", 255)
    return out
