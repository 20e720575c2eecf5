"""The picture a carousel test expects: the background colour over the bands
given and one card's picture colour over its rectangle; other pixels are not
composed. Compares it with the captured picture (32-bit ARGB, row after row)
and says where they differ.

usage: uicardgl_compose.py capture.raw W H tolerance bg BANDS... -- card x0 y0 x1 y1 argb
"""
import sys

import numpy as np


def rgb(argb):
    v = int(argb, 16)
    return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255], dtype=np.int16)


def main(argv):
    path, w, h, tolerance, bg = argv[1], int(argv[2]), int(argv[3]), int(argv[4]), rgb(argv[5])
    rest = argv[6:]
    split = rest.index("--")
    bands = [(int(rest[i]), int(rest[i + 1])) for i in range(0, split, 2)]
    card = [int(v) for v in rest[split + 2:split + 6]]
    colour = rgb(rest[split + 6])
    raw = np.fromfile(path, dtype="<u4")
    if raw.size != w * h:
        print("capture holds %d pixels, not %d" % (raw.size, w * h))
        return 1
    drawn = np.stack([(raw >> 16) & 255, (raw >> 8) & 255, raw & 255], axis=-1).astype(np.int16).reshape(h, w, 3)
    expected = np.full((h, w, 3), -1, dtype=np.int16)
    for y0, y1 in bands:
        expected[y0:y1, :] = bg
    x0, y0, x1, y1 = card
    expected[y0:y1, x0:x1] = colour
    known = expected[..., 0] >= 0
    diff = np.abs(drawn - expected).max(axis=-1)
    bad = known & (diff > tolerance)
    if bad.any():
        ys, xs = np.nonzero(bad)
        print("%d pixels differ within (%d, %d) - (%d, %d), first at (%d, %d): drawn %s, expected %s" %
              (len(ys), xs.min(), ys.min(), xs.max(), ys.max(), xs[0], ys[0], drawn[ys[0], xs[0]].tolist(),
               expected[ys[0], xs[0]].tolist()))
        return 1
    print("%d pixels composed, all within %d" % (int(known.sum()), tolerance))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
