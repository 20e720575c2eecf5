#!/usr/bin/env python3
"""Writes the disk model files of the instance tests with the world's model
writers (tools/worldlib/models.py), adding what those writers leave out
(collision layers, spawns, the attach id, the impostor) field by field.

Usage: mdlinstfiles.py SOURCE_DIR OUT
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import amet, ddswriter, models, modelworld  # noqa: E402

OUT = sys.argv[2]
SPAWN_AT_BUILD = 0x7FFFFFFF
MARKER_KEY = 0x64B0B3FA


def put_u16(b, at, v):
    b[at:at + 2] = struct.pack("<H", v)


def put_u32(b, at, v):
    b[at:at + 4] = struct.pack("<I", v)


def put_f32(b, at, v):
    b[at:at + 4] = struct.pack("<f", v)


def square(z, x0, y0, x1, y1):
    """Both windings of a square at depth z: positions and indices."""
    positions = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
    indices = [0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2]
    return positions, indices


# The colour of the texture the drawn plate's material loads.
PLATE_COLOUR = (200, 120, 40)


def geometry(meshes, collision=(), tex_anim_stage=False, layered=None, textures=("inst-a.dds",), class_flags=0x40):
    geom = models.Geometry(meshes, textures=list(textures), class_flags=class_flags, layered=layered)
    body = bytearray(models.full_geometry(geom))
    materials = body[24]
    if tex_anim_stage:
        # The first stage takes texture animation 0 (file stage flag 0x40)
        # from no texture array.
        flags_at = 84 + 8 * materials
        put_u16(body, flags_at, 0x1 | 0x4 | 0x40)
        body[flags_at + 2 * materials] = 0xFF
    put_u16(body, 76, len(collision))
    for positions, indices in collision:
        body += struct.pack("<II", len(indices), len(positions))
        body += b"".join(struct.pack("<H", i) for i in indices)
        body += b"".join(struct.pack("<fff", *p) for p in positions)
    return geom, bytes(body)


def skeleton(attach=(), sequences=True, attach_id=0, impostor=0.0, spawns=(), sounds=(), sequence_sounds=(),
             rise=-40.0, height=80.0):
    tracks = [models.Track(pivot=(0.0, 0.0, 0.0),
                           translations=[(0, (0.0, 0.0, 0.0)), (100000, (0.0, 0.0, rise))])]
    seqs = [(0x1D1E, 0, 100000, 0, 0, 1.0, 0), (0x5A7E, 0, 50000, 0, 0, 1.0, 0)] if sequences else []
    skel = models.Skeleton(tracks, seqs, attach=list(attach), class_flags=0x100,
                           cylinders=[(0, 12.0, height, 0.0), (1, 15.0, 90.0, 0.0), (2, 20.0, 70.0, 0.0)])
    body = bytearray(models.full_skeleton(skel))
    put_u32(body, 36, attach_id)
    if impostor:
        put_u32(body, 8, struct.unpack_from("<I", body, 8)[0] | 0x2)
        put_f32(body, 32, impostor)
    # Sounds [(sequence index, time, name index, volume, (x, y, z))] and
    # sequence sounds [(name index, sequence index)], in the order given.
    if sounds or sequence_sounds:
        put_u32(body, 64, len(sounds))
        put_u32(body, 68, len(sequence_sounds))
        body += b"".join(struct.pack("<I", x[0]) for x in sounds)
        for _, time, name, volume, (x, y, z) in sounds:
            body += struct.pack("<iIfhhh", time, name, volume, x, y, z)
        for name, sequence in sequence_sounds:
            body += struct.pack("<III", name, 0, sequence)
    names = []
    if spawns:
        put_u16(body, 62, len(spawns))
        body += b"".join(struct.pack("<i", time) for time, _, _ in spawns)
        for _, skip, name in spawns:
            if name not in names:
                names.append(name)
            body += struct.pack("<II", skip, names.index(name))
    return skel, bytes(body), names


def write(name, meshes, collision=(), tex_anim_stage=False, layered=None, textures=("inst-a.dds",), class_flags=0x40,
          sound_names=(), **skel_args):
    geom, geom_body = geometry(meshes, collision, tex_anim_stage, layered, textures, class_flags)
    skel, skel_body, spawn_names = skeleton(**skel_args)
    chunks = [(4000, geom_body), (4005, models.name_list(geom.textures)), (4001, skel_body)]
    if sound_names:
        chunks.append((4006, models.name_list(list(sound_names))))
    if spawn_names:
        chunks.append((4014, models.name_list([os.path.join(OUT, n) for n in spawn_names])))
    chunks.append((4012, struct.pack("<III", 1, 0x40, 0x4)))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(models.container(2, chunks))


def plate(material=0, size=20.0):
    return modelworld.grid_mesh(3, 3, size, modelworld.flat, material=material)


def panel(x0, x1, z0, z1):
    """An upright rectangle at y = 0, both windings, the texture across it."""
    positions = [(x0, 0.0, z0), (x1, 0.0, z0), (x1, 0.0, z1), (x0, 0.0, z1)]
    normals = [(0.0, -1.0, 0.0)] * 4
    uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    indices = [0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2]
    return models.Mesh(positions, normals, [uvs], indices)


def main():
    os.makedirs(OUT, exist_ok=True)
    parent_attach = [(0xA1, (0.0, 0.0, -50.0), 0), (0xB2, (10.0, 0.0, 0.0), 0), (MARKER_KEY, (5.0, 6.0, 7.0), 0),
                     (0xB2, (20.0, 0.0, 0.0), 0)]
    layers = [square(0.0, -100.0, -100.0, 100.0, 100.0), square(-100.0, 200.0, -50.0, 300.0, 50.0)]
    write("parent.mdl", [plate(0), plate(1, 10.0)], collision=layers, attach=parent_attach, impostor=500.0)
    # Cameras inside its own bounding cylinder: no image can frame it.
    write("boxedimage.mdl", [plate(0), plate(1, 10.0)], impostor=5.0, height=400.0)
    write("child.mdl", [plate()], attach_id=0xA1)
    write("loose.mdl", [plate()])
    write("still.mdl", [plate()], sequences=False)
    write("texanim.mdl", [plate()], tex_anim_stage=True)
    write("spawner.mdl", [plate()], attach=parent_attach, spawns=[(SPAWN_AT_BUILD, 0, "child.mdl")])
    write("spawnloose.mdl", [plate()], attach=parent_attach, spawns=[(SPAWN_AT_BUILD, 0, "loose.mdl")])
    write("spawnskip.mdl", [plate()], attach=parent_attach, spawns=[(SPAWN_AT_BUILD, 1, "child.mdl")])
    write("spawnearly.mdl", [plate()], attach=parent_attach,
          spawns=[(SPAWN_AT_BUILD, 0, "child.mdl"), (5000, 0, "child.mdl")])
    write("ping.mdl", [plate()], attach=parent_attach, attach_id=0xA1, spawns=[(SPAWN_AT_BUILD, 0, "pong.mdl")])
    # Drawn: one stage that loads a texture of one colour beside the file.
    pixels = [[PLATE_COLOUR + (255,)] * 8 for _ in range(8)]
    with open(os.path.join(OUT, "plate-colour.dds"), "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))
    write("drawn.mdl", [plate()], layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])],
          textures=["plate-colour.dds"])
    # Drawn, and far away an impostor: a gallows standing still and upright
    # in the x-z plane (a bar over a stem at its +x end, so that a mirrored
    # picture shows), two meshes so that the loader keeps its impostor.
    write("tee.mdl", [panel(-12.0, 12.0, -80.0, -64.0), panel(4.0, 12.0, -64.0, 0.0)],
          layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])], textures=["plate-colour.dds"], impostor=300.0,
          rise=0.0)
    # A stage projected from no texture array, the identity transform also
    # reserved (class flag bit 15).
    write("projected.mdl", [plate()], layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, -1)])],
          class_flags=0x40 | 0x8000)
    # A material drawn by a pixel program.
    write("program.mdl", [plate()], layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0), (amet.FILE_OP_MODULATE, 0, 0, 0)],
                                                            program=1)])
    write("pong.mdl", [plate()], attach=parent_attach, attach_id=0xA1, spawns=[(SPAWN_AT_BUILD, 0, "ping.mdl")])
    # Spawns while the sequence plays: one of itself, and two that spawn
    # each other.
    write("selfspawn.mdl", [plate()], attach=parent_attach, attach_id=0xA1, spawns=[(5000, 0, "selfspawn.mdl")])
    write("chaina.mdl", [plate()], attach=parent_attach, attach_id=0xA1, spawns=[(5000, 0, "chainb.mdl")])
    write("chainb.mdl", [plate()], attach=parent_attach, attach_id=0xA1, spawns=[(5000, 0, "chaina.mdl")])
    write("spawntimed.mdl", [plate()], attach=parent_attach,
          spawns=[(2000, 1, "child.mdl"), (5000, 0, "child.mdl"), (5000, 0, "loose.mdl")])
    # Cluster models: one mesh, one material whose first stage is file op 4
    # (the graphics core's op 7), culling off (material flag 1) or not.
    cluster = [models.Layered([(4, 0, 0, 0)], flags=1)]
    write("cl-a.mdl", [plate()], layered=cluster, textures=["grass.dds"])
    write("cl-b.mdl", [plate()], layered=[models.Layered([(4, 0, 0, 0)])], textures=["GRASS.dds"])
    write("cl-c.mdl", [plate()], layered=cluster, textures=["stone.dds"], class_flags=0x40 | 0x1000)
    write("cl-two.mdl", [plate(), plate()], layered=cluster, textures=["grass.dds"])
    write("cl-op.mdl", [plate()], layered=[models.Layered([(0, 0, 0, 0)], flags=1)], textures=["grass.dds"])
    # Two sequences: one sound tied to sequence 0, two tied to none (index 2
    # and the expansion's 0x10000); sequence sounds out of order.
    write("sounds.mdl", [plate()], sound_names=["hum.wav", "/abs/drip.wav", "step.wav", "clank.wav"],
          sounds=[(0, 500, 2, 1.0, (0, 0, 0)), (2, 0, 0, 0.5, (0, 10, -4)), (0x10000, 0, 1, 2.0, (5, 0, 0))],
          sequence_sounds=[(3, 1), (2, 0), (0, 1)])
    # A child with a sound of its own, 3 units ahead of it.
    write("soundchild.mdl", [plate()], attach_id=0xA1, sound_names=["hum.wav"],
          sounds=[(0x10000, 0, 0, 1.0, (0, 3, 0))])
    # Plates whose file flags carry the surface bits the map's queries read
    # (0x100, 0x10, 0x80), beside the usual 0x40.
    for bits in (0x110, 0x10, 0x80, 0x90):
        write("surface-%x.mdl" % bits, [plate()], class_flags=0x40 | bits)


if __name__ == "__main__":
    main()
