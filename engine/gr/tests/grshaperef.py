#!/usr/bin/env python3
"""Reference model of the simple shapes, of picking and of the culling
grid's footprint, written with numpy apart from the C++ code.

    grshaperef.py shapes IN OUT   vertices and indices of the builders
    grshaperef.py pick IN OUT     nearest hits of rays, cylinders and cones
    grshaperef.py cull IN OUT     grid cells that a camera's footprint touches

Inputs and outputs are little-endian.

shapes: u32 case count; per case u32 kind (0 box, 1 cylinder, 2 disc,
3 rectangle), six f32 parameters, u32 rings, u32 mapping. Box: min x, y, z,
max x, y, z. Cylinder: centre x, y, radius, z0, z1. Disc: centre x, y, z,
radius. Rectangle: x0, y0, x1, y1, depth. Output per case: u32 vertex count,
8 f32 per vertex (position, normal, u, v), u32 index count, u32 indices.

pick: u32 triangle count, 9 f32 per triangle (corners A, B, C); u32 query
count; per query u32 shape (0 ray, 1 cylinder, 2 cone), f32 radius or
slope, origin (3 f32), direction (3 f32), f32 far limit. Distances are
z = direction . (point - origin). Only triangles whose normal
(C - B) x (A - B) does not point along the direction are seen. Output per
query: ray: f32 nearest distance (inf: none), u32 1 when a hit or a miss
lies within a hair of an edge; cylinder and cone: f32 nearest distance of
a dense sampling inside the shape, f32 the same inside a slightly larger
shape (inf: none).

cull: u32 case count; per case f32 step x, step y, then 5 points (apex and
the four far corners, 3 f32 each), s32 first row, end row. Output per case:
per row in the range two s32, the smallest and the end column (exclusive)
of the cells that the footprint (the convex hull of the five points seen
from above) touches, {0, 0} for none.
"""
import sys

import numpy as np

F32 = np.float32


class Reader:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        self.pos = 0

    def take(self, dtype, n):
        value = np.frombuffer(self.data, dtype, n, self.pos)
        self.pos += np.dtype(dtype).itemsize * n
        return value

    def u32(self):
        return int(self.take('<u4', 1)[0])

    def s32(self):
        return int(self.take('<i4', 1)[0])

    def f32(self, n=1):
        v = self.take('<f4', n)
        return v[0] if n == 1 else v


def angles(n):
    """Single-precision angles grown by the single-precision step."""
    step = F32(6.2831855) / F32(n)
    out, a = [], F32(0)
    for _ in range(n + 1):
        out.append(a)
        a = F32(a + step)
    return out


def box(p):
    m, M = p[:3], p[3:]
    cx, cy = F32((m[0] + M[0]) * F32(0.5)), F32((m[1] + M[1]) * F32(0.5))
    X = [m[0], M[0]]
    Y = [m[1], M[1]]
    verts = []
    # Caps: centre, then corners counter-clockwise from (min, min).
    ring = [(0, 0), (1, 0), (1, 1), (0, 1)]
    for z, nz, vc, vr in ((m[2], -1, 0, 0.25), (M[2], 1, 1, 0.75)):
        verts.append((cx, cy, z, 0, 0, nz, 0, vc))
        for k, (i, j) in enumerate(ring):
            verts.append((X[i], Y[j], z, 0, 0, nz, 0.25 * k, vr))
    # Sides: the band v 0.25..0.75, u running around the box.
    sides = [((0, 0), (1, 0), (0, -1, 0), 0.0, 0.25), ((1, 0), (1, 1), (1, 0, 0), 0.25, 0.5),
             ((1, 1), (0, 1), (0, 1, 0), 0.5, 0.75), ((0, 1), (0, 0), (-1, 0, 0), 0.75, 1.0)]
    for a, b, n, u0, u1 in sides:
        verts.append((X[a[0]], Y[a[1]], m[2]) + n + (u0, 0.25))
        verts.append((X[b[0]], Y[b[1]], m[2]) + n + (u1, 0.25))
        verts.append((X[a[0]], Y[a[1]], M[2]) + n + (u0, 0.75))
        verts.append((X[b[0]], Y[b[1]], M[2]) + n + (u1, 0.75))
    idx = []
    for j in range(4):
        idx += [0, (j + 1) % 4 + 1, j + 1]
    for j in range(4):
        idx += [5, 6 + j, 6 + (j + 1) % 4]
    for s in range(4):
        b = 10 + 4 * s
        idx += [b, b + 1, b + 2, b + 2, b + 1, b + 3]
    return verts, idx


def cylinder(p, n):
    cx, cy, r, z0, z1 = p[:5]
    L = F32(np.arctan2(F32(abs(F32(z1 - z0)) * F32(0.5)), r, dtype=F32) / F32(3.1415927))
    vT, vB = F32(0.5) + L, F32(0.5) - L
    a = angles(n)
    a[n] = F32(0)
    rim = [(F32(cx + r * np.cos(t, dtype=F32)), F32(cy + r * np.sin(t, dtype=F32)), np.cos(t, dtype=F32),
            np.sin(t, dtype=F32), F32(i) / F32(n)) for i, t in enumerate(a)]
    verts = [(cx, cy, z1, 0, 0, 1, 0.5, 1)]
    verts += [(x, y, z1, 0, 0, 1, u, vT) for x, y, c, s, u in rim]
    verts += [(cx, cy, z0, 0, 0, -1, 0.5, 0)]
    verts += [(x, y, z0, 0, 0, -1, u, vB) for x, y, c, s, u in rim]
    for x, y, c, s, u in rim:
        verts += [(x, y, z1, c, s, 0, u, vT), (x, y, z0, c, s, 0, u, vB)]
    idx = []
    for j in range(n):
        idx += [0, j + 1, j + 2]
    for j in range(n):
        idx += [n + 2, n + 4 + j, n + 3 + j]
    for j in range(n):
        s = 2 * n + 4 + 2 * j
        idx += [s, s + 1, s + 2, s + 2, s + 1, s + 3]
    return verts, idx


def disc(p, n, mapping):
    cx, cy, cz, r = p[:4]
    verts = [(cx, cy, cz, 0, 0, -1) + ((0.5, 0.5) if mapping == 1 else (0, 0))]
    for t in angles(n)[:n]:
        c, s = np.cos(t, dtype=F32), np.sin(t, dtype=F32)
        uv = (F32(0.5) + F32(0.5) * c, F32(0.5) - F32(0.5) * s) if mapping == 1 else (c, s)
        verts.append((F32(cx + r * c), F32(cy + r * s), cz, 0, 0, -1) + uv)
    idx = []
    for k in range(1, n + 1):
        idx += [0, k % n + 1, k]
    return verts, idx


def rect(p, mapping):
    x0, y0, x1, y1, z = p[:5]
    uv = [(0, 1), (0, 0), (1, 1), (1, 0)] if mapping == 1 else [(-1, -1), (-1, 1), (1, -1), (1, 1)]
    pos = [(x0, y0), (x0, y1), (x1, y0), (x1, y1)]
    return [pos[i] + (z, 0, 0, -1) + uv[i] for i in range(4)], [0, 1, 2, 2, 1, 3]


def cmd_shapes(r, out):
    for _ in range(r.u32()):
        kind = r.u32()
        p = r.f32(6)
        rings, mapping = r.u32(), r.u32()
        build = [lambda: box(p), lambda: cylinder(p, rings), lambda: disc(p, rings, mapping),
                 lambda: rect(p, mapping)][kind]
        verts, idx = build()
        out.write(np.uint32(len(verts)).tobytes())
        out.write(np.array(verts, dtype='<f4').tobytes())
        out.write(np.uint32(len(idx)).tobytes())
        out.write(np.array(idx, dtype='<u4').tobytes())


def ray_hit(tris, o, d, far):
    A, B, C = tris[:, 0], tris[:, 1], tris[:, 2]
    n = np.cross(C - B, A - B)
    nd = n @ d
    front = nd < 0
    with np.errstate(divide='ignore', invalid='ignore'):
        t = np.einsum('ij,ij->i', n, A - o) / nd
        p = o + t[:, None] * d
        # Barycentric coordinates of the plane point.
        area = np.einsum('ij,ij->i', n, n)
        ba = np.einsum('ij,ij->i', np.cross(C - B, p - B), n) / area
        bb = np.einsum('ij,ij->i', np.cross(A - C, p - C), n) / area
        bc = 1 - ba - bb
    margin = np.minimum(np.minimum(ba, bb), bc)
    z = t * (d @ d)
    ok = front & (margin >= 0) & (z >= 0) & (z < far)
    near = front & (np.abs(margin) < 1e-3) & (z > -1e-3)
    near |= front & (margin >= 0) & ((np.abs(z) < 1e-3) | (np.abs(z - far) < 1e-3))
    best = np.min(z[ok]) if ok.any() else np.inf
    return best, bool(near.any())


def shape_hit(tris, shape, size, o, d, far, grow):
    n = np.cross(tris[:, 2] - tris[:, 1], tris[:, 0] - tris[:, 1])
    tris = tris[(n @ d) <= 0]
    # Only triangles whose bounding sphere comes near the shape are sampled.
    dn = d / np.linalg.norm(d)
    centre = tris.mean(1) - o
    reach = np.linalg.norm(tris - (centre + o)[:, None, :], axis=2).max(1)
    along = centre @ dn
    off = np.sqrt(np.maximum(np.einsum('ij,ij->i', centre, centre) - along * along, 0))
    if shape == 1:
        limit = size + grow
    else:
        limit = (size + grow) * np.maximum(along + reach, 0) * np.linalg.norm(d)
    tris = tris[off - reach <= limit + 1e-6]
    if len(tris) == 0:
        return np.inf
    N = 160
    i, j = np.meshgrid(np.arange(N + 1), np.arange(N + 1))
    keep = i + j <= N
    w = np.stack([i[keep], j[keep], N - i[keep] - j[keep]], 1) / N
    pts = np.einsum('kc,tcx->tkx', w, tris).reshape(-1, 3) - o
    z = pts @ d
    dn = d / np.linalg.norm(d)
    along = pts @ dn
    rr = np.einsum('ij,ij->i', pts, pts) - along * along
    if shape == 1:
        inside = rr <= (size + grow) ** 2
    else:
        inside = (rr <= ((size + grow) * z) ** 2) & (z > 0)
    inside &= (z >= 0) & (z < far)
    return np.min(z[inside]) if inside.any() else np.inf


def cmd_pick(r, out):
    tris = r.f32(9 * r.u32()).astype(np.float64).reshape(-1, 3, 3)
    for _ in range(r.u32()):
        shape = r.u32()
        size = float(r.f32())
        o = r.f32(3).astype(np.float64)
        d = r.f32(3).astype(np.float64)
        far = float(r.f32())
        if shape == 0:
            best, near = ray_hit(tris, o, d, far)
            out.write(np.float32(best).tobytes() + np.uint32(near).tobytes())
        else:
            exact = shape_hit(tris, shape, size, o, d, far, 0.0)
            wide = shape_hit(tris, shape, size, o, d, far, 0.05)
            out.write(np.float32(exact).tobytes() + np.float32(wide).tobytes())


def cmd_cull(r, out):
    for _ in range(r.u32()):
        step = r.f32(2).astype(np.float64)
        pts = r.f32(15).astype(np.float64).reshape(5, 3)[:, :2]
        lo, hi = r.s32(), r.s32()
        # Dense rasterisation of the convex hull of the five points: points
        # on a fine grid inside every hull edge, plus the hull's own edges.
        hull = convex_hull(pts)
        mn, mx = pts.min(0), pts.max(0)
        xs = np.linspace(mn[0], mx[0], 700)
        ys = np.linspace(mn[1], mx[1], 700)
        X, Y = np.meshgrid(xs, ys)
        P = np.stack([X.ravel(), Y.ravel()], 1)
        inside = np.ones(len(P), bool)
        for k in range(len(hull)):
            a, b = hull[k], hull[(k + 1) % len(hull)]
            inside &= (b[0] - a[0]) * (P[:, 1] - a[1]) - (b[1] - a[1]) * (P[:, 0] - a[0]) >= -1e-9
        P = P[inside]
        edge = []
        for k in range(len(hull)):
            a, b = hull[k], hull[(k + 1) % len(hull)]
            s = np.linspace(0, 1, 2000)[:, None]
            edge.append(a + s * (b - a))
        P = np.concatenate([P] + edge)
        col = np.floor(P[:, 0] / step[0]).astype(np.int64)
        row = np.floor(P[:, 1] / step[1]).astype(np.int64)
        for rr in range(lo, hi):
            sel = col[row == rr]
            if sel.size:
                out.write(np.array([sel.min(), sel.max() + 1], '<i4').tobytes())
            else:
                out.write(np.array([0, 0], '<i4').tobytes())


def convex_hull(pts):
    """Counter-clockwise hull (monotone chain)."""
    p = sorted(map(tuple, pts))
    if len(set(p)) < 3:
        return np.array(p)

    def half(seq):
        h = []
        for q in seq:
            while len(h) >= 2 and (h[-1][0] - h[-2][0]) * (q[1] - h[-2][1]) - (h[-1][1] - h[-2][1]) * (q[0] - h[-2][0]) <= 0:
                h.pop()
            h.append(q)
        return h

    lower, upper = half(p), half(reversed(p))
    return np.array(lower[:-1] + upper[:-1])


def main():
    command, inp, outp = sys.argv[1:4]
    r = Reader(inp)
    with open(outp, 'wb') as out:
        {'shapes': cmd_shapes, 'pick': cmd_pick, 'cull': cmd_cull}[command](r, out)


if __name__ == '__main__':
    main()
