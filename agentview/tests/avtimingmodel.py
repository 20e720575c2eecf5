#!/usr/bin/env python3
"""Attack, skill and channel timing of a character, in numpy float32, from
the written rules: prints random cases and what each plans.

Usage: avtimingmodel.py COUNT SEED

Lines (floats as %.9g, inf for none):
  A D mark length hit release second main e f visible |
    H waits wait play streak setsFlag flag | trig type time ...
  S t length hit | instant windUpFirst rest play shown0 shown1 | trig type time ...
  C d haveBegin haveEnd l1 l2 channelling |
    onlyEnd discard playsBegin begin end | trig type time ...
"""
import sys

import numpy as np

f32 = np.float32
INF = f32(np.inf)
MAX = f32(60.0)


def server_time(x):
    x = f32(x)
    if not (x > 0):
        return f32(0)
    return min(x, MAX)


def attack(D, mark, length, hit, release, second, main, e, f, visible):
    D = server_time(D)
    h = hit if hit > 0 and np.isfinite(hit) else f32(0.001)
    sets_flag, flag = 0, 0
    r = INF
    if main in (5, 28):
        sets_flag, flag = 1, f
        if main == 5:
            r = release
    H = D * (f32(0.4) if mark else f32(0.5))
    T = H - f32(0.1)
    s2 = second
    if s2 == INF and mark:
        s2 = H + D * f32(0.3)
    trig = []
    if H <= h + f32(0.05):
        k = H / h
        play = length * k
        r = r * k if r != INF else INF
        s2 = s2 * k if s2 != INF else INF
        streak = int(e != 0 and visible)
        waits, wait = 0, f32(0)
    else:
        W = H - h
        waits, wait, play, streak = 1, W, INF, 0
        r = r + W if r != INF else INF
        s2 = s2 + W if s2 != INF else INF
        trig.append((4, W))
    trig += [(18, T), (8, T + f32(0.05)), (6, H)]
    if r != INF:
        trig.append((2, r))
    if s2 != INF:
        trig += [(18, max(s2 - f32(0.05), f32(0))), (7, s2)]
    return [H, waits, wait, play, streak, sets_flag, flag], trig


def skill(t, length, hit):
    t = server_time(t)
    if t < f32(0.1):
        return [1, 0, f32(0), f32(0), t, t], [(6, t)]
    d = f32(0) if hit == INF else hit
    rest = t - d
    trig = []
    if rest > f32(0.1):
        first, play = 1, INF
        trig.append((5, rest))
    else:
        first = 0
        play = length * t / d if d > 0 else INF
    trig.append((6, t))
    return [0, first, rest, play, rest + d, t], trig


def channel(d, have_begin, have_end, l1, l2, channelling):
    d = server_time(d)
    if not (have_begin and have_end):
        return [1, 0, 0, f32(0), d], []
    if l1 + l2 > d:
        k = d / (l1 + l2)
        l1, l2 = l1 * k, l2 * k
    return [0, int(channelling), int(not channelling), l1, l2], [(19, d - l2)]


def fmt(v):
    if isinstance(v, (int, np.integer)):
        return str(int(v))
    v = f32(v)
    if np.isinf(v):
        return "inf"
    return "%.9g" % v


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)

    def seconds(lo, hi, none=0.0):
        if rng.random() < none:
            return INF
        return f32(rng.uniform(lo, hi))

    for n in range(count):
        kind = n % 3
        if kind == 0:
            D = [f32(rng.uniform(0.05, 4.0)), f32(0), f32(-1), f32(np.nan), INF, f32(1e6)][
                0 if rng.random() < 0.9 else int(rng.integers(1, 6))]
            mark = int(rng.random() < 0.3)
            length = seconds(0.3, 3.0)
            hit = seconds(0.05, min(float(length), 2.0), 0.1)
            release = seconds(0.05, 2.0, 0.3)
            second = seconds(0.1, 2.5, 0.6)
            main = int(rng.choice([5, 28, 2, 22, 36, 46]))
            e = int(rng.choice([0, 1, 9, 10, 11]))
            f = int(rng.choice([2, 10]))
            visible = int(rng.random() < 0.8)
            out, trig = attack(D, mark, length, hit, release, second, main, e, f, visible)
            ins = ["A", D, mark, length, hit, release, second, main, e, f, visible]
        elif kind == 1:
            t = [f32(rng.uniform(0.0, 4.0)), f32(rng.uniform(0.0, 0.12)), f32(-2), f32(np.nan)][
                0 if rng.random() < 0.7 else int(rng.integers(1, 4))]
            length = seconds(0.3, 3.0)
            hit = seconds(0.05, 2.0, 0.15)
            out, trig = skill(t, length, hit)
            ins = ["S", t, length, hit]
        else:
            d = f32(rng.uniform(0.2, 6.0))
            have_begin, have_end = int(rng.random() < 0.85), int(rng.random() < 0.85)
            l1, l2 = f32(rng.uniform(0.1, 2.0)), f32(rng.uniform(0.1, 2.0))
            channelling = int(rng.random() < 0.3)
            out, trig = channel(d, have_begin, have_end, l1, l2, channelling)
            ins = ["C", d, have_begin, have_end, l1, l2, channelling]
        words = [ins[0]] + [fmt(v) for v in ins[1:]] + ["|"] + [fmt(v) for v in out] + ["|"]
        for t_type, t_time in trig:
            words += [str(t_type), fmt(t_time)]
        print(" ".join(words))


if __name__ == "__main__":
    main()
