"""Writer of Bloated sight chunks (map file chunk type 17).

Written apart from the client's reader. A model is a list of convex solids,
each {flags, planes (nx, ny, nz, d)} with a point q inside when
n . q + d <= 0 for every plane. A placement puts a model into the world with a
model-to-world matrix (three rows of (a, b, c, t)); the chunk stores its
inverse. Placements are sorted into a two-dimensional k-d tree over the map
rectangle by the extents of their solids' corners: a node holding five
placements splits at its midpoint, alternating x and y, and a placement
larger than a quarter of a node stays there; one crossing a split goes into
both children; flat or coincident placements stop splitting at a bounded
depth, and flat frames are left out. Nodes are written depth first, the high
child before the low.
"""

import itertools
import struct

import numpy as np

MAGIC = 0x53474854
VERSION = 2
NO_KEY = 0xFFFFFFFF
TREE, PLACEMENTS, MODELS, END = 0, 1, 2, 255
LEAF = 5
# A placement narrower than this weighs as this wide against a node, and the
# tree ends at this depth: flat or coincident placements stop splitting.
MIN_SIDE = 1.0
MAX_DEPTH = 48


class Solid:
    def __init__(self, planes, flags=8):
        self.planes = [tuple(float(v) for v in p) for p in planes]
        self.flags = flags


class Model:
    def __init__(self, solids):
        self.solids = list(solids)
        self.offset = None

    def corners(self):
        """The corners of every solid (model space); None when a solid has none."""
        points = []
        for solid in self.solids:
            planes = np.array(solid.planes, dtype=np.float64)
            kept = []
            for i, j, k in itertools.combinations(range(len(planes)), 3):
                m = planes[[i, j, k], :3]
                if abs(np.linalg.det(m)) < 0.01:
                    continue
                q = np.linalg.solve(m, -planes[[i, j, k], 3])
                if np.all(planes[:, :3] @ q + planes[:, 3] <= 0.01):
                    kept.append(q)
            if not kept:
                return None
            points.extend(kept)
        return np.array(points)


class Placement:
    def __init__(self, model, matrix, key=NO_KEY):
        self.model = model
        self.matrix = np.array(matrix, dtype=np.float64).reshape(3, 4)
        self.key = key
        self.index = None

    def world(self, points):
        return points @ self.matrix[:, :3].T + self.matrix[:, 3]

    def inverse(self):
        a = self.matrix[:, :3]
        # A mirrored placement has a negative determinant and an inverse all
        # the same; only a flat one is written as it is.
        if abs(np.linalg.det(a)) <= 1e-8:
            return self.matrix
        inv = np.linalg.inv(a)
        return np.hstack([inv, (-inv @ self.matrix[:, 3]).reshape(3, 1)])


def box(x0, y0, z0, x1, y1, z1, flags=8):
    """An axis-aligned box as a solid."""
    return Solid([(-1, 0, 0, x0), (1, 0, 0, -x1), (0, -1, 0, y0), (0, 1, 0, -y1), (0, 0, -1, z0), (0, 0, 1, -z1)],
                 flags)


def translation(x, y, z):
    return [[1, 0, 0, x], [0, 1, 0, y], [0, 0, 1, z]]


class _Node:
    def __init__(self, rect, split):
        self.rect = rect
        self.split = split
        self.low = self.high = None
        self.items = []
        self.offset = None


def _area(r):
    return (r[2] - r[0]) * (r[3] - r[1])


def _weight(r):
    return max(r[2] - r[0], MIN_SIDE) * max(r[3] - r[1], MIN_SIDE)


def _insert(node, item, axis, depth=0):
    if (node.low or len(node.items) >= LEAF) and depth < MAX_DEPTH and _weight(item[1]) <= _area(node.rect) / 4:
        if not node.low:
            _split(node, axis, depth)
        _push(node, item, axis, depth)
    else:
        node.items.append(item)


def _split(node, axis, depth):
    x0, y0, x1, y1 = node.rect
    if axis == 0:
        low, high = (x0, y0, node.split, y1), (node.split, y0, x1, y1)
        other = (y0 + y1) / 2
    else:
        low, high = (x0, y0, x1, node.split), (x0, node.split, x1, y1)
        other = (x0 + x1) / 2
    node.low, node.high = _Node(low, other), _Node(high, other)
    items, node.items = node.items, []
    for item in items:
        _push(node, item, axis, depth)


def _push(node, item, axis, depth):
    lo, hi = (item[1][0], item[1][2]) if axis == 0 else (item[1][1], item[1][3])
    if node.split <= lo:
        _insert(node.high, item, axis ^ 1, depth + 1)
    elif node.split >= hi:
        _insert(node.low, item, axis ^ 1, depth + 1)
    else:
        _insert(node.low, item, axis ^ 1, depth + 1)
        _insert(node.high, item, axis ^ 1, depth + 1)


def _walk(node):
    if node:
        yield node
        yield from _walk(node.high)
        yield from _walk(node.low)


def extent(placement):
    """The placement's rectangle (x0, y0, x1, y1) in the map plane, or None."""
    corners = placement.model.corners()
    if corners is None:
        return None
    w = placement.world(corners)
    return (float(w[:, 0].min()), float(w[:, 1].min()), float(w[:, 0].max()), float(w[:, 1].max()))


def blocks(placements, rect):
    """The tree, placement and model blocks of the placements over the map rectangle."""
    root = _Node(tuple(rect), (rect[0] + rect[2]) / 2)
    for p in placements:
        p.index = None
        p.model.offset = None
    for p in placements:
        # A flat frame has no inverse: such a placement is left out.
        if not p.model.solids or np.linalg.det(p.matrix[:, :3]) == 0:
            continue
        e = extent(p)
        if e is not None:
            _insert(root, (p, e), 0)
    nodes = list(_walk(root))
    models = bytearray()
    for node in nodes:
        for p, _ in node.items:
            m = p.model
            if m.offset is not None:
                continue
            m.offset = len(models)
            models += struct.pack("<I", len(m.solids))
            at = len(models) + 4 * len(m.solids)
            solids = bytearray()
            for s in m.solids:
                models += struct.pack("<I", at + len(solids))
                solids += struct.pack("<II", s.flags, len(s.planes))
                for plane in s.planes:
                    solids += struct.pack("<4f", *plane)
            models += solids
    place = bytearray()
    for node in nodes:
        for p, _ in node.items:
            if p.index is not None:
                continue
            p.index = len(place) // 56
            place += struct.pack("<I", p.model.offset)
            place += struct.pack("<12f", *p.inverse().reshape(12))
            place += struct.pack("<I", p.key)
    tree = bytearray()
    for node in nodes:
        node.offset = len(tree)
        tree += struct.pack("<IIfI", 0, 0, node.split, len(node.items))
        tree += b"".join(struct.pack("<I", p.index) for p, _ in node.items)
    for node in nodes:
        struct.pack_into("<II", tree, node.offset, node.low.offset if node.low else 0,
                         node.high.offset if node.high else 0)
    return bytes(tree), bytes(place), bytes(models)


def sub(tag, data):
    return struct.pack("<BI", tag, len(data)) + data


def chunk_of(tree, place, models, magic=MAGIC, version=VERSION):
    return (struct.pack("<II", magic, version) + sub(TREE, tree) + sub(PLACEMENTS, place) + sub(MODELS, models) +
            sub(END, b""))


def bloated_chunk(placements, rect):
    """The Bloated sight chunk of the placements over the map rectangle."""
    return chunk_of(*blocks(placements, rect))


def stripped_chunk():
    return struct.pack("<II", MAGIC, VERSION)
