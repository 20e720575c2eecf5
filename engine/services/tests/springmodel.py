#!/usr/bin/env python3
"""Critically damped springs in numpy, float32 throughout: prints random
springs, each with a step count and step length, and where they end.

Line per spring: kind(1|2|3) T dt steps, then current/target/velocity of
each value at the start, then current/velocity of each value at the end.
"""
import sys

import numpy as np

f32 = np.float32


def step(T, dt, cur, tgt, vel):
    omega = f32(2.0) / T
    x = omega * dt
    k = f32(1.0) / (f32(1.0) + x + f32(0.5) * x * x + f32(0.16666667) * x * x * x)
    change = cur - tgt
    temp = (vel + omega * change) * dt
    return tgt + (change + temp) * k, (vel - omega * temp) * k


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    for _ in range(count):
        kind = int(rng.integers(1, 4))
        T = f32(rng.uniform(0.05, 3.0))
        dt = f32(rng.uniform(0.0, 0.25))
        steps = int(rng.integers(1, 40))
        cur = rng.uniform(-500, 500, kind).astype(f32)
        tgt = rng.uniform(-500, 500, kind).astype(f32)
        vel = rng.uniform(-200, 200, kind).astype(f32)
        start = [(cur[i], tgt[i], vel[i]) for i in range(kind)]
        for _ in range(steps):
            cur, vel = step(T, dt, cur, tgt, vel)
        fields = [kind, repr(float(T)), repr(float(dt)), steps]
        for c, t, v in start:
            fields += [repr(float(c)), repr(float(t)), repr(float(v))]
        for i in range(kind):
            fields += [repr(float(cur[i])), repr(float(vel[i]))]
        print(" ".join(str(f) for f in fields))


if __name__ == "__main__":
    main()
