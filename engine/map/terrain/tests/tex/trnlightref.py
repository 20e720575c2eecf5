"""Light maps of one chunk, modelled with numpy apart from the client.

trnlightref.py FOLDER reads from FOLDER:
  intensity.bin  33 x 33 sample intensities, row by row
  shadow.bin     272 rows of 34 bytes, bit 7 leftmost, one cell of border
  cells.bin      32 rows of 4 bytes of full-shadow cell bits, bit 7 first
and writes, for texture levels L = 0..3:
  lightL.bin     the (256 >> L)-square light values
  mipsL.bin      the 2 x 2 floor means of each level after it, down to 1 x 1
"""

import os
import sys

import numpy as np


def light(level, inten, bits, full):
    n = 8 >> level
    g = 1 << level
    side = 32 * n
    y, x = np.mgrid[0:side, 0:side].astype(np.int64)
    i, k = x // n, x % n
    j, r = y // n, y % n
    c00 = inten[j, i]
    c10 = inten[j, i + 1]
    c01 = inten[j + 1, i]
    c11 = inten[j + 1, i + 1]
    upper = (n * c00 + n // 2 + k * (c10 - c00) + r * (c01 - c00)) // n
    lower = (n * c11 + n // 2 - (n - k) * (c11 - c01) - (n - r) * (c11 - c10)) // n
    base = np.where(k + r <= n, upper, lower)
    # Shadowed bits per g x g group of the framed image; the frame is one
    # cell, n groups, wide.
    groups = bits.reshape(272 // g, g, 272 // g, g).sum(axis=(1, 3))
    gy, gx = y + n, x + n
    if level >= 2:
        w = groups[gy, gx]
        m = 64 if level == 3 else 16
    else:
        w = np.zeros_like(base)
        for dy, wy in ((-1, 1), (0, 2), (1, 1)):
            for dx, wx in ((-1, 1), (0, 2), (1, 1)):
                w += wy * wx * groups[gy + dy, gx + dx]
        m = 64 if level == 1 else 16
    value = ((m - w) * base) // m
    value[full[j, i] == 1] = 0
    return value.astype(np.uint8)


def mips(level0):
    out = []
    cur = level0.astype(np.int64)
    while cur.shape[0] > 1:
        h = cur.shape[0] // 2
        cur = cur.reshape(h, 2, h, 2).sum(axis=(1, 3)) // 4
        out.append(cur.astype(np.uint8))
    return out


def main(folder):
    inten = np.fromfile(os.path.join(folder, "intensity.bin"), np.uint8).reshape(33, 33).astype(np.int64)
    shadow = np.fromfile(os.path.join(folder, "shadow.bin"), np.uint8).reshape(272, 34)
    cells = np.fromfile(os.path.join(folder, "cells.bin"), np.uint8).reshape(32, 4)
    bits = np.unpackbits(shadow, axis=1).astype(np.int64)
    full = np.unpackbits(cells, axis=1)
    for level in range(4):
        value = light(level, inten, bits, full)
        value.tofile(os.path.join(folder, "light%d.bin" % level))
        chain = mips(value)
        (np.concatenate([m.ravel() for m in chain]) if chain else np.zeros(0, np.uint8)).tofile(
            os.path.join(folder, "mips%d.bin" % level))


if __name__ == "__main__":
    main(sys.argv[1])
