#!/usr/bin/env python3
"""Reference model of the effects (streaks, lightning, particle clouds),
written with numpy apart from the C++ code.

    grfxref.py streak IN OUT
    grfxref.py lightning IN OUT
    grfxref.py cloud IN OUT
    grfxref.py cloth IN OUT   one cloth step a case, from the state given;
                              out: box (6 f32), then current, previous and
                              normal positions (3 f32 a vertex each)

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


def f32_bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def bits_f32(b):
    return float(np.array([b & 0xFFFFFFFF], dtype=np.uint32).view(np.float32)[0])


def _interval(j):
    return (1 + (j + 1) / 128) / 2 if j < 128 else 1 + (j - 127) / 128


RECIP = [f32_bits(1 / (1 + (i + 0.5) / 256)) - 0x3F000000 for i in range(256)]
RSQRT = [f32_bits(1 / math.sqrt(_interval(j))) - 0x3F000000 for j in range(256)]
SQRT = [f32_bits(math.sqrt(_interval(j))) - 0x3F000000 for j in range(256)]


def fast_recip(x):
    """The runtime's table approximations of 1/x, 1/sqrt(x), sqrt(x)."""
    u = f32_bits(x)
    return bits_f32(RECIP[(u >> 15) & 0xFF] - (u & 0xFF800000) + 0x7E800001)


def fast_rsqrt(x):
    u = f32_bits(x)
    return bits_f32(RSQRT[(u >> 16) & 0xFF] - ((u >> 24) << 23) + 0x5E800000)


def fast_sqrt(x):
    u = f32_bits(x)
    return bits_f32(SQRT[(u >> 16) & 0xFF] + (((u >> 24) + 63) << 23))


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
    return d * (length / f32(fast_sqrt(sq)))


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
            # Whole periods (floor): every drop still alive is made.
            n = (self.timer - self.life_time) / self.period
            self.timer -= f32(math.floor(n)) * self.period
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


def streak_draw(emitters, draw):
    """The ribbons of a streak's emitters, in their order."""
    out = Output()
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
    return out


def streak(spec, out_path):
    emitters = [StreakEmitter(e) for e in spec['emitters']]
    for call in spec['updates']:
        e = emitters[call[0]]
        e.update(call[1], v3(call[2:5]), v3(call[5:8]), v3(call[8:11]), v3(call[11:14]))
    out = streak_draw(emitters, spec['draw'])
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
            # A shorter period keeps the phase, not the time held.
            if not s['timer'] <= s['period']:
                s['timer'] = f32(math.fmod(s['timer'], s['period'])) if math.isfinite(s['timer']) else f32(0)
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
        # the bounds hold every bolt, those fired in this update too
        if bolts:
            pts = np.array([p for b in bolts for p in (b['start'], b['end'])])
            self.lo, self.hi = pts.min(axis=0), pts.max(axis=0)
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
            side = side * fast_rsqrt(np.dot(side, side))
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


# ---------------------------------------------------------------------------
# Particle clouds


class Cloud:
    def __init__(self, spec, rand):
        self.rand = rand
        c = spec['cloud']
        self.size = f32(c['size'])
        self.force = v3(c['force'])
        self.accel = v3(c['acceleration'])
        self.drag = f32(c['drag'])
        self.life = range_of(c['lifetime'])
        self.flags = c['flags'] | (1 if c['flags'] & 2 else 0)
        self.updated = False
        self.emitters = []
        self.particles = []  # dicts
        self.obstacles = []
        self.colors = [0xFFFFFFFF]
        self.scales = []
        self.rate = f32(0)
        self.anim = None
        self.lo = self.hi = None

    def max_life(self):
        return self.life[0] + self.life[1]

    def ramp_size(self):
        life = self.max_life()
        count = min(int(math.floor(float(life * f32(60)))) + 1, 256)
        self.rate = f32(count - 1) / life
        return count

    def ramp_ages(self, count):
        age, step, out = f32(0), f32(1) / self.rate, []
        for _ in range(count):
            out.append(age)
            age += step
        return out

    def call(self, c):
        kind = c['call']
        if kind == 'addEmitter':
            self.emitters.append({'shape': c['shape'], 'period': f32(c['period']), 'timer': f32(c['period']),
                                  'offset': range_of(c['offset']), 'direction': v3(c['direction']),
                                  'inherit': range_of(c['inherit']), 'speed': range_of(c['speed']),
                                  'scatter': range_of(c['scatter']), 'mass': range_of(c['mass']),
                                  'prev_p': v3([0, 0, 0]), 'prev_v': v3([0, 0, 0]),
                                  'matrix': np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], dtype=np.float32)})
        elif kind == 'transform':
            e = self.emitters[c['emitter']]
            e['matrix'] = np.array(c['matrix'], dtype=np.float32).reshape(3, 4)
            if not self.updated:
                e['prev_p'] = e['matrix'][:, 3].copy()
        elif kind == 'colorRamp':
            count = self.ramp_size()
            if len(c['times']) == 1 and not self.scales:
                self.colors, self.rate = [c['colors'][0]], f32(0)
            else:
                self.colors = [ramp_color(c['times'], c['colors'], t) for t in self.ramp_ages(count)]
        elif kind == 'scaleRamp':
            times, scales = [f32(t) for t in c['times']], [f32(x) for x in c['scales']]
            if len(times) == 1:
                self.scales, self.size = [], scales[0]
                return
            count = self.ramp_size()
            self.scales = []
            for t in self.ramp_ages(count):
                pt, nt, pv, nv = f32(0), times[0], scales[0], scales[0]
                k = 0
                while k < len(times) and t > times[k]:
                    pt, pv = times[k], scales[k]
                    nk = min(k + 1, len(times) - 1)
                    nt, nv = times[nk], scales[nk]
                    k += 1
                u = f32(0) if not pt < nt else ((t - pt) / (nt - pt) if t < nt else f32(1))
                self.scales.append(pv * (f32(1) - u) + nv * u)
            if len(self.colors) != count:
                self.colors = [self.colors[0]] * count
            self.size = max(f32(0), max(scales))
        elif kind == 'obstacles':
            self.obstacles = [(v3(o[0:3]), f32(o[3]), o[4], f32(o[5])) for o in c['list']]
        elif kind == 'animation':
            cols, rows, first, cells = c['columns'], c['rows'], c['first'], c['cells']
            table = []
            for i in range(cells):
                k = first + i
                left, top = f32(k % cols) / f32(cols), f32(k // cols) / f32(rows)
                w, h = f32(1) / f32(cols), f32(1) / f32(rows)
                table.append([(left, top), (left + w, top), (left + w, top + h), (left, top + h)])
            self.anim = (first, cells, f32(c['rate']), table)
            self.flags |= 1
        elif kind == 'update':
            self.update(f32(c['dt']), c['switches'])

    def extend(self, p):
        for k in range(3):
            if p[k] < self.lo[k]:
                self.lo[k] = p[k]
            elif p[k] > self.hi[k]:
                self.hi[k] = p[k]

    def step(self, first, dt):
        parts = self.particles
        if first == 0 and parts:
            self.lo, self.hi = parts[0]['pos'].copy(), parts[0]['pos'].copy()
        j = len(parts) - 1
        while j >= first:
            p = parts[j]
            p['age'] += dt
            if p['age'] > p['life']:
                parts[j] = parts[-1]
                parts.pop()
                j -= 1
                continue
            p_old, v_old = p['pos'], p['vel']
            dv = dt * (p['acc'] - self.drag * p['vel'])
            p['pos'] = p['pos'] + dt * (p['vel'] + dv / 2)
            p['vel'] = p['vel'] + dv
            killed = False
            for n, d, kind, factor in self.obstacles:
                a, c = np.dot(n, p['pos']) + d, np.dot(n, p_old) + d
                if not (a <= 0 < c):
                    continue
                if kind == 3:
                    killed = True
                    break
                f = c / (c - a)
                p['pos'] = p_old * (1 - f) + p['pos'] * f
                p['vel'] = v_old * (1 - f) + p['vel'] * f
                if np.dot(n, p['pos'] + p['vel']) + d > 0:
                    p['vel'] = p['vel'] - n * np.dot(n, p['vel'])
                    v_old = v_old - n * np.dot(n, v_old)
                    p['acc'] = p['acc'] - n * np.dot(n, p['acc'])
                if kind == 0:
                    p['vel'] = p['vel'] - 2 * n * np.dot(n, p['vel'])
                    v_old = v_old - 2 * n * np.dot(n, v_old)
                elif kind == 2:
                    p['vel'] = v_old = p['acc'] = v3([0, 0, 0])
                    continue
                p['vel'] = p['vel'] - p['vel'] * factor
                v_old = v_old - v_old * factor
                p['pos'] = p['pos'] + p['vel'] * (dt * (1 - f))
            if killed:
                parts[j] = parts[-1]
                parts.pop()
                j -= 1
                continue
            self.extend(p['pos'])
            j -= 1

    def emit(self, e, dt):
        e['timer'] += dt
        p1, p0, v0 = e['matrix'][:, 3].copy(), e['prev_p'], e['prev_v']
        v1 = (p1 - p0) * (f32(1) / dt)
        if e['timer'] < e['period']:
            # The emitter's path is tracked every update, released or not.
            e['prev_p'], e['prev_v'] = p1, v1
            return
        rand = self.rand
        t0, t1 = v0 * dt, v1 * dt
        c0, c1, c2, c3 = p0, t0, 3 * p1 - 3 * p0 - 2 * t0 - t1, 2 * p0 - 2 * p1 + t0 + t1
        max_life = self.max_life()
        if e['timer'] > max_life:
            # Whole periods (floor): the particles still alive are all made.
            e['timer'] -= f32(math.floor((e['timer'] - max_life) / e['period'])) * e['period']
        r0, r1 = e['matrix'][0, :3], e['matrix'][1, :3]
        while e['timer'] >= e['period']:
            e['timer'] -= e['period']
            s = (dt - e['timer']) / dt
            h = c0 + c1 * s + c2 * s * s + c3 * s * s * s
            dh = c1 + 2 * c2 * s + 3 * c3 * s * s
            off = e['offset']
            has = not (off[0] == 0 and off[1] == 0)
            o = v3([0, 0, 0])
            shape = e['shape']
            if shape == 0 and has:
                angle = f32(6.2831853) * f32(rand.next()) / f32(32767)
                radius = range_draw(off, rand)
                o = radius * np.cos(angle) * r0 + radius * np.sin(angle) * r1
            elif shape == 1 and has:
                o = range_draw(off, rand) * r0
            elif shape == 3 and has:
                u1 = f32(2) * (f32(rand.next()) / f32(32767) - f32(0.5))
                u2 = f32(2) * (f32(rand.next()) / f32(32767) - f32(0.5))
                o = (off[0] + off[1]) * u1 * r0 + off[0] * u2 * r1
            elif shape == 4 and has:
                o = range_vector(off, rand)
            vel = e['direction'].copy()
            if not (e['inherit'][0] == 0 and e['inherit'][1] == 0):
                vel = vel + dh * (range_draw(e['inherit'], rand) / dt)
            if not (e['speed'][0] == 0 and e['speed'][1] == 0):
                vel = vel + o * range_draw(e['speed'], rand)
            if not (e['scatter'][0] == 0 and e['scatter'][1] == 0):
                vel = vel + range_vector(e['scatter'], rand)
            inv = f32(1) / range_draw(e['mass'], rand)
            life = range_draw(self.life, rand)
            part = {'pos': h + o, 'vel': vel, 'acc': self.force * inv + self.accel, 'age': f32(0), 'life': life,
                    'rot': rand.next() & 15}
            self.particles.append(part)
            self.step(len(self.particles) - 1, e['timer'])
        e['prev_p'], e['prev_v'] = p1, v1

    def update(self, dt, switches):
        self.updated = True
        if dt == 0:
            return
        self.lo, self.hi = v3([np.inf] * 3), v3([-np.inf] * 3)
        self.step(0, dt)
        for i in reversed(range(min(len(switches), len(self.emitters)))):
            if switches[i]:
                self.emit(self.emitters[i], dt)
        grow = f32(1.5) * self.size
        if np.all(np.isfinite(self.lo)) and np.all(np.isfinite(self.hi)):
            self.box = (self.lo - grow, self.hi + grow)
        else:
            self.box = None

    def draw(self, g0, view, draw_value):
        out = Output()
        parts = self.particles
        g0r, vr = g0[:3, :3], view[:3, :3]
        if draw_value & 0xE0000:
            key = vr[2] @ g0r
            parts.sort(key=lambda p: -float(np.dot(key, p['pos'].astype(np.float64))))
        a = fast_sqrt(np.dot(g0r[0], g0r[0]))
        inv_rot = np.linalg.inv(vr)
        quads = self.flags & 1
        if quads:
            local = [(-0.5, 0.5), (0.5, 0.5), (0.5, -0.5), (-0.5, -0.5)]
        else:
            local = [(0, 1.5), (1, -0.5), (-1, -0.5)]
        corners = [inv_rot @ np.array([a * x, a * y, 0]) for x, y in local]
        flat = [np.array([a * 0.5 * math.cos(math.radians(22.5 * k)), -a * 0.5 * math.sin(math.radians(22.5 * k)),
                          0]) for k in range(16)]
        for j, p in enumerate(parts):
            index = min(int(np.rint(p['age'] * self.rate)), len(self.colors) - 1)
            size = float(self.scales[index]) if self.scales else float(self.size)
            color = self.colors[index]
            if draw_value & 0x2000:
                color = (color >> 1) & 0x7F7F7F7F
            centre = (g0 @ np.append(p['pos'].astype(np.float64), 1))[:3]
            if not quads:
                for corner, uv in zip(corners, [(0.5, -1), (1.5, 1), (-0.5, 1)]):
                    out.vertex(centre + size * corner, color, *uv)
                continue
            uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
            if self.anim:
                first, cells, rate, table = self.anim
                uvs = table[(int(np.rint(rate * p['age'])) + first) % cells]
            for k in range(4):
                corner = flat[(p['rot'] + 4 * k) % 16] if self.flags & 2 else corners[k]
                out.vertex(centre + size * corner, color, *uvs[k])
            b = 4 * j
            out.indices += [b, b + 1, b + 3, b + 3, b + 1, b + 2]
        return out


def cloud(spec, out_path):
    rand = Random(spec['random'])
    effect = Cloud(spec, rand)
    for c in spec['calls']:
        effect.call(c)
    out = effect.draw(matrix(spec['g0']), matrix(spec['view']), spec['draw'])
    box = getattr(effect, 'box', None)
    lo, hi = box if box is not None else (v3([0, 0, 0]), v3([0, 0, 0]))
    out.write(out_path, lo, hi)


# ---------------------------------------------------------------------------
# Cloth: one step from a given state


def max_scale(m, flags):
    """The largest axis scale of a matrix by its flag word."""
    if not flags & 2:
        return 1.0
    rows = [float(np.dot(m[r, :3], m[r, :3])) for r in range(3)]
    return fast_sqrt(max(rows) if flags & 4 else rows[0])


def dot3(a, b):
    """a . b summed left to right in single precision, as the runtime sums."""
    a = np.asarray(a, dtype=np.float32)
    b = np.asarray(b, dtype=np.float32)
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cloth_step(case):
    """Single precision throughout, as the step is specified: the table
    approximations make the result depend on every rounding."""
    P = np.array(case['P'], dtype=np.float32).reshape(-1, 3)
    Q = np.array(case['Q'], dtype=np.float32).reshape(-1, 3)
    count = len(P)
    locked = case['locked']
    groups = case['groups']
    mats = [np.array(t[:12], dtype=np.float32).reshape(3, 4) for t in case['transforms']]
    flags_of = [t[12] for t in case['transforms']]
    worlds = [np.array(t[:12], dtype=np.float32).reshape(3, 4) for t in case['worlds']]
    world_flags = [t[12] for t in case['worlds']]
    rest = [list(c) for c in case['constraints']]
    anchor = groups[0] if groups else 0
    A = mats[anchor]
    transform = np.array(case['transform'], dtype=np.float32).reshape(3, 4)
    scale = case['scale']

    def apply(m, p):
        return m[:, :3] @ p + m[:, 3]

    jump = False
    if case['reset']:
        jump = True
        transform = A
        scale = max_scale(A, flags_of[anchor])
        if scale != 1:
            for c in rest:
                c[2] *= scale
        Q = np.array([apply(A, q) for q in Q])
        P = Q.copy()
    d = A[:, 3] - transform[:, 3]
    if dot3(d, d) > 1600:
        Q = Q + d
        P = Q.copy()
        jump = True
    prev = A if jump else transform
    transform = A
    s = max_scale(A, flags_of[anchor])
    if abs(s - scale) > 1e-8:
        for c in rest:
            c[2] *= s / scale
        scale = s
    accel = np.array(case['accel'], dtype=np.float32)
    mass = case['mass'] or 1e-8
    v = transform[:, 3] - prev[:, 3]
    if fast_sqrt(dot3(v, v)) > 1e-8 and not jump:
        accel = accel - v * f32(f32(30) / f32(mass))
    new = 2 * P - Q + accel * (1 / 30) ** 2
    Q, P = P, new
    targets = [apply(mats[groups[i]], np.array(case['lockedRest'][3 * i:3 * i + 3])) for i in range(locked)]
    for _ in range(case['iterations']):
        for i, j, r in rest:
            r = f32(r)
            dd = P[j] - P[i]
            f = r * r + dot3(dd, dd)
            g = min(f32(fast_recip(f)) * f32(2) * r, f32(1))
            k = g * (f32(fast_recip(f32(2) * r)) * f - r) * f32(0.5)
            P[i] = P[i] + k * dd
            P[j] = P[j] - k * dd
        for ctype, ti, px, py, pz, dx, dy, dz, radius in case['colliders']:
            if ti >= len(worlds):
                continue
            B = worlds[ti]
            c = apply(B, np.array([px, py, pz]))
            a = B[:, :3] @ np.array([dx, dy, dz])
            a = a * f32(fast_rsqrt(dot3(a, a)))
            R = f32(radius) * f32(max_scale(B, world_flags[ti]))
            for j in range(locked, count):
                p = P[j]
                if ctype == 0:
                    o = p - c
                    t = dot3(o, a)
                    if t < 0:
                        continue
                    e = o - t * a
                    w = dot3(e, e)
                    if R * R > w:
                        P[j] = c + t * a + e * (R / ((w + R * R) / (f32(2) * R) + f32(1e-8)))
                elif ctype == 1:
                    d0 = dot3(a, c)
                    if d0 > dot3(a, p):
                        P[j] = p + a * (d0 - dot3(a, p))
                else:
                    e = p - c
                    w = dot3(e, e)
                    if R * R > w:
                        P[j] = c + e * (R / ((R * R + w) / (f32(2) * R) + f32(1e-8)))
        for i in range(locked):
            P[i] = targets[i]
    if jump:
        Q = P.copy()
    lo, hi = P.min(axis=0), P.max(axis=0)
    T = np.eye(4)
    T[:3, :] = transform
    inv = np.linalg.inv(T)
    # The box of all eight corners in model space: the anchor may turn.
    corners = np.array([[(hi if k & (1 << a) else lo)[a] for a in range(3)] + [1] for k in range(8)])
    moved = (inv @ corners.T).T[:, :3]
    lo_m, hi_m = moved.min(axis=0), moved.max(axis=0)
    normals = np.zeros_like(P)
    ib = case['indices']
    if case['doubleSided']:
        ib = ib[:len(ib) // 2]
    for t in range(0, len(ib) - 2, 3):
        i0, i1, i2 = ib[t:t + 3]
        n = np.cross(P[i1] - P[i0], P[i2] - P[i0])
        for i in (i0, i1, i2):
            normals[i] += n
    if case['flags'] & 2:
        for i in range(count):
            m = f32(dot3(normals[i], normals[i]))
            bits = int(np.array([m], dtype=np.float32).view(np.uint32)[0])
            y0 = float(np.array([(0xBE800000 - bits) >> 1 & 0xFFFFFFFF], dtype=np.uint32).view(np.float32)[0])
            y = y0 * (1.47 - 0.47 * float(m) * y0 * y0)
            normals[i] = normals[i] * y
    return lo_m, hi_m, P, Q, normals


def cloth(spec, out_path):
    with open(out_path, 'wb') as out:
        for case in spec['cases']:
            lo, hi, P, Q, N = cloth_step(case)
            out.write(struct.pack('<6f', *[float(x) for x in list(lo) + list(hi)]))
            for block in (P, Q, N):
                out.write(np.asarray(block, dtype='<f4').tobytes())


def main():
    command, in_path, out_path = sys.argv[1:4]
    spec = json.load(open(in_path))
    {'streak': streak, 'lightning': lightning, 'cloud': cloud, 'cloth': cloth}[command](spec, out_path)


if __name__ == '__main__':
    main()
