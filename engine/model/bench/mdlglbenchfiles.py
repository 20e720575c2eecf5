#!/usr/bin/env python3
"""Writes the benchmark's animated model with the world's model writers
(tools/worldlib/models.py): a strip of 31 rows of two vertices, row k
carried by bone k (the last two rows by bone 29), 30 bones each turning
and rising over one second, one texture of one colour beside it; and a
still prop of two upright plates (300 triangles) that allows an impostor.

Usage: mdlglbenchfiles.py SOURCE_DIR OUT
"""

import os
import struct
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
    write_prop()
    pixels = [[(90, 160, 60, 255)] * 8 for _ in range(8)]
    with open(os.path.join(OUT, "strip.dds"), "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))


def upright(columns, rows, spacing, x0):
    """A grid standing in the x-z plane from x0, rising from z 0."""
    mesh = modelworld.grid_mesh(columns, rows, spacing, modelworld.flat)
    mesh.positions = [(x0 + x, 0.0, -y) for x, y, _ in mesh.positions]
    mesh.normals = [(0.0, -1.0, 0.0)] * len(mesh.positions)
    return mesh


def write_prop():
    """Two upright plates of 150 triangles each under one still bone, the
    skeleton allowing an impostor beyond 300 units."""
    meshes = [upright(6, 16, 4.0, -20.0), upright(6, 16, 4.0, 0.0)]
    tracks = [models.Track(pivot=(0.0, 0.0, 0.0))]
    skel = models.Skeleton(tracks, [(0x1D1E, 0, 100000, 0, 0, 1.0, 0)], cylinders=[(0, 25.0, 60.0, 0.0)])
    geom = models.Geometry(meshes, textures=["strip.dds"], layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
    body = bytearray(models.full_skeleton(skel))
    # Block flag bit 1 allows the impostor; the header's distance.
    body[8:12] = struct.pack("<I", struct.unpack_from("<I", body, 8)[0] | 0x2)
    body[32:36] = struct.pack("<f", 300.0)
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)), (4001, bytes(body)),
              (4012, struct.pack("<III", 1, geom.class_flags, skel.class_flags))]
    with open(os.path.join(OUT, "prop.mdl"), "wb") as f:
        f.write(models.container(2, chunks))


if __name__ == "__main__":
    main()
