#!/usr/bin/env python3
"""Writes the disk model files the map's picture test stores under the world
map's prop models (tools/worldlib/propsworld.py): for each of the house, the
tree, the rock, the smoking post and the pen a flat plate of one colour, still, raised over its ground
and facing up as the world's props do, with its bounding cylinder, drawn with the world's model writers (tools/worldlib/models.py).

Usage: mapglprops.py SOURCE_DIR OUT
Writes OUT/<base id>.mdl and OUT/<base id>.dds for each model, and the haze
test's rising plate, OUT/haze-plate.mdl, and the light test's plate, OUT/lit-plate.mdl.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import amet, ddswriter, models, modelworld, propsworld  # noqa: E402

OUT = sys.argv[2]

# (base id, plate cell size, colour (R, G, B), cylinder radius): the test
# reads the same table (mapgl_test.cpp).
PLATES = [
    (propsworld.HOUSE, 160.0, (200, 120, 40), 400.0),
    (propsworld.TREE, 80.0, (40, 180, 90), 300.0),
    (propsworld.ROCK, 400.0, (90, 60, 220), 300.0),
    (modelworld.SMOKE_PROP, 40.0, (230, 230, 60), 300.0),
    # The pen.
    (propsworld.PEN, 100.0, (220, 60, 160), 300.0),
]
# Taller than the height under which props never fade.
HEIGHT = 80.0
# How far above its ground each plate lies (the test's PLATE_RISE).
RISE = 40.0


def main():
    os.makedirs(OUT, exist_ok=True)
    for base_id, cell, colour, radius in PLATES:
        texture = os.path.join(OUT, "%d.dds" % base_id)
        pixels = [[colour + (255,)] * 8 for _ in range(8)]
        with open(texture, "wb") as f:
            f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))
        # Built as the world's props are: standing over the model's origin,
        # facing up.
        mesh = propsworld.standing_mesh(3, cell, lambda _x, _y: RISE)
        geom = models.Geometry([mesh], textures=[texture],
                               layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
        skel = models.Skeleton([models.Track(pivot=(0.0, 0.0, 0.0))], [(0x1D1E, 0, 100000, 0, 0, 1.0, 0)],
                               class_flags=0x100, cylinders=[(0, radius, HEIGHT, 0.0)])
        chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)),
                  (4001, models.full_skeleton(skel)), (4012, struct.pack("<III", 1, 0x40, 0x4))]
        with open(os.path.join(OUT, "%d.mdl" % base_id), "wb") as f:
            f.write(models.container(2, chunks))
    haze_plate()
    haze_plate("lit-plate", LIT_STAGE_FLAGS, LIT_NORMAL)


# The light test's plate: its texture modulated by the lit vertex colour
# (file stage flags: modulate by the argument, the argument the diffuse
# colour), every normal leaning away from the facing (the test's LIT_NORMAL).
LIT_STAGE_FLAGS = 0x2 | 0x8
LIT_NORMAL = (0.6, 0.0, -0.8)


def haze_plate(name="haze-plate", stage_flags=0, normal=None):
    """The haze test's plate: 2 x 2 cells of 20 centred on the model, facing
    up, in the house's colour, its bone carrying it from z 0 to z -40 (up)
    over its loop."""
    texture = os.path.join(OUT, name + ".dds")
    with open(texture, "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain([[PLATES[0][2] + (255,)] * 8 for _ in range(8)])], False))
    mesh = propsworld.standing_mesh(3, 20.0, lambda _x, _y: 0.0)
    if normal:
        mesh.normals = [normal] * len(mesh.positions)
    geom = models.Geometry([mesh], textures=[texture],
                           layered=[models.Layered([(amet.FILE_OP_LOAD, stage_flags, 0, 0)])])
    track = models.Track(pivot=(0.0, 0.0, 0.0), translations=[(0, (0.0, 0.0, 0.0)), (100000, (0.0, 0.0, -40.0))])
    skel = models.Skeleton([track], [(0x1D1E, 0, 100000, 0, 0, 1.0, 0)], class_flags=0x100,
                           cylinders=[(0, 12.0, 80.0, 0.0)])
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)),
              (4001, models.full_skeleton(skel)), (4012, struct.pack("<III", 1, 0x40, 0x4))]
    with open(os.path.join(OUT, name + ".mdl"), "wb") as f:
        f.write(models.container(2, chunks))


if __name__ == "__main__":
    main()
