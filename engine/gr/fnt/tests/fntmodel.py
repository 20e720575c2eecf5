#!/usr/bin/python3
"""A model of the font colour ramps, band layout, converters, text quads,
coverage histograms and the pen, written from their rules apart from the C++.

Usage: fntmodel.py SEED COUNT OUT
Writes COUNT random cases of each kind, one a line: the kind, its inputs, a
"|" and the expected outputs (floats as their 32-bit patterns).
"""

import random
import struct
import sys

import numpy as np

F = np.float32


def fbits(v):
    return struct.unpack("<I", struct.pack("<f", float(v)))[0]


# ---- ramps -------------------------------------------------------------
def ramp(color, p0, p1, o0, o1):
    b, g, r, a = color
    text = [b, g, r]
    o0 = max(o0, 1)
    dim = [c * min(p1, o0) // o0 for c in text]
    high = [min((max(g, r) + 5 * b) // 3, 255), min((max(r, b) + 5 * g) // 3, 255),
            min((max(b, g) + 5 * r) // 3, 255)]

    def alpha(j):
        if j <= p0:
            return 0
        if j >= p1:
            return a
        return (j - p0) * a // (p1 - p0)

    def colour(j):
        out = []
        for c in range(3):
            if j <= o0:
                v = dim[c] if j <= p1 else dim[c] + (text[c] - dim[c]) * (j - p1) // (o0 - p1)
            else:
                v = text[c] + (high[c] - text[c]) * (j - o0) // (o1 - o0) if j < o1 else high[c]
            out.append(v)
        return out

    al = [alpha(j) for j in range(256)]
    ch = [colour(j) for j in range(256)]
    out = [al[j] << 24 | ch[j][2] << 16 | ch[j][1] << 8 | ch[j][0] for j in range(256)]
    for row in range(16):
        black = al[16 * row]
        for j in range(256):
            t = (255 - black) * (255 - al[j]) // 255
            c = 255 - t
            if c == 0:
                out.append(ch[j][2] << 16 | ch[j][1] << 8 | ch[j][0])
            else:
                x = [v * al[j] // c for v in ch[j]]
                out.append(c << 24 | x[2] << 16 | x[1] << 8 | x[0])
    return out


def ramp_case(rnd):
    color = [rnd.randrange(256) for _ in range(4)]
    p0 = rnd.randrange(0, 200)
    p1 = rnd.randrange(p0 + 1, 256)
    o0 = rnd.choice([0, rnd.randrange(1, 255)])
    o1 = rnd.randrange(o0 + 1, 256)
    return [*color, p0, p1, o0, o1], ramp(color, p0, p1, o0, o1)


# ---- bands -------------------------------------------------------------
def pow2(v):
    p = 1
    while p < v:
        p <<= 1
    return p


def log2(v):
    return v.bit_length() - 1


def bandsize(v):
    return max(pow2(min(v, 256)), 4)


def band_setup(hs, pos, clip, w, h):
    hs, px, py = F(hs), F(pos[0]), F(pos[1])
    cx0, cy0, cx1, cy1 = (F(c) for c in clip)
    ws = F(hs * F(w) / F(h))

    def fl(v, lim):
        return int(np.floor(min(max(v, F(0)), F(lim))))

    def ce(v, lim):
        return int(np.ceil(min(max(v, F(0)), F(lim))))

    x0 = y0 = x1 = y1 = 0
    if w and h and hs > 0 and ws > 0:
        x1, y1 = w, h
        if px < cx0:
            x0 = fl(F(F(cx0 - px) * F(w)) / ws, w)
        if F(px + ws) > cx1:
            x1 = ce(F(F(w) * max(F(0), F(cx1 - px))) / ws, w)
        if py < cy0:
            y1 = h - fl(F(F(cy0 - py) * F(h)) / hs, h)
        if F(py + hs) > cy1:
            y0 = fl(F(F(F(py + hs) - cy1) * F(h)) / hs, h)
        if x0 >= x1 or y0 >= y1:
            x0 = y0 = x1 = y1 = 0
    bw, bh = bandsize(x1 - x0 + 2), bandsize(y1 - y0 + 1)
    return x0, y0, x1, y1, bw, bh, max(log2(bw), log2(bh)) + 1


def bands(x0, y0, x1, y1, bw, bh):
    out = []
    i = 0
    while True:
        a = x0 + i * (bw - 1)
        if a >= x1 + 1:
            return out
        if a - 1 + bw < x1 + 2:
            end, width = a - 1 + bw, bw
        else:
            end, width = x1 + 1, bandsize(x1 - a + 2)
        out.append((width, a - 1, y0, end, y1, end - 1))
        i += 1


def pages(x0, x1, bh, levels):
    k = 256 // bh
    span = x1 - x0
    n = (span + 255) // 255
    count = (k + n - 1) // k
    m = (n - 1) % k + 1
    if m >= 2:
        last = [256, bandsize(m * bh)]
    else:
        lb = span + 2 if span + 2 <= 256 else span % 255 + 2
        last = [max(pow2(lb), bh, 4), bh]
    while log2(last[0]) - log2(last[1]) > 3:
        last[1] *= 2
    lastlv = min(max(log2(last[0]), log2(last[1])) + 1, levels)
    full = [256, 256] if count >= 2 else list(last)
    return count, full, last, levels if count >= 2 else lastlv, lastlv


def quads(hs, pos, clip, raster, setup):
    x0, y0, x1, y1, bw, bh, levels = setup
    count, full, last, _, _ = pages(x0, x1, bh, levels)
    k = 256 // bh
    s = F(F(hs) / F(raster[1]))
    bottom = max(F(pos[1]), F(clip[1]))
    # One raster pixel to the left of the clipped start: the band's first,
    # empty column shows there and raster column k at pixel pos + k.
    left = F(max(F(pos[0]), F(clip[0])) - s)
    verts, idx, starts = [], [], [0] * (count + 1)
    for i, (_, cx0, cy0, cx1, cy1, _) in enumerate(bands(x0, y0, x1, y1, bw, bh)):
        page, sx, sy = i // k, 0, (i % k) * bh
        pw, ph = last if page + 1 == count else full
        wd, ht = F(cx1 - cx0), F(cy1 - cy0)
        right = F(left + F(s * F(wd - F(1))))
        top = F(bottom + F(s * ht))
        u0, u1 = F(F(sx) / F(pw)), F(F(F(sx) + wd) / F(pw))
        v0, v1 = F(F(sy) / F(ph)), F(F(F(sy) + ht) / F(ph))
        z = F(pos[2])
        verts += [(left, top, z, u0, v0), (right, top, z, u1, v0), (left, bottom, z, u0, v1),
                  (right, bottom, z, u1, v1)]
        l = 4 * (i % k)
        idx += [l, l + 1, l + 2, l + 2, l + 1, l + 3]
        starts[page + 1] = 4 * (i + 1)
        left = right
    return verts, idx, starts


def band_case(rnd):
    w, h = rnd.randrange(1, 900), rnd.randrange(1, 300)
    hs = rnd.choice([1.0, 0.5, 2.0, 0.03125 * rnd.randrange(1, 128)]) * 16
    px, py = rnd.randrange(-200, 200) * 0.5, rnd.randrange(-100, 100) * 0.5
    ws = hs * w / h
    cx0 = px + rnd.choice([-10, 0, rnd.uniform(0, ws)])
    cx1 = cx0 + rnd.choice([1000, rnd.uniform(0, ws)])
    cy0 = py + rnd.choice([-10, 0, rnd.uniform(0, hs)])
    cy1 = cy0 + rnd.choice([1000, rnd.uniform(0, hs)])
    clip = [float(F(c)) for c in (cx0, cy0, cx1, cy1)]
    pos = [px, py, rnd.randrange(0, 4) * 0.25]
    setup = band_setup(hs, pos, clip, w, h)
    x0, y0, x1, y1, bw, bh, levels = setup
    bl = bands(x0, y0, x1, y1, bw, bh)
    pg = pages(x0, x1, bh, levels)
    verts, idx, starts = quads(hs, pos, clip, (w, h), setup)
    out = list(setup) + [pg[0], *pg[1], *pg[2], pg[3], pg[4], len(bl)]
    for b in bl:
        out += list(b)
    out += [len(verts)] + [fbits(v) for vert in verts for v in vert]
    out += idx + starts
    return [fbits(hs), fbits(pos[0]), fbits(pos[1]), fbits(pos[2]), *(fbits(c) for c in clip), w, h], out


# ---- converters --------------------------------------------------------
def ramp_value(i):
    return (i * 2654435761 + 12345) & 0xFFFFFFFF


def convert(bpp, effects, w, h, cov):
    def at(x, y):
        return cov[y * w + x] if 0 <= x < w and 0 <= y < h else 0

    out = []
    for y in range(h):
        for x in range(w):
            c = at(x, y)
            e = effects
            if e == 0:
                i = c
            elif e == 1:
                i = max(c, at(x - 1, y)) if x else c
            elif e == 4:
                i = 255 - c
            elif e == 8:
                s = sum(at(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
                i = 256 + 256 * 15 + c if s >= 512 else 256 + 256 * (s // 32) + c if s >= 2 else c
            elif e in (0x10, 0x20):
                d = -1 if e == 0x10 else 1
                b = at(x + d, y + d)
                i = 256 + 256 * (b // 16) + c if b else c
            else:
                t = sum(at(x + dx, y + dy) for dx in range(-2, 3) for dy in range(-2, 3)) // 12
                i = 256 + 256 * 15 + c if t >= 256 else 256 + 256 * (t // 16) + c if t else c
            out.append(ramp_value(i) & ((1 << (8 * bpp)) - 1))
    return out


CONVERTERS = [(1, 0), (2, 0), (4, 0), (2, 1), (1, 4), (2, 4), (4, 4), (2, 8), (1, 0x10), (2, 0x10), (4, 0x10),
              (2, 0x20), (2, 0x40)]


def conv_case(rnd):
    bpp, effects = rnd.choice(CONVERTERS)
    w, h = rnd.choice([1, 2, 4, 7, 16]), rnd.choice([1, 3, 4, 8])
    style = rnd.randrange(3)
    cov = [rnd.choice([0, 255]) if style == 0 else rnd.randrange(256) if style == 1 else
           rnd.choice([0, 0, 0, 16, 40, 255]) for _ in range(w * h)]
    return [bpp, effects, w, h, *cov], convert(bpp, effects, w, h, cov)


# ---- histograms ----------------------------------------------------------
def hist_case(rnd):
    hist = [rnd.choice([0, 0, rnd.randrange(50), rnd.randrange(100000)]) for _ in range(256)]
    first = rnd.randrange(256)
    last = rnd.randrange(first, 256)
    percent = rnd.randrange(101)
    mode = max(range(first, last + 1), key=lambda i: (hist[i], -i))
    s = sum(hist[first:last + 1])
    if s == 0:
        pct = first
    else:
        d = percent * (s // 100) if s >= 42949672 else percent * s // 100
        pct = last
        for i in range(first, last + 1):
            if hist[i] > d:
                pct = i
                break
            d -= hist[i]
    return [*hist, first, last, percent], [mode, pct]


# ---- pen ---------------------------------------------------------------
def pen_case(rnd):
    """A run of pen operations; each reports its result and the five values."""
    origin = rnd.randrange(50)
    edge = [origin] * 4
    ins, out = [origin], []
    for _ in range(rnd.randrange(1, 12)):
        op = rnd.randrange(3)
        valid = rnd.randrange(2)
        left = [rnd.choice([0xFFFFFFFF, rnd.randrange(10)]) for _ in range(4)]
        width = [0 if l == 0xFFFFFFFF else rnd.randrange(1, 12) for l in left]
        amount = rnd.randrange(16)
        force = rnd.randrange(2)
        ins += [op, valid, *left, *width, amount, force]
        if op == 0:
            m = max([origin] + edge)
            origin = m + amount
            edge = [origin] * 4
            r = m
        elif op == 1:
            if valid or force:
                reach = 0
                for q in range(4):
                    if not width[q]:
                        continue
                    c = edge[q] - left[q] if left[q] <= edge[q] else edge[q]
                    origin = max(origin, c)
                    reach = max(reach, left[q] + width[q])
                origin += amount
                b = reach // 3
                for e in edge:
                    if e >= b:
                        origin = max(origin, e - b)
            else:
                origin = max([origin] + edge) + amount
            r = origin
        else:
            origin += amount
            if valid:
                for q in range(4):
                    ink = origin + left[q] + width[q] if width[q] else origin
                    edge[q] = max(ink, edge[q] + amount)
                r = max([origin] + edge)
            else:
                e = max(origin + width[0], max(edge) + amount)
                edge = [e] * 4
                r = e
        out += [r & 0xFFFFFFFF, origin & 0xFFFFFFFF, *(e & 0xFFFFFFFF for e in edge)]
    return ins, out


def main(argv):
    seed, count, path = int(argv[1]), int(argv[2]), argv[3]
    rnd = random.Random(seed)
    kinds = [("ramp", ramp_case), ("band", band_case), ("conv", conv_case), ("hist", hist_case),
             ("pen", pen_case)]
    with open(path, "w") as f:
        for name, make in kinds:
            for _ in range(count):
                ins, out = make(rnd)
                f.write("%s %s | %s\n" % (name, " ".join(map(str, ins)), " ".join(map(str, out))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
