#!/usr/bin/env python3
"""Writes the benchmark's animated model with the world's model writers
(tools/worldlib/models.py): a strip of 31 rows of two vertices, row k
carried by bone k (the last two rows by bone 29), 30 bones each turning
and rising over one second, one texture of one colour beside it.

Usage: mdlglbenchfiles.py SOURCE_DIR OUT
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import amet, ddswriter, models, modelworld  # noqa: E402

OUT = sys.argv[2]
BONES = 30
ROW = 2.0


def main():
    os.makedirs(OUT, exist_ok=True)
    groups = [(2, [k]) for k in range(BONES - 1)] + [(4, [BONES - 1])]
    mesh = modelworld.grid_mesh(2, BONES + 1, ROW, modelworld.flat, groups=groups)
    tracks = []
    rest = models.angle_code(0.0)
    for k in range(BONES):
        turn = models.angle_code(0.02 * (k % 7))
        tracks.append(models.Track(pivot=(0.0, k * ROW, 0.0),
                                   translations=[(0, (0.0, 0.0, 0.0)), (50000, (0.0, 0.0, -1.5)),
                                                 (100000, (0.0, 0.0, 0.0))],
                                   rotations=[(0, (rest,) * 3), (50000, (turn, rest, turn)),
                                              (100000, (rest,) * 3)]))
    skel = models.Skeleton(tracks, [(0x1D1E, 0, 100000, 0, 0, 1.0, 0)])
    geom = models.Geometry([mesh], textures=["strip.dds"],
                           layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
    with open(os.path.join(OUT, "strip.mdl"), "wb") as f:
        f.write(models.full_model(geom, skel))
    pixels = [[(90, 160, 60, 255)] * 8 for _ in range(8)]
    with open(os.path.join(OUT, "strip.dds"), "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))


if __name__ == "__main__":
    main()
