#!/usr/bin/env python3
"""Fixtures of the sight tests: chunks of the world's sight writer and, for
random scenes, the answers of a brute-force oracle.

Usage: sightcases.py OUTDIR

The oracle builds every solid of every placement from its planes with
scipy's HalfspaceIntersection (grown by the query's thickness), takes the
hull of the corners into the world, and clips each query segment against the
hull's own facets in double precision, over every placement (no tree).

Writes:
  edges.bin                 placements for the hand-made edge cases
  random<seed>.bin / .txt   random scenes; the .txt holds "state key value"
                            lines, then "q ax ay az bx by bz mask thickness
                            blocked fraction strict"; strict 0 marks grazing
                            answers and thick answers the tree need not find
  bad-<name>.bin            chunks the import must refuse
  built<seed>.scene / .bin / .txt
                            a random scene as the map hands it to the
                            builder (models' solids; placements by position,
                            u, w, scale and key), the writer's chunk of it,
                            and the oracle's answers as for random scenes
"""

import math
import os
import random
import struct
import sys

import numpy as np
from scipy.spatial import ConvexHull, HalfspaceIntersection

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "worldlib"))
import sightwriter as sw  # noqa: E402

RECT = (0.0, 0.0, 8192.0, 8192.0)
# Fractions closer than this to a grazing touch are not compared.
MARGIN = 2e-3


def edges():
    """Boxes for the edge-case table of sightquery_test.cpp."""
    def at(solids, matrix=None, key=sw.NO_KEY):
        return sw.Placement(sw.Model(solids), matrix or sw.translation(0, 0, 0), key)

    rotated = [[0, -2, 0, 2500], [2, 0, 0, 2500], [0, 0, 1, 0]]
    return [
        at([sw.box(1000, 1000, -200, 1100, 1100, 0, 8)]),
        at([sw.box(1000, 2000, -200, 1100, 2100, 0, 4)]),
        at([sw.box(1000, 3000, -200, 1100, 3100, 0, 8 | 1)], key=77),
        at([sw.box(1000, 3200, -200, 1100, 3300, 0, 8 | 2)], key=78),
        # Two solids of one model, moved to y = 500.
        at([sw.box(700, -50, -200, 750, 50, 0), sw.box(300, -50, -200, 350, 50, 0)], sw.translation(0, 500, 0)),
        # 200 x 40 turned a quarter and doubled: x 2460..2540, y 2300..2700.
        at([sw.box(-100, -20, -50, 100, 20, 0)], rotated),
        # Just below the root's split (x 2048) and a child's (y 2048).
        at([sw.box(1950, 500, -200, 2040, 600, 0)]),
        at([sw.box(500, 1950, -200, 600, 2040, 0)]),
        # Mirrored and doubled along x: x 2800..2900, y 3500..3600.
        at([sw.box(50, 3500, -200, 100, 3600, 0)], [[-2, 0, 0, 3000], [0, 1, 0, 0], [0, 0, 1, 0]]),
    ]


def random_solid(rng, radius):
    """A convex solid around the model origin: planes tangent to spheres of
    radius 0.5 to 1 times the given one, with a box that keeps it bounded."""
    planes = []
    for _ in range(rng.randint(4, 9)):
        v = np.array([rng.gauss(0, 1) for _ in range(3)])
        v /= np.linalg.norm(v)
        planes.append((*v, -radius * rng.uniform(0.5, 1.0)))
    for axis in range(3):
        for sign in (-1, 1):
            n = [0.0, 0.0, 0.0]
            n[axis] = sign
            planes.append((*n, -radius))
    return planes


def random_matrix(rng, center):
    a = rng.uniform(0, 2 * math.pi)
    tilt = rng.uniform(-0.3, 0.3)
    s = rng.uniform(0.5, 2.0)
    ca, sa, ct, st = math.cos(a), math.sin(a), math.cos(tilt), math.sin(tilt)
    rz = np.array([[ca, -sa, 0], [sa, ca, 0], [0, 0, 1]])
    rx = np.array([[1, 0, 0], [0, ct, -st], [0, st, ct]])
    m = rz @ rx * s
    return np.hstack([m, np.array(center).reshape(3, 1)])


def scene(rng, count):
    placements = []
    for i in range(count):
        radius = rng.choice([30, 60, 120, 250]) if rng.random() < 0.95 else 1500
        solids = []
        for _ in range(rng.randint(1, 2)):
            flags = rng.choice([4, 8, 8, 12])
            if rng.random() < 0.2:
                flags |= rng.choice([1, 2])
            solids.append(sw.Solid(random_solid(rng, radius), flags))
        center = (rng.uniform(RECT[0], RECT[2]), rng.uniform(RECT[1], RECT[3]), rng.uniform(-400, 0))
        placements.append(sw.Placement(sw.Model(solids), random_matrix(rng, center), key=1000 + i))
    return placements


def hull_of(solid, matrix, grow):
    """World facets (n, d with n . q + d <= 0 inside) and corners of a solid grown by `grow`."""
    halfspaces = np.array([(nx, ny, nz, d - grow) for nx, ny, nz, d in solid.planes], dtype=np.float64)
    corners = HalfspaceIntersection(halfspaces, np.zeros(3)).intersections
    world = corners @ matrix[:, :3].T + matrix[:, 3]
    return ConvexHull(world).equations, world


_hulls = {}


def hull_cached(solid, matrix, grow, a=None, b=None):
    """hull_of, kept for the thin solids; a thick one is only built when the
    segment's box comes near the solid (None otherwise)."""
    # Keyed by the solid and its matrix, both kept alive with the entry.
    key = (id(solid), id(matrix))
    if key not in _hulls:
        _hulls[key] = hull_of(solid, matrix, 0.0) + (solid, matrix)
    if a is None:
        return _hulls[key]
    if grow == 0:
        return _hulls[key][0]
    corners = _hulls[key][1]
    # Growing the planes moves corners by at most grow x scale x (a generous factor).
    reach = grow * np.abs(matrix[:, :3]).sum(axis=1).max() * 20
    lo = np.minimum(a, b)
    hi = np.maximum(a, b)
    if np.any(corners.min(axis=0) - reach > hi) or np.any(corners.max(axis=0) + reach < lo):
        return None
    return hull_of(solid, matrix, grow)[0]


_extents = {}


def extent_of(p):
    """The world corners of every solid of a placement."""
    if id(p) not in _extents:
        _extents[id(p)] = (np.vstack([hull_cached(solid, p.matrix, 0.0)[1] for solid in p.model.solids]), p)
    return _extents[id(p)][0]


def clip(equations, a, b):
    """(start inside, entry or None, margin): the margin is how far (as a
    fraction of the segment) the answer is from changing: the start's
    distance to the surface, or the length of the part inside (or of the gap
    between leaving the last plane and entering the next)."""
    d = b - a
    length = max(np.linalg.norm(d), 1e-9)
    n, off = equations[:, :3], equations[:, 3]
    va = n @ a + off
    dn = n @ d
    worst = va.max()
    with np.errstate(divide="ignore", invalid="ignore"):
        t = -va / dn
    if np.any((dn == 0) & (va > 0)):
        t0 = math.inf
    else:
        t0 = max(0.0, t[dn < 0].max(initial=-math.inf))
    t1 = min(1.0, t[dn > 0].min(initial=math.inf))
    inside = worst <= 0
    margin = min(abs(worst) / length, abs(t1 - t0))
    return inside, (t0 if t0 <= t1 else None), margin


def answer(placements, states, a, b, mask, thickness):
    """Fraction of the first hit over every placement (1 for none) and whether it is strict."""
    mask = mask or 8
    best = 1.0
    best_in_reach = True
    strict = True
    for p in placements:
        state = states.get(p.key, 0)
        lo = extent_of(p)
        # Far from the segment's box (by more than the margin and the
        # thickness) a placement cannot be touched.
        reach = MARGIN * np.linalg.norm(b - a) + 1 + thickness * 20 * np.abs(p.matrix[:, :3]).sum(axis=1).max()
        if np.any(lo.min(axis=0) - reach > np.maximum(a, b)) or np.any(lo.max(axis=0) + reach < np.minimum(a, b)):
            continue
        for solid in p.model.solids:
            if not solid.flags & mask & 0xC:
                continue
            if solid.flags & 1 and state != 1 or solid.flags & 2 and state != 2:
                continue
            equations = hull_cached(solid, p.matrix, thickness, a, b)
            if equations is None:
                continue
            inside, enter, margin = clip(equations, a, b)
            if margin < MARGIN:
                strict = False
            if inside:
                if thickness > 0:
                    f = 0.0
                else:
                    continue
            elif enter is None:
                continue
            else:
                f = enter
            if f < best:
                best = f
                h = a + (b - a) * f
                w = thickness
                best_in_reach = bool(lo[:, 0].min() - w <= h[0] <= lo[:, 0].max() + w and
                                     lo[:, 1].min() - w <= h[1] <= lo[:, 1].max() + w)
    if thickness > 0 and not best_in_reach:
        strict = False
    return best, strict


def queries(rng, placements, count, thick):
    out = []
    for _ in range(count):
        if rng.random() < 0.6:
            p = rng.choice(placements)
            c = p.matrix[:, 3]
            target = c + np.array([rng.gauss(0, 300), rng.gauss(0, 300), rng.gauss(0, 100)])
            start = np.array([rng.uniform(RECT[0], RECT[2]), rng.uniform(RECT[1], RECT[3]), rng.uniform(-600, 100)])
            end = target + (target - start) * rng.uniform(0.0, 0.5)
        else:
            start = np.array([rng.uniform(RECT[0], RECT[2]), rng.uniform(RECT[1], RECT[3]), rng.uniform(-600, 100)])
            end = np.array([rng.uniform(RECT[0], RECT[2]), rng.uniform(RECT[1], RECT[3]), rng.uniform(-600, 100)])
        # The query sees the points as f32.
        start = np.array([np.float32(v) for v in start], dtype=np.float64)
        end = np.array([np.float32(v) for v in end], dtype=np.float64)
        mask = rng.choice([0, 4, 8, 12])
        thickness = float(np.float32(rng.uniform(1, 40))) if thick else 0.0
        out.append((start, end, mask, thickness))
    return out


def write_random(folder, seed):
    rng = random.Random(seed)
    placements = scene(rng, 80)
    with open(os.path.join(folder, "random%d.bin" % seed), "wb") as f:
        f.write(sw.bloated_chunk(placements, RECT))
    # Gates: some keys set to 1 or 2, one key no placement has.
    states = {1000 + i: rng.choice([1, 2]) for i in rng.sample(range(len(placements)), 30)}
    states[99999] = 1
    lines = ["state %d %d" % kv for kv in sorted(states.items())]
    for start, end, mask, thickness in queries(rng, placements, 300, False) + queries(rng, placements, 150, True):
        f, strict = answer(placements, states, start, end, mask, thickness)
        lines.append("q %r %r %r %r %r %r %d %r %d %r %d" % (
            *(float(v) for v in start), *(float(v) for v in end), mask, thickness, f < 1.0, f, strict))
    with open(os.path.join(folder, "random%d.txt" % seed), "w") as f:
        f.write("\n".join(lines) + "\n")


def placement_transform(position, u, w, c):
    """The model-to-world rows of a placement, in 32-bit floats, each
    operation rounded as the client rounds it."""
    f = np.float32
    u, w, c = [f(v) for v in u], [f(v) for v in w], f(c)
    rows = [[-c * (u[1] * w[2] - u[2] * w[1]), c * (u[2] * w[0] - u[0] * w[2]), -c * (u[0] * w[1] - u[1] * w[0]),
             f(position[0])],
            [-c * u[0], c * u[1], -c * u[2], f(position[1])],
            [-c * w[0], c * w[1], -c * w[2], f(position[2])]]
    return [[float(v) for v in row] for row in rows]


def write_built(folder, seed):
    rng = random.Random(seed)
    models = []
    for i in range(30):
        radius = rng.choice([30, 60, 120, 250]) if rng.random() < 0.95 else 1500
        solids = []
        for _ in range(rng.randint(1, 2)):
            flags = rng.choice([4, 8, 8, 12])
            if rng.random() < 0.2:
                flags |= rng.choice([1, 2])
            solids.append(sw.Solid([tuple(float(np.float32(v)) for v in p) for p in random_solid(rng, radius)],
                                   flags))
        models.append(sw.Model(solids))
    # Three parallel planes meet nowhere: no placement of it is kept.
    models.append(sw.Model([sw.Solid([(1, 0, 0, -10), (-1, 0, 0, -10), (1, 0, 0, -20)])]))
    sources, placements = [], []
    for i in range(90):
        m = rng.randrange(len(models))
        a, t = rng.uniform(0, 2 * math.pi), rng.uniform(-0.3, 0.3)
        u = (math.cos(a) * math.cos(t), math.sin(a) * math.cos(t), math.sin(t))
        w = (-math.cos(a) * math.sin(t), -math.sin(a) * math.sin(t), math.cos(t))
        u, w = [float(np.float32(v)) for v in u], [float(np.float32(v)) for v in w]
        scale = float(np.float32(rng.uniform(0.5, 2.0)))
        position = [float(np.float32(v)) for v in (rng.uniform(RECT[0], RECT[2]), rng.uniform(RECT[1], RECT[3]),
                                                      rng.uniform(-400, 0))]
        key = 2000 + i if rng.random() < 0.8 else sw.NO_KEY
        sources.append((m, position, u, w, scale, key))
        placements.append(sw.Placement(models[m], placement_transform(position, u, w, scale), key))
    out = bytearray(struct.pack("<I", len(models)))
    for model in models:
        out += struct.pack("<I", len(model.solids))
        for solid in model.solids:
            out += struct.pack("<II", solid.flags, len(solid.planes))
            out += b"".join(struct.pack("<4f", *p) for p in solid.planes)
    out += struct.pack("<I", len(sources))
    for m, position, u, w, scale, key in sources:
        out += struct.pack("<I10fI", m, *position, *u, *w, scale, key)
    with open(os.path.join(folder, "built%d.scene" % seed), "wb") as f:
        f.write(bytes(out))
    with open(os.path.join(folder, "built%d.bin" % seed), "wb") as f:
        f.write(sw.bloated_chunk(placements, RECT))
    kept = [p for p in placements if p.model.corners() is not None]
    states = {k: rng.choice([1, 2]) for k in rng.sample(sorted({p.key for p in kept} - {sw.NO_KEY}), 20)}
    lines = ["state %d %d" % kv for kv in sorted(states.items())]
    for start, end, mask, thickness in queries(rng, kept, 300, False) + queries(rng, kept, 150, True):
        f, strict = answer(kept, states, start, end, mask, thickness)
        lines.append("q %r %r %r %r %r %r %d %r %d %r %d" % (
            *(float(v) for v in start), *(float(v) for v in end), mask, thickness, f < 1.0, f, strict))
    with open(os.path.join(folder, "built%d.txt" % seed), "w") as f:
        f.write("\n".join(lines) + "\n")


def bad_chunks():
    """Refused chunks, each made from a small good one."""
    good = [sw.Placement(sw.Model([sw.box(10 * i, 0, -10, 10 * i + 5, 5, 0)]), sw.translation(100 * i, 100, 0))
            for i in range(7)]
    tree, place, models = sw.blocks(good, RECT)
    assert struct.unpack_from("<I", tree, 0)[0] != 0, "the root must have split"
    low, high = struct.unpack_from("<II", tree, 0)
    high = high or low

    def patch(block, offset, fmt, *values):
        b = bytearray(block)
        struct.pack_into(fmt, b, offset, *values)
        return bytes(b)

    solid0 = struct.unpack_from("<I", models, 4)[0]
    nodes, pending = [], [0]
    while pending:
        o = pending.pop()
        nodes.append(o)
        pending += [c for c in struct.unpack_from("<II", tree, o) if c]
    held = next(o for o in nodes if struct.unpack_from("<I", tree, o + 12)[0])
    # A node after the root that has a node before it, not its parent.
    later = max(nodes)
    out = {
        "magic": sw.chunk_of(tree, place, models, magic=0x53474855),
        "version": sw.chunk_of(tree, place, models, version=3),
        "placements57": sw.chunk_of(tree, place + b"\0", models),
        "no-end": sw.chunk_of(tree, place, models)[:-5],
        "end-tag": sw.chunk_of(tree, place, models)[:-5] + sw.sub(7, b""),
        "tags-swapped": (struct.pack("<II", sw.MAGIC, sw.VERSION) + sw.sub(1, place) + sw.sub(0, tree) +
                         sw.sub(2, models) + sw.sub(255, b"")),
        "tree-short": sw.chunk_of(tree[:12], place, models),
        "child-self": sw.chunk_of(patch(tree, high, "<I", high), place, models),
        "child-backward": sw.chunk_of(patch(tree, later, "<I", min(o for o in nodes if o)), place, models),
        "child-past-end": sw.chunk_of(patch(tree, 0, "<I", len(tree)), place, models),
        "child-shared": sw.chunk_of(patch(tree, 0, "<II", low, low), place, models),
        "node-count": sw.chunk_of(patch(tree, 12, "<I", 0x40000000), place, models),
        "placement-index": sw.chunk_of(patch(tree, held + 16, "<I", len(place) // 56), place, models),
        "model-offset": sw.chunk_of(tree, patch(place, 0, "<I", len(models) - 2), models),
        "model-count": sw.chunk_of(tree, place, patch(models, 0, "<I", 0x40000001)),
        "solid-offset": sw.chunk_of(tree, place, patch(models, 4, "<I", len(models) - 4)),
        "plane-count": sw.chunk_of(tree, place, patch(models, solid0 + 4, "<I", 0x10000001)),
        "plane-none": sw.chunk_of(tree, place, patch(models, solid0 + 4, "<I", 0)),
    }
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "edges.bin"), "wb") as f:
        f.write(sw.bloated_chunk(edges(), (0, 0, 4096, 4096)))
    with open(os.path.join(folder, "good.bin"), "wb") as f:
        good = [sw.Placement(sw.Model([sw.box(10 * i, 0, -10, 10 * i + 5, 5, 0)]), sw.translation(100 * i, 100, 0))
                for i in range(7)]
        f.write(sw.bloated_chunk(good, RECT))
    for name, data in bad_chunks().items():
        with open(os.path.join(folder, "bad-%s.bin" % name), "wb") as f:
            f.write(data)
    for seed in (1, 2, 3):
        write_random(folder, seed)
    write_built(folder, 4)


if __name__ == "__main__":
    main()
