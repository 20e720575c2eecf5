"""A model of the zone population in 32-bit floats (numpy), written apart
from the C++: the world's zones (tools/worldlib/zonesworld.py) populated over
the whole map on the tests' fixture ground, coarse levels first.

usage: znpopref.py SOURCE_DIR client|collect
  client:  one line per placement, in population order:
           level cx cy subposition variant x y z fx fy fz ux uy uz scale model
  collect: one line per obstacle of levels 1 to 4 (zero sizes skipped):
           name x y z fx fy fz ux uy uz size scale
Floats are written as the hex of their bits.
"""
import math
import os
import struct
import sys

import numpy as np

F = np.float32


def bits(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


def from_bits(u):
    return F(struct.unpack("<f", struct.pack("<I", u & 0xFFFFFFFF))[0])


# --- the generator: Park-Miller, 0 seeded as 123459876 --------------------

class Gen:
    def __init__(self, seed):
        self.state = seed if seed else 123459876

    def next(self):
        s = self.state
        d = (48271 * s - (s // 44488) * 2147483647) & 0xFFFFFFFF
        if d & 0x80000000:
            d = (d + 0x80000000) & 0xFFFFFFFF
        self.state = d if d else 123459876
        return self.state

    def float(self):
        return F(self.next()) * F(2.0 ** -31)


NOISE = [[F(float(v)) for v in row.split()] for row in """
0.0607 0.5044 0.0287 0.6449 0.9366 0.6452 0.6232 0.2550 0.4150 0.0197 0.2829 0.0151 0.8296 0.4967 0.9001 0.3855
0.8260 0.8870 0.5059 0.0007 0.9588 0.4669 0.3176 0.8010 0.1507 0.7345 0.3134 0.9681 0.4908 0.9051 0.4209 0.2831
0.8239 0.2238 0.6723 0.5786 0.1021 0.4450 0.9774 0.4402 0.0601 0.0001 0.8146 0.7065 0.2339 0.0603 0.6804 0.0047
0.0504 0.7173 0.3066 0.2297 0.9792 0.3121 0.9130 0.7358 0.7350 0.0031 0.4273 0.8366 0.6424 0.9750 0.7517 0.9394
0.4879 0.6982 0.5572 0.3746 0.9147 0.0665 0.0618 0.2859 0.6194 0.7753 0.0128 0.7540 0.8851 0.6702 0.0463 0.1983
0.2238 0.2691 0.7770 0.0006 0.2358 0.3878 0.5813 0.1606 0.3750 0.1143 0.8891 0.9503 0.8275 0.7313 0.2632 0.0203
0.4767 0.0162 0.1824 0.6397 0.6144 0.7920 0.5244 0.1978 0.2423 0.7357 0.9890 0.3080 0.8184 0.1633 0.6970 0.7214
0.1232 0.6777 0.9814 0.0371 0.8081 0.5370 0.9423 0.4055 0.8440 0.8534 0.0535 0.1396 0.3668 0.9520 0.1516 0.5431
0.7414 0.1613 0.3261 0.4239 0.9205 0.6285 0.9007 0.6115 0.3350 0.7022 0.8385 0.0352 0.6659 0.4445 0.8046 0.5055
0.7220 0.8373 0.2951 0.1888 0.4123 0.0536 0.5965 0.0102 0.1659 0.7909 0.9141 0.7990 0.5490 0.5227 0.2337 0.6504
0.0066 0.7916 0.1294 0.9731 0.0575 0.0015 0.3080 0.3616 0.6376 0.6362 0.6364 0.5782 0.9566 0.6150 0.7316 0.5220
0.7208 0.3106 0.4354 0.5064 0.9113 0.8995 0.0416 0.9726 0.2059 0.1462 0.1052 0.7022 0.7686 0.7614 0.0000 0.3824
0.9721 0.0099 0.3964 0.0032 0.4603 0.7563 0.7832 0.3205 0.6875 0.6340 0.7505 0.4118 0.4060 0.5276 0.5136 0.0039
0.9432 0.4697 0.0839 0.5478 0.7322 0.0602 0.1588 0.0335 0.7617 0.7378 0.5673 0.5659 0.6901 0.4698 0.0307 0.0386
0.8381 0.8615 0.2984 0.3056 0.7223 0.0037 0.4518 0.3850 0.4412 0.8482 0.4455 0.3593 0.8469 0.3103 0.1348 0.7006
0.0170 0.7615 0.9713 0.8771 0.5563 0.0118 0.5173 0.7998 0.2819 0.9838 0.5867 0.9075 0.8004 0.0873 0.6122 0.2420
""".strip().splitlines()]


def noise(ix, iy, f):
    fx, fy = F(ix) * f, F(iy) * f
    x0, y0 = math.floor(fx), math.floor(fy)
    tx, ty = fx - F(x0), fy - F(y0)
    a, b = NOISE[y0 & 15][x0 & 15], NOISE[(y0 + 1) & 15][x0 & 15]
    c, d = NOISE[y0 & 15][(x0 + 1) & 15], NOISE[(y0 + 1) & 15][(x0 + 1) & 15]
    r0 = a + (c - a) * tx
    r1 = b + (d - b) * tx
    return r0 + (r1 - r0) * ty


def _rsqrt_table():
    def arg(j):
        return (1.0 + (j + 1) / 128.0) / 2.0 if j < 128 else 1.0 + (j - 127) / 128.0
    return [(struct.unpack("<I", struct.pack("<f", F(1.0 / math.sqrt(arg(j)))))[0] - 0x3F000000) & 0xFFFFFFFF
            for j in range(256)]


RSQRT = _rsqrt_table()


def fast_rsqrt(x):
    u = struct.unpack("<I", struct.pack("<f", float(x)))[0]
    return from_bits(RSQRT[(u >> 16) & 0xFF] - ((u >> 24) << 23) + 0x5E800000)


def normalize(v):
    s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
    if s == F(0):
        return v
    n = F(math.sqrt(s))  # sqrt of a float is correctly rounded either way
    return (v[0] / n, v[1] / n, v[2] / n)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


# --- the tests' fixture ground ---------------------------------------------

def tex_flags(col, row):
    if (col * 3 + row * 5) % 17 == 0:
        return 2
    return 0x40 if (col + row) % 3 == 0 else 0


def height(col, row):
    return F(-40 - ((col * 7 + row * 11) % 13) * 2)


def normal(p):
    m, k = math.floor(p[0] / F(192)), math.floor(p[1] / F(192))
    if (m + k) & 3 == 0:
        return (F(0), F(0), F(-1))
    return (F(0.5) * F(m % 5 - 2), F(0.5) * F(k % 5 - 2), F(-0.5))


def altitude(p):
    return F(-50) - F(0.01) * p[0]


def light_full(p):
    return (math.floor(p[1] / F(96)) & 1) == 0


MODEL_RADIUS = {"boulder.mdl": 80.0, "bush.mdl": 0.0, "tree.mdl": 30.0, "lily.mdl": 7.0}


# --- the population --------------------------------------------------------

SUB = [(F(0.6), F(0.8)), (F(0.8), F(0.2)), (F(0.4), F(0.4)), (F(0.0), F(0.6)), (F(0.2), F(0.0))]
LEVEL_LIMITS = [F(F(float((1 << i) * 96)) * 0.1) for i in range(5)]


class Layer:
    def __init__(self, raw, names):
        self.radius = F(raw["radius"])
        self.clearance = F(raw["clearance"])
        self.density = F(raw["density"])
        self.scale = F(raw["scale"])
        self.pattern = raw["pattern"]
        self.chance = [F(v[1]) for v in raw["variants"]]
        self.flags = [v[2] for v in raw["variants"]]
        self.names = names
        self.level = next((i for i in range(5) if self.radius < LEVEL_LIMITS[i]), 4)


class World:
    def __init__(self, zw):
        self.rect = [F(v) for v in zw.MAP_RECT]
        defs, n = {}, 0
        for ident, _, layers in zw.DEFINITIONS:
            made = []
            for raw in layers:
                count = len(raw["variants"])
                made.append(Layer(raw, zw.NAMES[n:n + count]))
                n += count
            defs[ident] = made
        self.clusters = {zw.NAMES[i]: k + 1 for k, (i, _) in reversed(list(enumerate(zw.CLUSTERS)))}
        placed, self.masks = zw.masks()
        self.zones = []
        for (ident, seed, code, vertices), (rect, offset) in zip(zw.ZONES, placed):
            poly = zw.ZonePolygon(vertices)
            water = F(round(float(zw.water_height(code))))
            self.zones.append(dict(layers=defs[ident], seed=seed, water=water, poly=poly, rect=rect, offset=offset))
        self.zw = zw
        self.cells = []
        for level in range(5):
            size = F(96 << level)
            self.cells.append([round(float(v / size)) for v in self.rect])
        # The zone partition: 1536-unit cells, rows from the map's top.
        inv = F(1) / F(1536)
        self.part = []
        for z in self.zones:
            x0, y0, x1, y1 = [F(float(v)) for v in z["poly"].bounds()]
            x0, y0 = max(x0, self.rect[0]), max(y0, self.rect[1])
            x1, y1 = min(x1, self.rect[2]), min(y1, self.rect[3])
            self.part.append((math.floor((x0 - self.rect[0]) * inv), math.ceil((x1 - self.rect[0]) * inv),
                              math.floor((self.rect[3] - y1) * inv), math.ceil((self.rect[3] - y0) * inv)))
        self.slots = [dict() for _ in range(5)]
        self.collector = None
        self.collected = set()

    def collides(self, level, cx, cy, p, r):
        def hits(q):
            reach = r + q["clearance"]
            dx, dy = p[0] - q["pos"][0], p[1] - q["pos"][1]
            return reach * reach > dx * dx + dy * dy
        X, Y = cx, cy
        for i in range(level + 1, 5):
            q = (X & 1) + 2 * (Y & 1)
            X, Y = int(X / 2), int(Y / 2)
            slot = self.slots[i].get((X, Y))
            if slot and any(hits(prop) for prop in slot["props"]):
                return True
            if q == 1 and Y - 1 >= self.cells[i][1]:
                slot = self.slots[i].get((X, Y - 1))
                if slot and slot["taken"] & 1 and hits(slot["props"][0]):
                    return True
            if q == 0 and X - 1 >= self.cells[i][0]:
                slot = self.slots[i].get((X - 1, Y))
                if slot and slot["taken"] & 2 and hits(slot["props"][1 if slot["taken"] & 1 else 0]):
                    return True
        return False

    def ground(self, p, r, water, flags):
        x0, y0, x1, y1 = self.rect
        if not (x0 <= p[0] < x1 and y0 <= p[1] < y1):
            return 2, None
        cs = F(96)
        left, right = max(p[0] - r, x0), min(p[0] + r + cs, x1)
        bottom, top = max(p[1] - r - cs, y0), min(p[1] + r, y1)
        c0, c1 = math.floor((left - x0) / cs), math.ceil((right - x0) / cs)
        r0, r1 = math.floor((y1 - top) / cs), math.ceil((y1 - bottom) / cs)
        if c0 == c1 or r0 == r1:
            return 0, None
        samples = [(c, w) for w in range(r0, r1) for c in range(c0, c1)]
        for c, w in samples:
            t = tex_flags(c, w)
            if (t & 2) and not flags & 0x200:
                return 2, None
            if flags & 0x400 and not t & 0x40:
                return 2, None
        if not flags & 0x1:
            for c, w in samples:
                h = height(c, w)
                if flags & 0x100:
                    if h < water + F(120):
                        return 2, None
                elif flags & 0xC0:
                    if h < water:
                        return 2, None
                elif h > water - F(16):
                    return 2, None
        n = normal(p)
        flat, vert = n[0] * n[0] + n[1] * n[1], n[2] * n[2]
        if flags & 0x10:
            if vert < flat * F(2.9929001):
                return 2, n
        elif flags & 0x8:
            if flat * F(0.332929) < vert:
                return 2, n
        return (1 if r <= F(76.8) and light_full(p) else 0), n

    def orient(self, p, flags, yaw, n):
        cy, sy = F(math.cos(float(yaw))), F(math.sin(float(yaw)))
        if flags & 0x8:
            n = n if n is not None else normal(p)
            if n[0] != F(0) or n[1] != F(0):
                k = fast_rsqrt(n[0] * n[0] + n[1] * n[1])
                return (n[0] * k, n[1] * k, F(0)), (F(0), F(0), F(-1))
        elif flags & 0x24:
            n = n if n is not None else normal(p)
            if not flags & 0x4:
                lean = (F(0.35) * n[0], F(0.35) * n[1], F(0.35) * n[2] - F(0.65))
                k = fast_rsqrt(lean[0] * lean[0] + lean[1] * lean[1] + lean[2] * lean[2])
                n = (lean[0] * k, lean[1] * k, lean[2] * k)
            v = normalize(cross(n, (cy, sy, F(0))))
            if any(c != F(0) for c in v):
                return normalize(cross(v, n)), n
        forward = (F(0), F(1), F(0)) if yaw == F(0) else (cy, sy, F(0))
        return forward, (F(0), F(0), F(-1))

    def populate(self, level, cx, cy, out):
        cells = self.cells[level]
        px, py = (cx - cells[0]) >> (4 - level), (cells[3] - cy - 1) >> (4 - level)
        entries = []
        for zi, z in enumerate(self.zones):
            a, b, c, d = self.part[zi]
            if not (a <= px < b and c <= py < d):
                continue
            code = self.zw.cell_coverage(z["rect"], self.masks, z["offset"], level, cx, cy)
            if code:
                entries += [(z, lay, code) for lay in z["layers"] if lay.level == level]
        if not entries:
            return
        s = F(F(1 << level) * F(96))
        x0, y0 = s * F(cx), s * F(cy)
        taken, records = [False] * 5, [None] * 5
        collecting = self.collector is not None
        already = collecting and (level, cx, cy) in self.collected
        for z, lay, code in entries:
            seed = ((((((cx << 4) ^ cy) << 8) ^ level) << 12) ^ z["seed"]) & 0xFFFFFFFF
            gen = Gen(seed)
            r = lay.radius
            jitter = F(0.4 * float(s)) - F(2) * r
            nx, ny = cx ^ z["seed"], cy ^ z["seed"]
            for k in range(5):
                if taken[k]:
                    continue
                if lay.pattern == 0:
                    u = gen.float()
                elif lay.pattern == 1:
                    u = noise(nx, ny, F(0.5)) + noise(nx, ny, F(0.125))
                elif lay.pattern == 2:
                    u = F(2) * noise(nx, ny, F(0.5))
                elif lay.pattern == 3:
                    u = F(2.5) * noise(nx, ny, F(0.5))
                else:
                    u = F(1)
                if lay.pattern < 4 and u > F(1):
                    continue
                if lay.density * u < gen.float():
                    continue
                if lay.pattern == 4:
                    jx = jy = jitter
                else:
                    jx = gen.float() * jitter
                    jy = gen.float() * jitter
                p = ((SUB[k][0] * s + x0) + (jx + r), (SUB[k][1] * s + y0) + (jy + r))
                if code != 3 and not z["poly"].contains_circle(p, r):
                    continue
                if level < 4 and self.collides(level, cx, cy, p, r):
                    continue
                w = gen.float()
                variant = next((i for i, c in enumerate(lay.chance) if w <= c), len(lay.chance) - 1)
                flags = lay.flags[variant]
                g, n = self.ground(p, r, z["water"], flags)
                if g == 2:
                    continue
                name = lay.names[variant]
                if level == 0 and name not in self.clusters:
                    continue
                zpos = z["water"] if flags & 0x40 else altitude(p)
                yaw = F(float(gen.float()) * 6.2831854820251465)
                forward, up = self.orient(p, flags, yaw, n)
                scale = F(1)
                if level >= 1 and lay.scale != F(0):
                    c = gen.float()
                    t = c - F(1) if flags & 0x800 else F(2) * c - F(1)
                    kk = (lay.scale * t + F(1)) * F(250)
                    scale = F(float(F(round(float(kk)))) * 0.004)
                model = self.clusters[name] if level == 0 else 0
                pos = (p[0], p[1], zpos)
                if level >= 1 and collecting and not already and not flags & 0x2:
                    size = scale * F(MODEL_RADIUS.get(name, 5.0))
                    if size != F(0):
                        self.collector.append(" ".join([name] + [bits(v) for v in pos + forward + up] +
                                                       [bits(size), bits(scale)]))
                records[k] = dict(pos=pos, clearance=lay.clearance, line=" ".join(
                    [str(level), str(cx), str(cy), str(k), str(variant)] + [bits(v) for v in pos + forward + up] +
                    [bits(scale), str(model)]))
                taken[k] = True
        if collecting and not already:
            self.collected.add((level, cx, cy))
        if any(taken):
            props = [records[k] for k in range(5) if taken[k]]
            self.slots[level][(cx, cy)] = dict(taken=sum(1 << k for k in range(5) if taken[k]), props=props)
            out += [p["line"] for p in props]

    def run(self, min_level):
        out = []
        for level in range(4, min_level - 1, -1):
            c = self.cells[level]
            for cy in range(c[1], c[3]):
                for cx in range(c[0], c[2]):
                    self.populate(level, cx, cy, out)
        return out


def main():
    sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
    from worldlib import zonesworld
    world = World(zonesworld)
    if sys.argv[2] == "client":
        lines = world.run(0)
    else:
        world.collector = []
        world.run(1)
        lines = world.collector
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
