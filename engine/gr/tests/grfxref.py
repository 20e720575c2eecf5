#!/usr/bin/env python3
"""Reference model of the effects (streaks, lightning, particle clouds),
written with numpy apart from the C++ code.

    grfxref.py streak IN OUT
    grfxref.py lightning IN OUT

IN is JSON: the effect's parameters, the calls made on it in order, the
random numbers the effects' generator gives (0 to 32767, consumed in
order) and what the final draw is given. OUT is little-endian: f32 box
minimum and maximum (6 f32, the bounds after the last call), u32 vertex
count, u32 index count, the 24-byte vertices (3 f32 position, u32 ARGB,
2 f32 texture coordinates) and the u16 indices.
"""
import json
import math
import struct
import sys

import numpy as np

f32 = np.float32
INF = f32(np.inf)


def v3(values):
    return np.array(values, dtype=np.float32)


class Random:
    def __init__(self, values):
        self.values = values
        self.pos = 0

    def next(self):
        value = self.values[self.pos]
        self.pos += 1
        return value

    def signed(self):
        return f32(self.next()) * f32(2.0 / 32767) - f32(1)


def range_of(min_max):
    return (f32(min_max[0]), f32(min_max[1]) - f32(min_max[0]))


def range_draw(rng, rand):
    lo, span = rng
    if span == 0:
        return lo
    return lo + f32(rand.next()) * span / f32(32767)


def range_vector(rng, rand):
    lo, span = rng
    if lo == 0 and span == 0:
        return v3([0, 0, 0])
    if lo == 0:
        while True:
            p = v3([f32(rand.next()) * f32(2) * span / f32(32767) - span for _ in range(3)])
            if np.dot(p, p) <= span * span:
                return p
    while True:
        d = v3([rand.signed() for _ in range(3)])
        sq = np.dot(d, d)
        if sq != 0 and sq <= 1:
            break
    length = range_draw(rng, rand)
    return d * (length / f32(math.sqrt(sq)))


def hemisphere_vector(rng, normal, rand):
    v = range_vector(rng, rand)
    return -v if np.dot(v, normal) < 0 else v


def ramp_color(times, colors, t):
    """Each byte mixed between the two keys around age t, truncated."""
    prev_t, next_t = f32(0), f32(times[0])
    prev_c = next_c = colors[0]
    k = 0
    while k < len(times) and t > times[k]:
        prev_t, prev_c = f32(times[k]), colors[k]
        nk = min(k + 1, len(times) - 1)
        next_t, next_c = f32(times[nk]), colors[nk]
        k += 1
    if not prev_t < next_t:
        u = f32(0)
    elif t < next_t:
        u = (t - prev_t) / (next_t - prev_t)
    else:
        u = f32(1)
    out = 0
    for shift in range(0, 32, 8):
        a, b = f32((prev_c >> shift) & 255), f32((next_c >> shift) & 255)
        mixed = a * (f32(1) - u) + b * u
        out |= max(0, min(255, int(mixed))) << shift
    return out


class Output:
    def __init__(self):
        self.vertices = []
        self.indices = []

    def vertex(self, p, color, u, v):
        self.vertices.append(struct.pack('<3fI2f', float(p[0]), float(p[1]), float(p[2]), color & 0xFFFFFFFF,
                                         float(u), float(v)))

    def write(self, path, lo, hi):
        with open(path, 'wb') as out:
            out.write(struct.pack('<6f', *[float(x) for x in list(lo) + list(hi)]))
            out.write(struct.pack('<2I', len(self.vertices), len(self.indices)))
            out.write(b''.join(self.vertices))
            out.write(struct.pack('<%dH' % len(self.indices), *self.indices))


# ---------------------------------------------------------------------------
# Streaks


def curve(s, p0, p1, p2):
    h = f32(-0.25) * s ** 3 + f32(0.75) * s * s
    return (h - s / 2) * p0 + (f32(1) - 2 * h) * p1 + (h + s / 2) * p2


class StreakEmitter:
    def __init__(self, desc):
        self.life_time = f32(desc['life'])
        self.period = f32(desc['period'])
        self.scale = f32(desc['scale'])
        self.flags = desc['flags']
        self.color = desc.get('color', 0xFFFFFFFF)
        self.timer = f32(0)
        self.first = True
        self.points = []  # oldest first: [a, b, va, vb, life, clock]
        self.clock = f32(0)
        self.lo = v3([np.inf] * 3)
        self.hi = v3([-np.inf] * 3)

    def extend(self, p):
        self.lo = np.minimum(self.lo, p)
        self.hi = np.maximum(self.hi, p)

    def update(self, dt, a, va, b, vb):
        dt = f32(dt)
        self.lo = v3([np.inf] * 3)
        self.hi = v3([-np.inf] * 3)
        if self.first:
            self.prev_a = self.last_a = a
            self.prev_b = self.last_b = b
            self.first = False
        if len(self.points) > 1:
            self.points.pop()
        if self.flags & 4:
            dt = f32(np.linalg.norm((a - self.last_a).astype(np.float64)))
        f = dt / self.life_time
        kept = []
        for i, p in enumerate(self.points):
            if i + 1 < len(self.points) and self.points[i + 1][4] <= f:
                continue
            p[4] = max(p[4] - f, f32(0))
            p[0] = p[0] + dt * p[2]
            p[1] = p[1] + dt * p[3]
            self.extend(p[0])
            self.extend(p[1])
            kept.append(p)
        self.points = kept
        self.timer += dt
        if self.timer > self.life_time:
            n = (self.timer - self.life_time) / self.period
            self.timer -= f32(np.rint(n)) * self.period
        while self.timer >= self.period:
            self.clock += self.period
            self.timer -= self.period
            s = (dt - self.timer) / dt
            pa = curve(s, self.prev_a, self.last_a, a) + self.timer * va
            pb = curve(s, self.prev_b, self.last_b, b) + self.timer * vb
            self.points.append([pa, pb, va, vb, f32(1) - self.timer / self.life_time, self.clock])
        self.prev_a, self.last_a = self.last_a, a
        self.prev_b, self.last_b = self.last_b, b
        self.points.append([a, b, va, vb, f32(1), self.clock + self.timer])
        self.extend(a)
        self.extend(b)


def streak(spec, out_path):
    emitters = [StreakEmitter(e) for e in spec['emitters']]
    for call in spec['updates']:
        e = emitters[call[0]]
        e.update(call[1], v3(call[2:5]), v3(call[5:8]), v3(call[8:11]), v3(call[11:14]))
    out = Output()
    draw = spec['draw']
    base = 0
    for e in emitters:
        for p in e.points:
            if e.flags & 1:
                alpha = 255
            else:
                alpha = int(math.floor(float(p[4] * f32(e.color >> 24))))
            color = (e.color & 0xFFFFFF) | (alpha << 24)
            if draw & 0x2000:
                color = (color >> 1) & 0x7F7F7F7F
            if e.flags & 2:
                u = e.scale * p[5] / e.life_time
            else:
                u = e.scale * (p[5] - (e.clock + e.timer)) / e.life_time + f32(1)
            out.vertex(p[0], color, u, 0)
            out.vertex(p[1], color, u, 1)
        for i in range(len(e.points) - 1):
            c = base + 2 * i
            out.indices += [c, c + 2, c + 3, c, c + 3, c + 1]
        base += 2 * len(e.points)
    live = [e for e in emitters if e.lo[0] <= e.hi[0]]
    if live:
        lo = np.min([e.lo for e in live], axis=0)
        hi = np.max([e.hi for e in live], axis=0)
    else:
        lo = hi = v3([0, 0, 0])
    out.write(out_path, lo, hi)


# ---------------------------------------------------------------------------
# Lightning


def matrix(values):
    """Rows of a 3 x 4 matrix from 12 floats, as a 4 x 4 in float64."""
    m = np.eye(4)
    m[:3, :] = np.array(values, dtype=np.float64).reshape(3, 4)
    return m


def inverse_point(m, p):
    return (np.linalg.inv(m) @ np.append(np.array(p, dtype=np.float64), 1))[:3]


class Lightning:
    def __init__(self, spec, rand):
        self.p = spec['params']
        self.rand = rand
        self.n = self.p['segments']
        self.bolts = []
        self.colors = [0xFFFFFFFF]
        self.ramp_rate = f32(0)
        rate = f32(self.p['jitterRate'])
        self.jitter_timer = f32(1) / rate if rate != 0 else INF
        self.sway = f32(0)
        self.sources = []
        self.targets = []
        self.lo = self.hi = None

    def endpoint(self, pos, shape, rng, direction):
        if shape == 0:
            angle = f32(self.rand.next()) / f32(32767) * f32(6.2831853)
            radius = range_draw(rng, self.rand)
            return pos + v3([np.cos(angle) * radius, np.sin(angle) * radius, 0])
        if shape == 1:
            return pos + hemisphere_vector(rng, direction, self.rand)
        return pos + range_vector(rng, self.rand)

    def offsets(self, bolt):
        n = self.n
        o = np.zeros((n + 2, 2), dtype=np.float32)
        amp = f32(self.p['jitterAmplitude'])

        def split(i, j):
            if j - i < 2:
                return
            m = i + (j - i) // 2
            r1, r2 = self.rand.signed(), self.rand.signed()
            scale = f32(j - i) / f32(n) * amp
            o[m] = (o[i] + o[j]) / 2 + v3([r2, r1]) * scale
            split(i, m)
            split(m, j)

        split(0, n + 1)
        bolt['o'] = o
        bolt['random'] = f32(self.rand.next()) / f32(32767)

    def fire(self, si, allowed):
        src = self.sources[si]
        cand = allowed & src['mask']
        if not cand:
            return
        bits = [i for i in range(32) if cand >> i & 1]
        ti = bits[self.rand.next() % len(bits)]
        tgt = self.targets[ti]
        d = tgt['pos'] - src['pos']
        bolt = {'age': f32(0), 'source': si, 'target': ti}
        bolt['end'] = self.endpoint(tgt['pos'], tgt['shape'], tgt['range'], -d)
        lo, hi = f32(self.p['lifetime'][0]), f32(self.p['lifetime'][1])
        bolt['life'] = lo if lo == hi else lo + f32(self.rand.next()) * (hi - lo) / f32(32767)
        bolt['start'] = self.endpoint(src['pos'], src['shape'], src['range'], d)
        self.offsets(bolt)
        self.bolts.append(bolt)

    def call(self, c):
        kind = c['call']
        if kind == 'addSource':
            period = max(f32(c['period']), f32(0.01))
            self.sources.append({'pos': v3(c['pos']), 'shape': c['shape'], 'range': range_of(c['range']),
                                 'period': period, 'mask': c['mask'],
                                 'timer': f32(self.rand.next()) / f32(32767) * period})
        elif kind == 'addTarget':
            self.targets.append({'pos': v3(c['pos']), 'shape': c['shape'], 'range': range_of(c['range'])})
        elif kind == 'setSource':
            s = self.sources[c['index']]
            move = v3(c['pos']) - s['pos']
            s.update({'pos': v3(c['pos']), 'shape': c['shape'], 'range': range_of(c['range']),
                      'period': max(f32(c['period']), f32(0.01)), 'mask': c['mask']})
            for b in self.bolts:
                if b['source'] == c['index']:
                    b['start'] = b['start'] + move
        elif kind == 'setTarget':
            t = self.targets[c['index']]
            move = v3(c['pos']) - t['pos']
            t.update({'pos': v3(c['pos']), 'shape': c['shape'], 'range': range_of(c['range'])})
            for b in self.bolts:
                if b['target'] == c['index']:
                    b['end'] = b['end'] + move
        elif kind == 'ramp':
            times, colors = c['times'], c['colors']
            life = f32(self.p['lifetime'][1])
            if len(times) == 1:
                self.colors, self.ramp_rate = [colors[0]], f32(0)
                return
            count = min(int(math.floor(float(life * f32(60)))) + 1, 16)
            self.ramp_rate = f32(count - 1) / life
            age, step = f32(0), f32(1) / self.ramp_rate
            self.colors = []
            for _ in range(count):
                self.colors.append(ramp_color(times, colors, age))
                age += step
        elif kind == 'update':
            self.update(f32(c['dt']), c['sources'], c['targets'])

    def update(self, dt, smask, tmask):
        dt = min(dt, f32(1))
        kept = []
        bolts = self.bolts
        i = 0
        while i < len(bolts):
            b = bolts[i]
            b['age'] += dt
            if b['age'] > b['life']:
                bolts[i] = bolts[-1]
                bolts.pop()
                continue
            i += 1
        if bolts:
            pts = np.array([p for b in bolts for p in (b['start'], b['end'])])
            self.lo, self.hi = pts.min(axis=0), pts.max(axis=0)
        self.jitter_timer -= dt
        if self.jitter_timer <= 0 and f32(self.p['jitterRate']) > 0:
            self.sway = self.rand.signed()
            self.jitter_timer = f32(1) / f32(self.p['jitterRate'])
            for b in bolts:
                self.offsets(b)
        smask &= (1 << min(len(self.sources), 32)) - 1
        tmask &= (1 << min(len(self.targets), 32)) - 1
        for si in reversed(range(min(len(self.sources), 32))):
            if not smask >> si & 1:
                continue
            s = self.sources[si]
            s['timer'] += dt
            while s['timer'] > s['period']:
                s['timer'] -= s['period']
                self.fire(si, tmask)
        del kept

    def draw(self, g0, view, draw_value):
        out = Output()
        n = self.n
        eye = inverse_point(g0, inverse_point(view, [0, 0, 0]))
        p = self.p
        base = 0
        for b in self.bolts:
            a = b['start']
            d = (b['end'] - a).astype(np.float64)
            length = np.linalg.norm(d)
            t = d / length if length > 0 else np.zeros(3)
            side = np.cross(eye - a, t)
            side = side / np.linalg.norm(side)
            u1 = np.array([t[1], -t[0], 0])
            u2 = np.cross(t, u1)
            scroll = p['scrollRate']
            phase = math.fmod(-float(b['age']), 1 / scroll) * scroll if scroll != 0 else 0.0
            phase += float(self.sway)
            if p['flags'] & 1:
                phase += float(b['random'])
            index = int(np.rint(np.float32(b['age'] * self.ramp_rate)))
            color = self.colors[min(index, len(self.colors) - 1)]
            if draw_value & 0x2000:
                color = (color >> 1) & 0x7F7F7F7F
            out.vertex(a, color, phase, 0.5)
            for k in range(1, n + 1):
                s = k / (n + 1)
                pq = b['o'][k]
                point = a + t * (s * length) + length * (pq[0] * u2 + pq[1] * u1)
                u = phase + k * length / ((n + 1) * p['textureLength'])
                out.vertex(point + side * p['halfWidth'], color, u, 0)
                out.vertex(point - side * p['halfWidth'], color, u, 1)
            out.vertex(b['end'], color, phase + length / p['textureLength'], 0.5)
            out.indices += [base, base + 2, base + 1]
            for i in range(n - 1):
                c = base + 2 * i
                out.indices += [c + 1, c + 2, c + 3, c + 2, c + 4, c + 3]
            out.indices += [base + 2 * n - 1, base + 2 * n, base + 2 * n + 1]
            base += 2 * n + 2
        return out


def lightning(spec, out_path):
    rand = Random(spec['random'])
    effect = Lightning(spec, rand)
    for c in spec['calls']:
        effect.call(c)
    out = effect.draw(matrix(spec['g0']), matrix(spec['view']), spec['draw'])
    lo = effect.lo if effect.lo is not None else v3([0, 0, 0])
    hi = effect.hi if effect.hi is not None else v3([0, 0, 0])
    out.write(out_path, lo, hi)


def main():
    command, in_path, out_path = sys.argv[1:4]
    spec = json.load(open(in_path))
    {'streak': streak, 'lightning': lightning}[command](spec, out_path)


if __name__ == '__main__':
    main()
