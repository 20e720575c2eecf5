#!/usr/bin/env python3
"""Random scroll-bar cases with the thumb and the position a drag asks for,
computed from the scroll bar's rules.

Usage: ctlscroll_model.py SEED COUNT

One line per case:
  T PAGE MIN MAX POS REV TARGET  START LENGTH STEP DRAGGED
T is the track length; TARGET the thumb's new start along the track (from
the track's start in the forward direction) after a drag; DRAGGED the
clamped position that drag asks for.
"""

import math
import random
import sys


def clamp(p, page, lo, hi):
    if page < hi - lo + 1:
        return max(lo, min(p, hi - page + 1))
    return lo


def thumb(track, page, lo, hi, pos, rev):
    n = hi - lo + 1
    if page >= n:
        return 0.0, track, 0.0
    length = track * page / n
    if length < 32:
        length = min(track / 2, 32.0)
    step = (track - length) / (n - page)
    p = clamp(pos, page, lo, hi)
    index = (hi - page + 1 - p) if rev else (p - lo)
    return step * index, length, step


def dragged(along, page, lo, hi, step, rev):
    pos = lo + (math.floor(along / step + 0.5) if step > 0 else 0)
    if rev:
        pos = hi + lo - page - pos + 1
    return clamp(pos, page, lo, hi)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        track = float(rng.choice([40, 64, 100, 237, 500, 600]))
        lo = rng.choice([0, 0, -50, 7, 1000])
        n = rng.choice([1, 2, 5, 10, 40, 100, 1000, 100000])
        hi = lo + n - 1
        page = rng.choice([1, 2, 3, 9, 10, 50, 200, n, n + 1, max(1, n // 2)])
        pos = rng.randint(lo - 5, hi + 5)
        rev = rng.randint(0, 1)
        start, length, step = thumb(track, page, lo, hi, pos, rev)
        target = rng.uniform(-20, track + 20)
        print(f"{track:.4f} {page} {lo} {hi} {pos} {rev} {target:.4f} "
              f"{start:.6f} {length:.6f} {step:.8f} {dragged(target, page, lo, hi, step, rev)}")


if __name__ == "__main__":
    main()
