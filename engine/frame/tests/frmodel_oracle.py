#!/usr/bin/env python3
"""Vertices of the frame models, evaluated with numpy in single precision
from the model formulas, over random rectangles and insets (mirrored and
crossed ones included). One case a line: kind, inputs, '|', then x, y, z,
u, v of every vertex; every number is the hex of its 32-bit float."""
import struct
import sys

import numpy as np

f = np.float32
ONE, TWO, HALF = f(1), f(2), f(0.5)


def hexes(values):
    return " ".join("%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in values)


def vertices(rows):
    out = []
    for x, y, u, v in rows:
        out += [f(x), f(y), f(0), f(u), f(v)]
    return out


def quad(x0, y0, x1, y1, u0, v0, u1, v1):
    return vertices([(x0, y0, u0, v1), (x1, y0, u1, v1), (x0, y1, u0, v0), (x1, y1, u1, v0)])


def art(x0, y0, x1, y1, w, h, px, py, iw, ih):
    hu, hv = HALF / w, HALF / h
    u0 = px / w + hu
    u1 = (px + iw) / w - hu
    vlow = py / h + hv
    vhigh = (py + ih) / h - hv
    return vertices([(x0, y0, u0, vhigh), (x1, y0, u1, vhigh), (x1, y1, u1, vlow), (x0, y1, u0, vlow)])


def lines(a0, a1, lo_in, hi_in, size, half):
    forward = a0 < a1
    lo = a0 + lo_in if forward else a0 - lo_in
    hi = a1 - hi_in if forward else a1 + hi_in
    crossed = not (hi > lo) if forward else not (hi <= lo)
    if not crossed:
        return lo, hi, half + (ONE - TWO * half) * lo_in / size, half + (ONE - TWO * half) * (ONE - hi_in / size)
    s = a0 + lo_in / (lo_in + hi_in) * (a1 - a0)
    return s, s, abs(s - a0) / size, ONE - abs(a1 - s) / size


def nine(x0, y0, x1, y1, left, bottom, right, top, w, h):
    c, d = HALF / w, HALF / h
    xl, xr, ul, ur = lines(x0, x1, left, right, w, c)
    ya, yb, tlo, thi = lines(y0, y1, bottom, top, h, d)
    va, vb = thi, tlo
    return vertices([
        (x0, y0, c, ONE - d), (xl, y0, ul, ONE - d), (xl, ya, ul, va), (x0, ya, c, va),
        (xr, y0, ur, ONE - d), (x1, y0, ONE - c, ONE - d), (x1, ya, ONE - c, va), (xr, ya, ur, va),
        (xr, yb, ur, vb), (x1, yb, ONE - c, vb), (x1, y1, ONE - c, d), (xr, y1, ur, d),
        (x0, yb, c, vb), (xl, yb, ul, vb), (xl, y1, ul, d), (x0, y1, c, d)])


def outline(x0, y0, x1, y1):
    w, h = (x1 - x0) / f(32), (y1 - y0) / f(32)
    return vertices([(x0, y0, 0, 0), (x1, y0, w, 0), (x0, y1, 0, 0), (x1, y1, w, 0),
                     (x0, y0, 0, 0), (x0, y1, h, 0), (x1, y0, 0, 0), (x1, y1, h, 0)])


def main():
    rng = np.random.default_rng(int(sys.argv[1]) if len(sys.argv) > 1 else 15)
    r = lambda lo, hi: f(rng.uniform(lo, hi))
    for _ in range(200):
        rect = [r(-500, 1500) for _ in range(4)]
        if rng.random() < 0.5:  # mostly ordered, half mirrored or not
            rect[0], rect[2] = min(rect[0], rect[2]), max(rect[0], rect[2])
        if rng.random() < 0.5:
            rect[1], rect[3] = min(rect[1], rect[3]), max(rect[1], rect[3])
        uv = [r(0, 1) for _ in range(4)]
        print("quad", hexes(rect + uv), "|", hexes(quad(*rect, *uv)))
        w, h = f(2 ** rng.integers(3, 11)), f(2 ** rng.integers(3, 11))
        img = [r(0, w), r(0, h), r(1, w), r(1, h)]
        print("art", hexes(rect + [w, h] + img), "|", hexes(art(*rect, w, h, *img)))
        scale = 400 if rng.random() < 0.3 else 60  # large insets cross
        ins = [r(0, scale) for _ in range(4)]
        ins[rng.integers(0, 4)] += f(0.001)  # never both zero
        print("nine", hexes(rect + ins + [w, h]), "|", hexes(nine(*rect, *ins, w, h)))
        print("outline", hexes(rect), "|", hexes(outline(*rect)))


if __name__ == "__main__":
    main()
