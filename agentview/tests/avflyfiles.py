#!/usr/bin/env python3
"""Writes the model file of the projectile and streak tests with the world's
model writers (tools/worldlib/models.py).

Usage: avflyfiles.py SOURCE_DIR OUT

blade.mdl: a still skeleton with its flight sequence (0xF60D3909) and the two
streak attach points (0x5D820664), the first at the model's origin, and
one sound under the model sound key of index 0 (the projectiles' arrival).
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import models, modelworld  # noqa: E402

OUT = sys.argv[2]
FLIGHT = 0xF60D3909
STREAK = 0x5D820664
IMPACT = 0x300F0AA8


def main():
    os.makedirs(OUT, exist_ok=True)
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0))])]
    seqs = [(FLIGHT, 0, 1000, 0, 0, 1.0, 0)]
    attach = [(STREAK, (0.0, 0.0, 0.0), 0), (STREAK, (20.0, 0.0, 0.0), 0)]
    skel = models.Skeleton(tracks, seqs, attach=attach, sound_names=["blade-impact.wav"])
    # The writers know no sounds under a key: the one record {name index,
    # unused, key} is added after the sequences, counted at header byte 68.
    body = bytearray(models.full_skeleton(skel))
    body[68:72] = models.u32(1)
    body += models.u32(0) + models.u32(0) + models.u32(IMPACT)
    mesh = modelworld.grid_mesh(2, 2, 4.0, modelworld.flat)
    geom = models.Geometry([mesh], textures=["blade.dds"])
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)), (4001, bytes(body)),
              (4006, models.name_list(skel.sound_names))]
    with open(os.path.join(OUT, "blade.mdl"), "wb") as f:
        f.write(models.container(2, chunks))


if __name__ == "__main__":
    main()
