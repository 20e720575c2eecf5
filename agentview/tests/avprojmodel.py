#!/usr/bin/env python3
"""Projectile arcs in numpy float32, from the written rules: random
launches over random terrain profiles, the arc each gets (or none) and the
model's place and axes half-way.

Usage: avprojmodel.py COUNT SEED
       avprojmodel.py replay < launches

Replay reads "sx sy sz ex ey ez T backwards n (px py pz)*n | t1 t2 ..." (the
ground the map gave and the flight's elapsed times) and writes "0" for no
arc, else "1 vx vy vz k" and at each time the place and the model's forward
and second axis (x y z fx fy fz ax ay az).

Line: sx sy sz ex ey ez T backwards n (px py pz)*n |
      ok [vx vy vz k | x y z fx fy fz ax ay az bx by bz]
"""
import sys

import numpy as np

f32 = np.float32


def trajectory(start, end, T, profile):
    # distance from the start along the ground, height from the start
    pts = [[f32(np.hypot(f32(p[0] - start[0]), f32(p[1] - start[1]))), f32(p[2] - start[2])] for p in profile]
    H = min(f32(end[2] - start[2]), pts[-1][1])
    pts[-1][1] = H
    s = f32(pts[-1][0] / T)
    if s == 0:
        return None
    k = f32(720)
    vz = f32(H / T - f32(720) * T)
    if T > f32(0.25):
        for e, h in pts[1:-1]:
            t = f32(e / s)
            if f32(t * f32(k * t + vz)) > h:
                d = f32(f32(e - s * T) * f32(e * T))
                if d != 0:
                    k = min(f32(s * f32(T * s * h - e * H) / d), f32(7200))
                    vz = f32(H / T - T * k)
    a = np.arctan2(f32(end[1] - start[1]), f32(end[0] - start[0]), dtype=f32)
    vx, vy = f32(np.cos(a) * s), f32(np.sin(a) * s)
    if (vx == 0 and vy == 0) or abs(k) > 7200 or abs(vz) > 5000:
        return None
    return vx, vy, vz, k


def unit(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.linalg.norm(v)


def frame(vx, vy, vz, k, t, backwards):
    f = unit([vx, vy, vz + 2 * k * t])
    if backwards:
        f = -f
    a = unit([f[0] * f[2], f[1] * f[2], -(f[0] ** 2 + f[1] ** 2)])
    b = unit(np.cross(a, f))
    return f, a, b


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    for _ in range(count):
        start = np.array([rng.uniform(-5000, 5000), rng.uniform(-5000, 5000), rng.uniform(-300, 300)], dtype=f32)
        dist = rng.uniform(20, 4900)
        ang = rng.uniform(-np.pi, np.pi)
        end = np.array([start[0] + dist * np.cos(ang), start[1] + dist * np.sin(ang),
                        start[2] + rng.uniform(-400, 400)], dtype=f32)
        T = f32(rng.choice([rng.uniform(0.05, 0.25), rng.uniform(0.25, 3.0)]))
        backwards = int(rng.random() < 0.3)
        # The ground under the line: flat, rolling, or with a wall.
        n = int(rng.integers(2, 24))
        kind = int(rng.integers(0, 3))
        base = f32(rng.uniform(-100, 100))
        profile = []
        for i in range(n):
            u = i / (n - 1)
            x, y = f32(start[0] + (end[0] - start[0]) * u), f32(start[1] + (end[1] - start[1]) * u)
            if kind == 0:
                z = base
            elif kind == 1:
                z = f32(base - 300 * np.sin(u * np.pi * rng.uniform(1, 3)) * rng.uniform(0, 1))
            else:
                z = f32(base - (rng.uniform(500, 3000) if 0.3 < u < 0.6 else 0))
            profile.append((x, y, z))
        words = ["%.9g" % v for v in (*start, *end, T)] + [str(backwards), str(n)]
        for p in profile:
            words += ["%.9g" % v for v in p]
        words.append("|")
        arc = trajectory(start, end, T, profile)
        if arc is None:
            words.append("0")
        else:
            vx, vy, vz, k = arc
            t = T / 2
            pos = (start[0] + vx * t, start[1] + vy * t, start[2] + t * (vz + k * t))
            f, a, b = frame(vx, vy, vz, k, t, backwards)
            words.append("1")
            words += ["%.9g" % v for v in (vx, vy, vz, k, *pos, *f, *a, *b)]
        print(" ".join(words))


def replay():
    for line in sys.stdin:
        head, times = line.split("|")
        w = [f32(x) for x in head.split()]
        start, end, T = np.array(w[0:3], dtype=f32), np.array(w[3:6], dtype=f32), w[6]
        backwards, n = int(w[7]), int(w[8])
        profile = [tuple(w[9 + 3 * i:12 + 3 * i]) for i in range(n)]
        arc = trajectory(start, end, T, profile)
        if arc is None:
            print("0", flush=True)
            continue
        vx, vy, vz, k = arc
        words = ["1"] + ["%.9g" % v for v in (vx, vy, vz, k)]
        for t in (f32(x) for x in times.split()):
            f, a, _ = frame(vx, vy, vz, k, t, backwards)
            place = (start[0] + vx * t, start[1] + vy * t, start[2] + t * (vz + k * t))
            words += ["%.9g" % v for v in (*place, *f, *a)]
        print(" ".join(words), flush=True)


if __name__ == "__main__":
    replay() if sys.argv[1:2] == ["replay"] else main()
