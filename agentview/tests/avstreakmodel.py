#!/usr/bin/env python3
"""Streak ribbons in numpy float32, from the written rules: random streaks
followed frame by frame, and what each frame leaves in the ribbon.

Usage: avstreakmodel.py COUNT SEED
       avstreakmodel.py replay < frames

Replay reads the S and F lines' inputs (up to the "|") of streaks whose
attach points another program followed and writes the same lines back
with what each frame leaves.

Lines:
  S segments lifetime alpha duration ax ay az bx by bz
  F dt gone ax ay az bx by bz | finished created last allocated alphasum free
    then per segment written in the frame: index and 6 x (x y z alpha u v)
  E   (end of the streak)
A dead segment (both new-edge alphas 0) goes to the free list once; the
newest written one is reused first.
"""
import sys

import numpy as np

f32 = np.float32


def round_u(x):
    # nearest, ties to even, as the floating-point unit rounds
    return int(np.rint(f32(x)))


def spline(t, a, b, c):
    t = f32(t)
    h = f32(0.75) * t * t - f32(0.25) * t * t * t
    wa, wb, wc = h - f32(0.5) * t, f32(1) - f32(2) * h, h + f32(0.5) * t
    return a * wa + b * wb + c * wc


class Ribbon:
    def __init__(self, segments, lifetime, alpha, duration, pts):
        duration = min(duration, f32(59.99))
        self.max, self.alpha = segments, alpha
        self.rate = f32(f32(segments) / duration)
        self.fade = f32(f32(alpha) / lifetime)
        self.age = f32(0)
        self.older = [p.copy() for p in pts]
        self.prev = [p.copy() for p in pts]
        self.last = -1
        self.created = 0
        self.segs = []      # each: list of 6 [pos(3), alpha, u, v]
        self.freed = []
        self.free = []

    def write(self, f, now):
        if self.last >= 0:
            l = self.segs[self.last]
            pa, aa, pb, ab = l[4][0], l[4][1], l[5][0], l[5][1]
        else:
            pa, aa, pb, ab = self.prev[0], self.alpha, self.prev[1], self.alpha
        if f == 1.0:
            na, nb, naa, nab = now[0], now[1], self.alpha, self.alpha
        else:
            na = spline(f, self.older[0], self.prev[0], now[0])
            nb = spline(f, self.older[1], self.prev[1], now[1])
            naa = round_u(f * (f32(self.alpha) - f32(aa)) + f32(aa))
            nab = round_u(f * (f32(self.alpha) - f32(ab)) + f32(ab))
        u0 = f32(self.created) * f32(0.1)
        u1 = u0 + f32(0.1)
        v0, v1 = [pb, ab, u0, 0.0], [pa, aa, u0, 1.0]
        v2, v5 = [na, naa, u1, 1.0], [nb, nab, u1, 0.0]
        return [v0, v1, v2, list(v0), list(v2), v5]

    def step(self, dt, now):
        finished = True
        b = round_u(min(dt * self.fade, f32(255)))
        for i, s in enumerate(self.segs):
            for v in s:
                v[1] = max(0, v[1] - b)
            if s[2][1] or s[5][1]:
                finished = False
            elif not self.freed[i]:
                self.freed[i] = True
                self.free.append(i)
                if self.last == i:
                    self.last = -1
        if self.created == 0:
            finished = False
        self.age = f32(self.age + dt)
        target = int(np.floor(min(self.age * self.rate, f32(self.max))))
        written = []
        if self.created < target:
            if now is None:
                return True, written
            finished = False
            n = target - self.created
            e = f32(1) / f32(n)
            for i in range(1, n + 1):
                f = f32(1) if i == n else f32(i) * e
                if self.free:
                    idx = self.free.pop()
                    self.freed[idx] = False
                    self.segs[idx] = self.write(f, now)
                else:
                    idx = len(self.segs)
                    self.segs.append(self.write(f, now))
                    self.freed.append(False)
                self.created += 1
                self.last = idx
                written.append(idx)
            self.older = self.prev
            self.prev = [p.copy() for p in now]
        return finished, written


def fmt(v):
    return "%.9g" % v


def left(r, finished, written):
    """The words after the "|" of a frame's line: what the frame left in
    the ribbon R and the segments it wrote."""
    alphasum = sum(v[1] for s in r.segs for v in s)
    words = [str(int(finished)), str(r.created), str(r.last), str(len(r.segs)), str(alphasum), str(len(r.free))]
    for idx in written:
        words.append(str(idx))
        for v in r.segs[idx]:
            words += [fmt(v[0][0]), fmt(v[0][1]), fmt(v[0][2]), str(v[1]), fmt(v[2]), fmt(v[3])]
    return words


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    classes = [(128, 0.1, 32), (128, 0.1, 64), (128, 0.3, 128), (128, 0.3, 128), (128, 0.2, 192),
               (128, 0.2, 192), (128, 1.5, 200), (128, 0.5, 100), (128, 1.0, 128)]
    for _ in range(count):
        segs, life, alpha = classes[int(rng.integers(0, len(classes)))]
        life = f32(life)
        duration = f32(rng.choice([rng.uniform(0.05, 1.5), 0.5, 80.0]))
        a = rng.uniform(-500, 500, 3).astype(f32)
        b = (a + rng.uniform(-60, 60, 3)).astype(f32)
        r = Ribbon(segs, life, alpha, duration, [a, b])
        print("S", segs, fmt(life), alpha, fmt(duration), *[fmt(x) for x in (*a, *b)])
        lose_at = int(rng.integers(5, 80)) if rng.random() < 0.2 else -1
        for frame in range(120):
            dt = f32(rng.choice([rng.uniform(0.005, 0.05), rng.uniform(0.05, 0.3)], p=[0.8, 0.2]))
            a = (a + rng.uniform(-40, 40, 3)).astype(f32)
            b = (b + rng.uniform(-40, 40, 3)).astype(f32)
            gone = int(frame == lose_at)
            finished, written = r.step(dt, None if gone else [a, b])
            words = ["F", fmt(dt), str(gone), *[fmt(x) for x in (*a, *b)], "|"] + left(r, finished, written)
            print(" ".join(words))
            if finished:
                break
        print("E")


def replay():
    r = None
    for line in sys.stdin:
        w = line.split()
        if w[0] == "S":
            segs, life, alpha, duration = int(w[1]), f32(w[2]), int(w[3]), f32(w[4])
            pts = [np.array(w[5:8], dtype=f32), np.array(w[8:11], dtype=f32)]
            r = Ribbon(segs, life, alpha, duration, pts)
            print(line.strip())
        elif w[0] == "F":
            dt, gone = f32(w[1]), int(w[2])
            now = None if gone else [np.array(w[3:6], dtype=f32), np.array(w[6:9], dtype=f32)]
            finished, written = r.step(dt, now)
            print(" ".join(w[:9] + ["|"] + left(r, finished, written)))
        else:
            print(line.strip())


if __name__ == "__main__":
    replay() if sys.argv[1:2] == ["replay"] else main()
