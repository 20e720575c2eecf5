#!/usr/bin/env python3
"""A model of the water's generated textures and surface disc, written from
their formulas apart from the C++: numpy evaluates every mip level of the
fresnel ramp (256 x 4, A 8), the sun highlight (256 x 256, L 8) and the
perturbation (256 x 256, VU 88, amplitude 0.75 per level), and the disc of
a radius.

Usage: waterref.py RADIUS

Writes to stdout, little-endian: for fresnel, highlight and perturbation in
turn, u32 level count, then per level u32 width, u32 height and its bytes;
then u32 vertex count with f32 x, y, z, nx, ny, nz each, u32 index count
and u16 indices."""

import math
import struct
import sys

import numpy as np


def chain(width, height):
    k = 0
    while True:
        yield width, height, k
        if width == 1 and height == 1:
            return
        width, height, k = max(1, width // 2), max(1, height // 2), k + 1


def fresnel(w, h, _k):
    j = np.arange(w, dtype=np.float64)
    row = np.floor(255.0 / (1.0 + j / w) ** 8).astype(np.uint8)
    return np.tile(row, (h, 1))


def grid(w, h):
    y, x = np.meshgrid(np.arange(h, dtype=np.float64) / h - 0.5, np.arange(w, dtype=np.float64) / w - 0.5,
                       indexing="ij")
    return x, y


def highlight(w, h, _k):
    x, y = grid(w, h)
    r = np.sqrt(x * x + y * y)
    return np.floor(np.clip(255.0 * (1.0 - r / 0.6) ** 8, 0.0, 255.0)).astype(np.uint8)


def perturbation(w, h, k):
    e = 0.75 ** k
    x, y = grid(w, h)
    a1, a2 = (0.85 * y - x) * 80.0, (y + x) * 55.0
    a3, a4 = (y + x) * 140.0, (0.85 * x - y) * 150.0
    u = (32 * e * (np.cos(a2) + np.cos(a1)) + 24 * e * (np.cos(a3) + np.cos(a4))).astype(np.float32)
    v = (32 * e * (np.sin(a2) + np.sin(a1)) + 24 * e * (np.sin(a3) + np.sin(a4))).astype(np.float32)
    # Rounding half to even, as the runtime's rounding does.
    out = np.empty((h, w, 2), dtype=np.int8)
    out[:, :, 0] = np.rint(u).astype(np.int8)
    out[:, :, 1] = np.rint(v).astype(np.int8)
    return out


def disc(radius):
    verts = [(0.0, 0.0, 0.0, 0.0, 0.0, -1.0)]
    for a in range(16):
        r = (a / 15.0) ** 2 * radius
        for d in range(24):
            t = 2 * math.pi * d / 23.0
            verts.append((math.cos(t) * r, math.sin(t) * r, 0.0, 0.0, 0.0, -1.0))
    idx = []
    for i in range(23):
        idx += [0, i + 2, i + 1]
    idx += [0, 1, 24]
    for c in range(15):
        for e in range(23):
            p, q = 24 * c + 1 + e, 24 * c + 1 + (e + 1) % 24
            idx += [p, q, q + 24, p, q + 24, p + 24]
    return np.array(verts, dtype=np.float32), np.array(idx, dtype=np.uint16)


def main():
    radius = float(sys.argv[1])
    out = sys.stdout.buffer
    for make, w, h in ((fresnel, 256, 4), (highlight, 256, 256), (perturbation, 256, 256)):
        levels = list(chain(w, h))
        out.write(struct.pack("<I", len(levels)))
        for lw, lh, k in levels:
            out.write(struct.pack("<II", lw, lh))
            out.write(make(lw, lh, k).astype("<u1" if make is not perturbation else "<i1").tobytes())
    v, i = disc(radius)
    out.write(struct.pack("<I", len(v)))
    out.write(v.astype("<f4").tobytes())
    out.write(struct.pack("<I", len(i)))
    out.write(i.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
