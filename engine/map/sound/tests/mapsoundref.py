#!/usr/bin/env python3
"""Reference model of the map's ambient sound mixing, in float32 numpy.

Usage: mapsoundref.py SCRIPT

SCRIPT lines:
  D nameA nameB            default sounds ("-" for none)
  S nameA nameB x y r0 r1 r2   a source record as stored
  F name                   a sound that cannot start
  U x y                    one frame with the listener there
  E enableB enableA        switch the mixers

Prints one line per U or E step: the sounds playing after it, sorted, as
"flags,name,volume" joined by spaces, then " | ", then the sounds stopped
in the step as "name,fade" sorted.
"""
import sys

import numpy as np

F = np.float32


class Mixer:
    def __init__(self, flags):
        self.flags = flags
        self.enabled = True
        self.stamp = 0
        self.entries = []  # dicts: key, name, stamp, weight, failed, playing

    def add(self, key, name, weight):
        if not self.enabled:
            return
        for e in self.entries:
            if e["key"] == key:
                if e["stamp"] == self.stamp:
                    e["weight"] = F(e["weight"] + weight)
                else:
                    e["stamp"], e["weight"] = self.stamp, F(weight)
                return
        self.entries.append(dict(key=key, name=name, stamp=self.stamp, weight=F(weight),
                                 failed=False, playing=False))

    def apply(self, failing, stops):
        if not self.enabled or not self.entries:
            return
        order = sorted(self.entries, key=lambda e: (e["stamp"], -float(e["weight"]), e["key"]))
        live = [e for e in order if e["stamp"] == self.stamp][:4]
        for e in order:
            if not any(e is k for k in live) and e["playing"]:
                stops.append((e["name"], 1000))
        for e in live:
            if not e["playing"] and not e["failed"]:
                if e["name"] in failing:
                    e["failed"] = True
                else:
                    e["playing"] = True
        self.entries = live

    def disable(self, stops):
        self.enabled = False
        for e in self.entries:
            if e["playing"]:
                stops.append((e["name"], 500))
        self.entries = []

    def volumes(self):
        total = F(0)
        for e in self.entries:
            total = F(total + e["weight"])
        total = max(total, F(1))
        return [(self.flags, e["name"], F(e["weight"] / total)) for e in self.entries if e["playing"]]


def main():
    default = [None, None]
    src = []
    failing = set()
    steps = []
    for line in open(sys.argv[1]):
        t = line.split()
        if not t:
            continue
        if t[0] == "D":
            default = [None if n == "-" else n for n in t[1:3]]
        elif t[0] == "S":
            src.append(t[1:])
        elif t[0] == "F":
            failing.add(t[1])
        else:
            steps.append(t)

    name_a = [None if s[0] == "-" else s[0] for s in src]
    name_b = [None if s[1] == "-" else s[1] for s in src]
    x = np.array([float(s[2]) for s in src], dtype=F)
    y = np.array([float(s[3]) for s in src], dtype=F)
    r = np.array([[int(v) for v in s[4:7]] for s in src], dtype=np.int64).reshape(-1, 3)
    r0, r1, r2 = r[:, 0], r[:, 1], r[:, 2]
    used = (r0 != 0) & (r0 <= r1) & (r1 <= r2)
    r0s = r0.astype(F) * r0.astype(F)
    r1s = r1.astype(F) * r1.astype(F)
    r2s = r2.astype(F) * r2.astype(F)
    # The sources' indices once the unused records are left out.
    index = np.cumsum(used) - 1

    a, b = Mixer(0), Mixer(3)
    for t in steps:
        stops = []
        if t[0] == "E":
            eb, ea = int(t[1]), int(t[2])
            b.enabled = bool(eb)
            a.enabled = bool(ea)
            if not eb:
                b.disable(stops)
            if not ea:
                a.disable(stops)
        else:
            lx, ly = F(float(t[1])), F(float(t[2]))
            a.stamp += 1
            b.stamp += 1
            d2 = (x - lx) * (x - lx) + (y - ly) * (y - ly)
            near = used & (d2 <= r2s)
            with np.errstate(divide="ignore", invalid="ignore"):
                w = np.where((d2 < r0s) | (r2s <= r0s), F(1), (r2s - d2) / (r2s - r0s)).astype(F)
            total = F(0)
            best = None
            for i in np.nonzero(near)[0]:
                if name_a[i]:
                    a.add(int(index[i]), name_a[i], w[i])
                    total = F(total + w[i])
                if name_b[i]:
                    if best is None:
                        best = i
                    else:
                        bd = d2[best]
                        if bd > r1s[best]:
                            win = d2[i] <= r1s[i] or d2[i] <= bd
                        elif bd > r0s[best]:
                            win = d2[i] <= r1s[i] and (d2[i] <= r0s[i] or d2[i] <= bd)
                        else:
                            win = d2[i] <= r0s[i] and d2[i] <= bd
                        if win:
                            best = i
            if total < 1 and default[0]:
                a.add(-1, default[0], F(1) - total)
            if best is not None:
                bd = d2[best]
                if bd > r1s[best]:
                    if default[1]:
                        b.add(-1, default[1], (bd - r1s[best]) / (r2s[best] - r1s[best]))
                else:
                    wb = F(1) if bd <= r0s[best] else (r1s[best] - bd) / (r1s[best] - r0s[best])
                    b.add(int(index[best]), name_b[best], wb)
            elif default[1]:
                b.add(-1, default[1], F(1))
            a.apply(failing, stops)
            b.apply(failing, stops)
        playing = sorted(a.volumes() + b.volumes())
        text = " ".join("%d,%s,%.9g" % (f, n, v) for f, n, v in playing)
        text += " | " + " ".join("%s,%d" % s for s in sorted(stops))
        print(text)


if __name__ == "__main__":
    main()
