#!/usr/bin/env python3
"""Reference models of the sound system's arithmetic, written from the
behaviour a player hears, apart from the C++ code.

  keys NAME...        category key of each name, as 0x%08x
  system              reads a scenario on stdin (lines below) and prints,
                      after each "update", the five type volumes (mB) and
                      the headroom:
                        init T          start at time T
                        fade TYPE SCALE MS
                        master V
                        sounds N LIMIT  sounds in the priority list, voices
                        update T
  allowance MIN MAX H...  the allowance after each headroom in turn
  blend               stdin: presets (23 numbers a line), a blank line, then
                      "preset volume" lines; prints the blended 23 words
  meter RATE RING STEP  stdin: little-endian 16-bit samples, one block per
                      line as hex; prints the level read after each block
"""
import math
import sys

import numpy as np


def key(name):
    b = name.encode("latin-1")[:7].ljust(7, b"\0")
    digits, mults = [], []
    for c in b:
        ch = chr(c)
        if "a" <= ch <= "z":
            d = (c - ord("a")) - (ch >= "k") - (ch >= "v") - 4 * (ch == "v") - (ch >= "z") - (ch == "z")
            digits.append(d)
            mults.append(23)
        else:
            digits.append(0)
            mults.append(1)
    acc = digits[6]
    for i in range(5, -1, -1):
        acc = (digits[i] + mults[i] * acc) & 0xFFFFFFFF
    return (0x30000000 + acc) & 0xFFFFFFFF


def to_mb(v):
    if v < 0.01:
        return -10000
    return int(2000.0 * math.log10(v))


class Fader:
    def __init__(self):
        self.scale, self.frm, self.to, self.start, self.end, self.current, self.active = 1.0, 1.0, 1.0, 0, 0, 0, 0

    def level(self, now):
        if not self.active:
            return self.to
        if self.end - now >= 0 and self.end - self.start > 0:
            f = (now - self.start) / (self.end - self.start)
            return min(max(self.frm + f * (self.to - self.frm), 0.0), 1.0)
        return self.to

    def begin(self, target, ms, now):
        self.frm = self.level(now)
        self.to, self.start, self.end, self.active = target, now, now + ms, 1

    def step(self, now):
        if self.end - now >= 0 and self.end - self.start > 0:
            self.current = to_mb(self.scale * self.level(now))
        else:
            self.current = to_mb(min(max(self.to * self.scale, 0.0), 1.0))
            self.active = 0


def system():
    faders = [Fader() for _ in range(5)]
    step_ms = 40  # quality 2
    last_step = 0
    last_update = None
    headroom = 1.0
    sounds, limit = 0, 44
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "init":
            for f in faders:
                f.begin(1.0, 0, int(w[1]))
        elif w[0] == "fade":
            # the fade starts at the time of the last update
            faders[int(w[1])].begin(float(w[2]), int(w[3]), now)
        elif w[0] == "master":
            for f in faders:
                f.scale = min(max(float(w[1]), 0.0), 1.0)
                f.active = 1
        elif w[0] == "sounds":
            sounds, limit = int(w[1]), int(w[2])
        elif w[0] == "update":
            now = int(w[1])
            elapsed = 0 if last_update is None else min(now - last_update, 200)
            last_update = now
            if now - last_step >= step_ms:
                last_step = now
                for f in faders:
                    if f.active:
                        f.step(now)
            x = min(max(sounds / limit, 0.0), 1.0)
            target = 1.0 - x
            if target > headroom + 0.1:
                headroom += min(target - headroom, 0.03) * elapsed / 1000.0
            elif target < headroom - 0.1:
                headroom -= min(headroom - target, 0.5) * elapsed / 1000.0
            headroom = min(max(headroom, 0.0), 1.0)
            print(" ".join(str(f.current) for f in faders), "%.6f" % headroom)
        if w[0] == "init":
            now = int(w[1])


def allowance(lo, hi, heads):
    current = hi
    for h in heads:
        n = int(math.floor(lo + (hi - lo) * h + 0.5))
        if abs(n - current) >= 2:
            current = n
        print(current)


TABLE = [  # (is int, minimum, maximum)
    (1, -10000, 0), (1, -10000, 0), (1, -10000, 0), (0, 0, 10), (0, 0.1, 20.1), (0, 0.1, 2), (0, 0.1, 2),
    (1, -10000, 1000), (0, 0, 0.3), (0, -1, 1), (0, -1, 1), (0, -1, 1), (0, 0.075, 0.25), (0, 0, 1),
    (0, 0.04, 4), (0, 0, 1), (1, -10000, 2000), (0, 0, 1), (0, -1, 1), (0, -1, 1), (0, -1, 1), (0, 0, 1),
    (0, -100, 0)]


def blend():
    text = sys.stdin.read().split("\n\n")
    presets = [[float(x) for x in l.split()] for l in text[0].splitlines() if l.strip()]
    sounds = [l.split() for l in text[1].splitlines() if l.strip()][:4]
    out = []
    for n, (is_int, lo, hi) in enumerate(TABLE):
        v = lo
        for p, vol in sounds:
            w = 10.0 ** (int(vol) / 2000.0)
            d = w * (presets[int(p)][n] - lo)
            v += math.trunc(d) if is_int else d
        v = min(max(v, lo), hi)
        out.append(str(int(v)) if is_int else "%.5f" % v)
    print(" ".join(out))


def meter(rate, ring, step):
    f = np.float32
    window = rate // 1000
    level, velocity, peak, count = f(0), f(0), f(0), 0
    slots = np.zeros(ring, dtype=np.float32)
    write, read, has = 0, 200 % ring, False
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        values = np.frombuffer(data[: len(data) // 2 * 2], dtype="<i2")
        for v in values:
            if count == window:
                target = f(float(peak) * 2.0 ** -15 * 0.9)
                c = f(f(target - level) - velocity)
                c = min(max(c, f(-0.00004)), f(0.00009))
                velocity = f(velocity + c)
                level = f(level + velocity)
                if level < 0:
                    level, velocity = f(0), f(0)
                elif level > f(0.4):
                    level, velocity = f(0.4), f(0)
                slots[write] = level
                write = (write + 1) % ring
                count, peak = 0, f(0)
            count += 1
            peak = max(peak, f(abs(int(v))))
        has = True
        if read == write:
            got = 0.0
        else:
            got = slots[read]
            for _ in range(step):
                if read == write:
                    break
                read = (read + 1) % ring
        print("%.9g" % float(got))


def main():
    cmd = sys.argv[1]
    if cmd == "keys":
        for name in sys.argv[2:]:
            print("0x%08x" % key(name))
    elif cmd == "system":
        system()
    elif cmd == "allowance":
        allowance(int(sys.argv[2]), int(sys.argv[3]), [float(h) for h in sys.argv[4:]])
    elif cmd == "blend":
        blend()
    elif cmd == "meter":
        meter(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))


if __name__ == "__main__":
    main()
