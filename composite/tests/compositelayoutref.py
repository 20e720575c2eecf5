"""A model of how components paint into the blit textures, written from
the layout's description apart from the C++: for every profession, sex,
blit id, component and resolution, the part texture's box (the bounding
box of the rectangles from an initial box of the blit's size down to (0,
0), divided by 1 or 2), each rectangle's destination point and source
rectangle, and the size of the texture a masked blit colours (each side of
the box rounded up to a power of two, the width at least the height).

Lines: "<prof> <sex> <blit> <comp> <res> box l t r b mask w h" followed by
" step dx dy sx0 sy0 sx1 sy1" per rectangle; nothing for a component
without rectangles. The tables come from the constant tables' generator."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
import genconsttables  # noqa: E402

PROFESSIONS, SEXES, BLITS, COMPONENTS = 11, 2, 6, 8


def pow2(v):
    return 0 if v == 0 else 1 << int(v - 1).bit_length()


def main():
    t = genconsttables.build()
    rects = np.array(t["compositeRects"], dtype=np.int64).reshape(-1, 4)
    index = t["compositeRectIndex"]
    dims = t["compositeDims"]
    out = []
    at = 0
    for prof in range(PROFESSIONS):
        for sex in range(SEXES):
            for blit in range(BLITS):
                for comp in range(COMPONENTS):
                    first, n = index[at]
                    at += 1
                    if n == 0:
                        continue
                    r = rects[first:first + n]
                    full = np.array([min(dims[blit][0], r[:, 0].min()), min(dims[blit][1], r[:, 1].min()),
                                     max(0, r[:, 2].max()), max(0, r[:, 3].max())])
                    for res, s in ((0, 1), (1, 2)):
                        box = full // s
                        w, h = box[2] - box[0], box[3] - box[1]
                        mw, mh = pow2(w), pow2(h)
                        line = "%d %d %d %d %d box %d %d %d %d mask %d %d" % (
                            prof, sex, blit, comp, res, *box, max(mw, mh), mh)
                        scaled = r // s
                        for x0, y0, x1, y1 in scaled:
                            line += " step %d %d %d %d %d %d" % (x0, y0, x0 - box[0], y0 - box[1], x1 - box[0],
                                                                 y1 - box[1])
                        out.append(line)
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


main()
