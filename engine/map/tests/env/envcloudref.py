#!/usr/bin/env python3
"""A model of the cloud layers' generated data, written from the disc's
construction and the alpha rule apart from the C++: numpy evaluates the
disc, and the alpha of random height fields in float32 as the client
computes it (texel (i, j) reads vertex (x0 + floor(i W / Wt), y0 +
floor(j H / Ht)); the band is twice the fade band's share of the
altitude; the alpha falls from 1 at the altitude less the band to 0 at
the altitude).

Usage: envcloudref.py SEED CASES

Writes to stdout, little-endian: u32 vertex count, per vertex f32 x, y, z,
u32 colour, f32 u, v; u32 index count and u32 indices; u32 case count, per
case i32 x0, y0, u32 W, H, f32 altitude, f32 fade band, W x H f32 heights
(row by row), u32 Wt, Ht and Wt x Ht u8 alphas (row by row)."""

import math
import struct
import sys

import numpy as np

RADIUS = 28072.0


def disc():
    vertices = [(0.0, 0.0, 0.0, 0xFFFFFFFF, 0.0, 0.0)]
    for r in range(7):
        l = r / 6
        alpha = int(math.floor(255 * (1 - l * l)))
        for s in range(24):
            a = 2 * math.pi * s / 23
            vertices.append((RADIUS * l * math.cos(a), RADIUS * l * math.sin(a), 0.0, alpha << 24 | 0xFFFFFF,
                             0.5 * l * math.cos(a), 0.5 * l * math.sin(a)))
    indices = []
    for s in range(23):
        indices += [0, s + 1, s + 2]
    indices += [0, 24, 1]
    for r in range(6):
        for s in range(23):
            a = 1 + 24 * r + s
            b = a + 24
            indices += [a, b + 1, a + 1, a, b, b + 1]
    return vertices, indices


def pow2(v):
    p = 1
    while p < v:
        p *= 2
    return p


def alpha(heights, w, h, altitude, fade):
    f = np.float32
    wt, ht = max(1, pow2(w) // 2), max(1, pow2(h) // 2)
    band = f(f(altitude) * f(fade)) * f(2)
    base = f(f(altitude) - band)
    out = np.zeros((ht, wt), dtype=np.uint8)
    for j in range(ht):
        y = j * h // ht
        for i in range(wt):
            x = i * w // wt
            g = f(-heights[y, x])
            if g <= base:
                a = f(1)
            elif band > 0:
                a = max(f(0), f(f(1) - f(f(g - base) / band)))
            else:
                a = f(0)
            out[j, i] = int(math.floor(f(f(255) * a)))
    return out


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    vertices, indices = disc()
    out = struct.pack("<I", len(vertices))
    for v in vertices:
        out += struct.pack("<3fI2f", *v)
    out += struct.pack("<I", len(indices)) + struct.pack("<%dI" % len(indices), *indices)
    out += struct.pack("<I", count)
    for c in range(count):
        w, h = int(rng.integers(1, 70)), int(rng.integers(1, 70))
        x0, y0 = int(rng.integers(-5, 5)), int(rng.integers(-5, 5))
        altitude = float(np.float32(rng.integers(200, 5000)))
        fade = float(np.float32(rng.integers(1, 256) / 256))
        # Rolling ground whose altitude (the negated height) runs from well
        # below the band to above the clouds.
        xs, ys = np.meshgrid(np.arange(w), np.arange(h))
        phase = rng.uniform(0, 2 * math.pi, 2)
        ground = altitude * (0.5 + 0.7 * np.sin(xs / 5 + phase[0]) * np.cos(ys / 7 + phase[1]))
        heights = (-ground + rng.normal(0, altitude * 0.05, (h, w))).astype(np.float32)
        expected = alpha(heights, w, h, altitude, fade)
        out += struct.pack("<iiIIff", x0, y0, w, h, altitude, fade) + heights.tobytes()
        out += struct.pack("<II", expected.shape[1], expected.shape[0]) + expected.tobytes()
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
