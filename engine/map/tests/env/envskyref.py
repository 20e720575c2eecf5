#!/usr/bin/env python3
"""A model of the sky's geometry, written from the dome's ring table and the
sun sprite's construction apart from the C++: numpy evaluates the dome of
the far distance and the sun quads of random sun angles and sizes.

Usage: envskyref.py SEED SUNS

Writes to stdout, little-endian: u32 vertex count, per vertex f32 x, y, z,
u32 colour, f32 u, v; u32 index count and u32 indices; u32 sun count, per
sun f32 angle, f32 size, f32 distance, u32 drawn, 4 corners of f32 x, y, z,
u, v (zeros when not drawn)."""

import math
import struct
import sys

import numpy as np

FAR = 33941.0
RINGS = [(0, 1, 1), (0.03125, 1, 0.96875), (0.0625, 1, 0.9375), (0.125, 1, 0.875), (0.25, 1, 0.75), (1, 1, 0.25),
         (1, 0.5, 0.125), (1, 0.25, 0.0625), (1, 0.125, 0.03125), (1, 0.0625, 0.015625), (1, 0, 0.001953)]


def dome(d):
    s = np.arange(24)
    a = 2 * math.pi * s / 23
    out = []
    for h, r, v in RINGS:
        shade = int(math.floor(max(1.0, 255 * (1 - v) ** 2)))
        color = 0xFF000000 | shade << 16 | shade << 8 | shade
        for k in range(24):
            out.append((math.cos(a[k]) * r * d, math.sin(a[k]) * r * d, -h * d, color, 1 - k / 23, v))
    idx = []
    for k in range(10):
        for s_ in range(23):
            p, q = 24 * k + s_, 24 * k + (s_ + 1) % 24
            idx += [p, q + 24, q, p, p + 24, q + 24]
    return out, idx


def sun(angle, size, distance):
    """Corners of the sprite for the sun light (cos, 0, sin) of the angle.
    Where the sun stands straight overhead or underfoot the horizontal axis
    is the one a sun just short of the quarter turn has."""
    if size == 0:
        return None
    d = -np.array([math.cos(angle), 0.0, math.sin(angle)])
    c = d * distance
    flat = d[0] ** 2 + d[1] ** 2
    if flat > 1e-12:
        u = np.array([d[1], -d[0], 0.0])
        u /= np.linalg.norm(u)
        v = np.array([d[0] * d[2], d[1] * d[2], -flat])
        v /= np.linalg.norm(v)
    else:
        u = np.array([0.0, 1.0, 0.0])
        v = np.array([-1.0 if d[2] > 0 else 1.0, 0.0, 0.0])
    s = size * 25000
    corners = [(-1, 1, 0, 0), (1, 1, 1, 0), (-1, -1, 0, 1), (1, -1, 1, 1)]
    return [tuple(c + (su * u + sv * v) * s) + (tu, tv) for su, sv, tu, tv in corners]


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    vertices, indices = dome(FAR)
    out = struct.pack("<I", len(vertices))
    for x, y, z, color, u, v in vertices:
        out += struct.pack("<3fI2f", x, y, z, color, u, v)
    out += struct.pack("<I", len(indices)) + struct.pack("<%dI" % len(indices), *indices)
    out += struct.pack("<I", count)
    for i in range(count):
        # Angles as the map stores them (a byte of a turn), the quarter turns
        # among them; a size of 0 now and then.
        byte = [64, 192][i % 2] if i % 5 == 0 else int(rng.integers(0, 256))
        angle = float(np.float32(byte * 2 * math.pi / 256))
        size = 0.0 if i % 9 == 4 else float(np.float32(rng.integers(1, 256) / 256))
        distance = FAR if i % 3 else float(np.float32(rng.uniform(1000, 40000)))
        quad = sun(angle, size, distance)
        out += struct.pack("<3fI", angle, size, distance, 1 if quad else 0)
        for corner in quad or [(0.0,) * 5] * 4:
            out += struct.pack("<5f", *corner)
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
