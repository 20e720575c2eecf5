"""The satellite image's alpha as PIL decodes it, against the exploration.

argv: a DDS file of DXT3 blocks and a text file whose first line is
"left top gridW gridH" (texels, cells) and whose next gridH lines hold the
explored cells as "0" and "1". Decodes the image with PIL, computes with
numpy what each texel's alpha must be (the 3 x 3 explored cells around
its cell, their four corner shares blended bilinearly, floor(15 v) as a
4-bit alpha; nothing where none of the nine is explored) and prints "ok" or
the first texel that differs.
"""

import sys

import numpy as np
from PIL import Image


def main():
    image = Image.open(sys.argv[1])
    image.load()
    alpha = np.asarray(image.convert("RGBA"))[:, :, 3].astype(int)
    lines = open(sys.argv[2]).read().split("\n")
    left, top, gw, gh = map(int, lines[0].split())
    grid = np.array([[int(c) for c in lines[1 + r]] for r in range(gh)], dtype=int)
    padded = np.pad(grid, 1)
    h, w = alpha.shape
    for ty in range(h):
        for tx in range(w):
            cx, cy = (left + tx) // 4, (top + ty) // 4
            n = padded[cy:cy + 3, cx:cx + 3] if cx < gw and cy < gh else np.zeros((3, 3), int)
            if n.shape != (3, 3):
                n = np.zeros((3, 3), int)
            tl = n[0:2, 0:2].sum() / 4.0
            tr = n[0:2, 1:3].sum() / 4.0
            bl = n[1:3, 0:2].sum() / 4.0
            br = n[1:3, 1:3].sum() / 4.0
            i, j = ty % 4, tx % 4
            lv = tl + (bl - tl) * i / 4.0
            rv = tr + (br - tr) * i / 4.0
            v = lv + (rv - lv) * j / 4.0
            want = 0 if n.sum() == 0 else int(np.floor(15 * v)) * 17
            if alpha[ty, tx] != want:
                print("texel %d %d: %d, want %d" % (tx, ty, alpha[ty, tx], want))
                return
    print("ok")


main()
