#!/usr/bin/env python3
"""Writes the character model files of the agent view tests with the world's
model writers (tools/worldlib/models.py).

Usage: avmodelfiles.py SOURCE_DIR OUT

hero.mdl: sequences under keys (ascending) with variants, a fidget key, an
event on one sequence, and attach points (one key twice, one negative id).
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import models, modelworld  # noqa: E402

OUT = sys.argv[2]
M32 = 0xFFFFFFFF


def key(hash_, letter):
    c = ord(letter) - ord("a")
    index = c - (letter >= "k") - (letter >= "v") - 4 * (letter == "v") - (letter >= "z") - (letter == "z")
    return (hash_ * 23 + index - 0x20000000) & M32


HASH = 0x30321B82
FIDGET = 0x3036F616
KEYS = sorted([key(HASH, "b"), key(HASH, "u"), key(HASH, "u"), key(HASH, "u"), FIDGET])


def main():
    os.makedirs(OUT, exist_ok=True)
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0)), (100000, (0.0, 0.0, -40.0))])]
    # (animation id, start, end, first event, end event, value, loop offset):
    # the first sequence carries event kind 3.
    seqs = []
    for i, k in enumerate(KEYS):
        events = (0, 1) if i == 0 else (1, 1)
        seqs.append((k, 0, 20000 * (i + 1), events[0], events[1], 1.0, 0))
    attach = [(0xA1, (1.0, 2.0, -50.0), 0), (0xA1, (3.0, 4.0, -60.0), 0), (0xFFFFFFFB, (0.0, 0.0, -10.0), 0)]
    skel = models.Skeleton(tracks, seqs, events=[(10000, 3)], attach=attach, class_flags=0x100,
                           cylinders=[(0, 12.0, 80.0, 0.0), (1, 15.0, 90.0, 0.0), (2, 20.0, 70.0, 0.0)])
    mesh = modelworld.grid_mesh(3, 3, 20.0, modelworld.flat)
    geom = models.Geometry([mesh], textures=["hero.dds"], class_flags=0x40)
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)),
              (4001, models.full_skeleton(skel)), (4012, b"\x01\0\0\0\x40\0\0\0\x04\0\0\0")]
    with open(os.path.join(OUT, "hero.mdl"), "wb") as f:
        f.write(models.container(2, chunks))


if __name__ == "__main__":
    main()
