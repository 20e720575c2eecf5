#!/usr/bin/env python3
"""Writes the disk files of the composed-model tests: the world's composed
character (tools/worldlib/models.py), its skeleton in char.mdl and each
part in a file of its own (disk files carry no cloth: the cape is left
out).

Usage: mdlcompositefiles.py SOURCE_DIR OUT
"""

import copy
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import models  # noqa: E402

OUT = sys.argv[2]
os.makedirs(OUT, exist_ok=True)
skel, parts = models.composed_character()
with open(os.path.join(OUT, "char.mdl"), "wb") as f:
    f.write(models.full_model(parts["char-blade.mdl"], skel))
for name in ("char-body.mdl", "char-head.mdl", "char-blade.mdl", "char-boots.mdl", "char-cape.mdl"):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(models.full_model(parts[name], skel))
# The body and the head again, each with a class flag word of its own, which
# a combination hands back in the part's place.
for name, flags in (("char-body", 0x100000), ("char-head", 0x200000)):
    marked = copy.copy(parts[name + ".mdl"])
    marked.class_flags = flags
    with open(os.path.join(OUT, name + "-marked.mdl"), "wb") as f:
        f.write(models.full_model(marked, skel))
# A part of another skeleton.
other = models.Geometry(parts["char-blade.mdl"].meshes, textures=["char-iron.dds"], identity=(1, 2))
with open(os.path.join(OUT, "char-foreign.mdl"), "wb") as f:
    f.write(models.full_model(other, skel))

# A model with collision data for the debug display: a tetrahedron hull
# (group type 0) and a path chain of two kind-0 points with a lone point.
s = 1.0 / 3.0 ** 0.5
tetra = [(s, s, s, -10.0), (-s, -s, s, -10.0), (-s, s, -s, -10.0), (s, -s, -s, -10.0)]
planes = models.u32(1) + models.u32(1) + models.u32(0) + models.u32(len(tetra))
planes += b"".join(models.f32(v) for p in tetra for v in p)
points = [(0, 0, (0.0, 0.0, 0.0)), (2, 0, (100.0, 0.0, 0.0)), (1, 0, (5.0, 5.0, 5.0))]
shapes = models.u32(2) + models.u32(len(points))
shapes += b"".join(bytes([0, flags, kind, 0]) + b"".join(models.f32(c) for c in p) for flags, kind, p in points)
debug_skel = models.Skeleton([models.Track()], [(0x10, 0, 100000, 0, 0, 1.0, 0)])
body = parts["char-body.mdl"]
debug_geom = models.Geometry([models.Mesh(m.positions, m.normals, m.uv_sets, m.indices, groups=[(8, [0])])
                              for m in body.meshes], textures=["char-skin.dds"])
chunks = [(4000, models.full_geometry(debug_geom)), (4005, models.name_list(debug_geom.textures)),
          (4001, models.full_skeleton(debug_skel)), (4011, planes), (4004, shapes)]
with open(os.path.join(OUT, "debug.mdl"), "wb") as f:
    f.write(models.container(2, chunks))

# For the picture test: the parts with both windings, a material that shows
# its texture as it is, and a texture of one colour each.
from worldlib import amet, ddswriter  # noqa: E402

GL_COLOURS = {"char-skin.dds": (200, 120, 40), "char-iron.dds": (60, 160, 220)}
for texture, colour in GL_COLOURS.items():
    pixels = [[colour + (255,)] * 8 for _ in range(8)]
    with open(os.path.join(OUT, texture), "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))
for name in ("char-body.mdl", "char-head.mdl", "char-blade.mdl", "char-boots.mdl"):
    g = parts[name]
    meshes = []
    for m in g.meshes:
        both = list(m.indices)
        for k in range(0, len(m.indices), 3):
            a, b, c = m.indices[k:k + 3]
            both += [a, c, b]
        meshes.append(models.Mesh(m.positions, m.normals, m.uv_sets, both, groups=m.groups, seams=m.seams,
                                  seam_keys=m.seam_keys, grouped=True))
    shown = models.Geometry(meshes, textures=g.textures, layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
    with open(os.path.join(OUT, "gl-" + name), "wb") as f:
        f.write(models.full_model(shown, skel))
