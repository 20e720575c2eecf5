"""Numpy models of a chunk's box errors (two planes per box, squared
distances, the runtime's table square root and reciprocal), peaks and sample
intensities, apart from the client's code.

trngeomref.py FOLDER SEED writes per case NAME.heights (33 x 33 f32 rows),
NAME.errors (341 bytes), NAME.peaks (341 u16: the vertex number of each box's
highest sample), and, for the intensity cases, NAME.grid (H x W f32 rows),
NAME.intensity (H x W bytes) with "intensity NAME W H ELEVATION" in
cases.txt (and "box NAME" for the others).
"""

import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "tools"))
from worldlib import terrainwriter as tw  # noqa: E402

F = np.float32


def table_bits(value):
    return (struct.unpack("<I", struct.pack("<f", value))[0] - 0x3F000000) & 0xFFFFFFFF


def root_argument(j):
    return (1.0 + (j + 1) / 128.0) / 2.0 if j < 128 else 1.0 + (j - 127) / 128.0


SQRT = [table_bits(math.sqrt(root_argument(j))) for j in range(256)]
RECIP = [table_bits(1.0 / (1.0 + (i + 0.5) / 256.0)) for i in range(256)]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", float(x)))[0]


def from_bits(u):
    return F(struct.unpack("<f", struct.pack("<I", u & 0xFFFFFFFF))[0])


def fast_sqrt(x):
    u = bits(x)
    return from_bits(SQRT[(u >> 16) & 0xFF] + (((u >> 24) + 63) << 23))


def fast_recip(x):
    u = bits(x)
    return from_bits(RECIP[(u >> 15) & 0xFF] - (u & 0xFF800000) + 0x7E800001)


def plane(q, r, s):
    """Normal (s - r) x (q - r) made unit length, and -n.q, in float32."""
    a = [F(s[i] - r[i]) for i in range(3)]
    b = [F(q[i] - r[i]) for i in range(3)]
    n = [F(a[1] * b[2] - a[2] * b[1]), F(a[2] * b[0] - a[0] * b[2]), F(a[0] * b[1] - a[1] * b[0])]
    total = F(F(n[0] * n[0] + n[1] * n[1]) + n[2] * n[2])
    length = F(np.sqrt(total))
    n = [F(v / length) for v in n]
    return n + [F(-F(F(n[0] * q[0] + n[1] * q[1]) + n[2] * q[2]))]


def boxes():
    out = [(32, 0, 0)]
    for p in range(341):
        s, x, y = out[p]
        h = s // 2
        out += [(h, x + (j & 1) * h, y + (j >> 1) * h) for j in range(4)]
    return out


def box_errors(h):
    errors = []
    d = F(96)
    for size, bx, by in boxes()[:341]:
        w = F(96 * size)
        z = lambda i, j: F(h[by + j, bx + i])  # noqa: E731
        upper = plane((F(0), F(0), z(0, 0)), (w, F(0), z(size, 0)), (F(0), -w, z(0, size)))
        lower = plane((F(0), -w, z(0, size)), (w, F(0), z(size, 0)), (w, -w, z(size, size)))
        total = F(0)
        for j in range(size + 1):
            for i in range(size + 1):
                p = upper if i + j <= size else lower
                dist = F(F(F(F(p[0] * d) * F(i)) - F(F(p[1] * d) * F(j))) + F(p[2] * z(i, j))) + p[3]
                dist = F(dist)
                total = F(total + F(dist * dist))
        if total <= 0:
            errors.append(0)
            continue
        value = F(F(F(4) * fast_sqrt(total)) * fast_recip(F((size + 1) * (size + 1))))
        errors.append(255 if value >= 255 else int(np.rint(np.float64(value))))
    return errors


def peaks(h, numbering):
    out = []
    for size, bx, by in boxes()[:341]:
        block = h[by:by + size + 1, bx:bx + size + 1]
        j, i = np.unravel_index(np.argmin(block), block.shape)
        out.append(numbering[(bx + i, by + j)])
    return out


def main(folder, seed):
    rng = np.random.default_rng(seed)
    os.makedirs(folder, exist_ok=True)
    # The vertex numbers, from the tables' own rules (first reached by the
    # splits, level by level).
    import trntablesref
    trntablesref.main(folder)
    with open(os.path.join(folder, "verts.txt")) as f:
        numbering = {tuple(int(v) for v in line.split()): i for i, line in enumerate(f)}
    cases = []
    y, x = np.mgrid[0:33, 0:33].astype(np.float64)
    shapes = [
        rng.uniform(-500, 500, (33, 33)),
        -300 * np.exp(-((x - 12) ** 2 + (y - 20) ** 2) / 40) + rng.uniform(-2, 2, (33, 33)),
        np.where(x > 17, -2000.0, 0.0) + rng.uniform(-1, 1, (33, 33)),
        rng.uniform(-30000, 30000, (33, 33)),
        3 * x - 7 * y + rng.uniform(-0.01, 0.01, (33, 33)),
    ]
    for n, heights in enumerate(shapes):
        h = heights.astype(np.float32)
        name = "box%d" % n
        with open(os.path.join(folder, name + ".heights"), "wb") as f:
            f.write(h.astype("<f4").tobytes())
        with open(os.path.join(folder, name + ".errors"), "wb") as f:
            f.write(bytes(box_errors(h)))
        with open(os.path.join(folder, name + ".peaks"), "wb") as f:
            f.write(np.array(peaks(h, numbering), dtype="<u2").tobytes())
        cases.append("box " + name)
    for n in range(4):
        w, hgt = [(33, 33), (64, 32), (7, 40), (96, 64)][n]
        grid = rng.uniform(-800, 800, (hgt, w)).astype(np.float32)
        if n == 3:
            grid = np.array(tw.world_terrain().decoded, dtype=np.float32)
            hgt, w = grid.shape
        elevation = float(F([0.7, 0.0, 1.5707964, 0.6981317][n]))
        name = "light%d" % n
        with open(os.path.join(folder, name + ".grid"), "wb") as f:
            f.write(grid.astype("<f4").tobytes())
        with open(os.path.join(folder, name + ".intensity"), "wb") as f:
            f.write(np.array(tw.intensity(grid, elevation), dtype=np.uint8).tobytes())
        cases.append("intensity %s %d %d %.9g" % (name, w, hgt, elevation))
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")
    return 0


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
