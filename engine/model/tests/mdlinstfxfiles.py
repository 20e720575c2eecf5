#!/usr/bin/env python3
"""Writes the disk model files of the effect-part tests: the instance
tests' plate model (mdlinstfiles.py) with a particle cloud, a cloth, a
lightning and a streak added field by field, and variants that break one
rule each.

Usage: mdlinstfxfiles.py SOURCE_DIR OUT
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mdlinstfiles as base  # noqa: E402
from mdlinstfiles import amet, models, put_u16, put_u32  # noqa: E402

OUT = sys.argv[2]
ROOT = 0xFFFFFFFF
SCALAR_CURVE = 0xC0C0
SCALE_CURVE = 0x5CA1
FILE_STAGE_WRAP, FILE_STAGE_CURVE = 0x1, 0x8


def f32s(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def u32s(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def cloud(bone=ROOT, scale=2.0, scale_curve=SCALE_CURVE, flipbook=(4, 2, 1, 6, 12.0), emitters=2, planes=1,
          lifetime=(1.0, 2.0)):
    across, down, first, count, fps = flipbook
    out = u32s(0x1, bone, 0, scale_curve) + f32s(scale) + u32s(0) + f32s(0.5)
    out += f32s(0.0, 0.0, 10.0) + f32s(0.0, 0.0, 0.0) + f32s(*lifetime)
    out += u32s(across, down, first, count) + f32s(fps) + u32s(emitters, planes)
    assert len(out) == 88
    return out


def emitter(action_point, mode, period, mass=(1.0, 1.0)):
    out = u32s(0) + f32s(0.0, 0.0, 0.0) + u32s(action_point, mode) + f32s(period)
    out += f32s(0.0, 4.0) + f32s(0.0, 0.0, -1.0) + f32s(0.0, 0.0) + f32s(10.0, 20.0) + f32s(0.0, 1.0) + f32s(*mass)
    assert len(out) == 80
    return out


def cloud_block(clouds, emitters, planes):
    out = b"".join(clouds) + b"".join(emitters)
    out += b"".join(f32s(0.0, 0.0, -1.0, 50.0) for _ in range(planes))
    out += b"".join(f32s(0.25) for _ in range(planes))
    out += b"".join(u32s(1) for _ in range(planes))
    return out


def lightning(segments=8, starts=((0, 1),), ends=((1, 2), (2, 0))):
    head = u32s(0x4, 0) + f32s(0.1, 0.2) + f32s(30.0) + u32s(segments) + f32s(1.0, 50.0, 4.0, 2.0)
    head += u32s(len(starts), len(ends))
    assert len(head) == 48
    points = b"".join(u32s(a, kind) + f32s(0.5, 0.0, 5.0) + u32s(0x1) for a, kind in starts)
    points += b"".join(u32s(a, kind) + f32s(0.0, 3.0) for a, kind in ends)
    return head + points


def streaks(attach=(0, 1)):
    streak = u32s(0, 0, 0, 0)
    segment = u32s(0xB, 0, 0, attach[0], attach[1]) + bytes(24) + f32s(0.0, 0.0, 0.0) + f32s(0.0, 0.0, 1.0)
    segment += f32s(0.5, 0.05, 2.0) + u32s(SCALAR_CURVE)
    assert len(segment) == 84
    return streak + segment


def cloth(material=0, first=(1,), second=(0,)):
    """Four vertices, two locked, no simulation mesh, one sphere collider
    record and one render constraint."""
    vertices = [(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (0.0, 0.0, 10.0), (10.0, 0.0, 10.0)]
    indices = [0, 1, 2, 1, 3, 2]
    head = u32s(len(first), len(second), material) + struct.pack("<B", 0x02) + f32s(1.5)
    head += struct.pack("<BBBH", 8, 1, 1, len(vertices)) + u32s(len(indices), 2, 1)
    head += struct.pack("<HHHH", 0, 1, 0, 0) + u32s(0)
    assert len(head) == 46
    body = u32s(*first) + u32s(*second) + u32s(0, 0)
    body += b"".join(f32s(x, y, z, x / 10.0, z / 10.0) for x, y, z in vertices)
    body += b"".join(struct.pack("<H", i) for i in indices)
    body += u32s(0, 2) + f32s(0.0, 0.0, 0.0) + f32s(0.0, 0.0, 1.0) + f32s(5.0)
    body += struct.pack("<HH", 2, 3) + f32s(10.0)
    record = head + body
    return u32s(len(record), 1) + record


def curve(curve_id, keys, fmt):
    return u32s(curve_id, len(keys)) + b"".join(struct.pack("<i", t) for t, _ in keys) + \
        b"".join(struct.pack(fmt, v) for _, v in keys)


def vis_tracks(tracks):
    """Skeleton block 4: {controlling bit, key count, initial state, key
    times} per track."""
    return b"".join(u32s(bit, len(times), initial) + u32s(*times) for bit, initial, times in tracks)


def vis_targets(lists):
    """Geometry block 11: per track {count, {type, index}...}."""
    return b"".join(u32s(len(targets)) + b"".join(u32s(t, i) for t, i in targets) for targets in lists)


def write(name, meshes=True, cloud_args=None, emitter_list=None, lightning_args=None, streak_args=None,
          cloth_args=None, effects=True, vis=None, layered=None):
    if layered is None:
        layered = [models.Layered([(amet.FILE_OP_LOAD, FILE_STAGE_WRAP | FILE_STAGE_CURVE, 0, 0)])]
    geom, body = base.geometry([base.plate()], layered=layered)
    empty = models.full_geometry(models.Geometry([], textures=list(geom.textures), class_flags=0x40, layered=layered))
    mesh_start = len(empty)
    body = bytearray(body if meshes else empty)
    # The material animates with the scalar curve.
    put_u32(body, 84 + 2, SCALAR_CURVE)
    flags = struct.unpack_from("<I", body, 8)[0]
    before = b""
    if effects and cloth_args is not None:
        flags |= 0x20
        before += cloth(**cloth_args)
    if effects and lightning_args is not None:
        flags |= 0x80
        put_u16(body, 82, 1)
        before += lightning(**lightning_args)
    put_u32(body, 8, flags)
    body = body[:mesh_start] + before + body[mesh_start:]
    if effects and streak_args is not None:
        body[49] = 1
        body[50] = 1
        body += streaks(**streak_args)
    if vis is not None:
        put_u32(body, 72, len(vis[1]))
        body += vis_targets(vis[1])
    if effects and cloud_args is not None:
        emitters = emitter_list if emitter_list is not None else [emitter(1, 2, 0.1), emitter(0, 0, 0.2, (1.0, 2.0))]
        c = cloud(emitters=len(emitters), **cloud_args)
        block = cloud_block([c], emitters, 1)
        put_u32(body, 52, len(block))
        put_u32(body, 56, 1)
        put_u32(body, 60, len(emitters))
        put_u32(body, 64, 1)
        body += block
    attach = [(0xA1, (0.0, 0.0, -50.0), 0), (0xB2, (10.0, 0.0, 0.0), 0), (0xC3, (0.0, 10.0, 0.0), 0)]
    skel, skel_body, _ = base.skeleton(attach=attach)
    skel_body = bytearray(skel_body)
    if vis is not None:
        # After the tracks, before the two sequences.
        at = len(skel_body) - 2 * 23
        skel_body[at:at] = vis_tracks(vis[0])
        put_u32(skel_body, 56, len(vis[0]))
    put_u16(skel_body, 80, 1)
    skel_body[84] = 1
    skel_body += curve(SCALAR_CURVE, [(0, 0xFF102030), (100000, 0x80405060)], "<I")
    skel_body += curve(SCALE_CURVE, [(0, 1.0), (50000, 3.0)], "<f")
    chunks = [(4000, bytes(body)), (4005, models.name_list(geom.textures)), (4001, bytes(skel_body)),
              (4012, struct.pack("<III", 1, 0x40, 0x4))]
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(models.container(2, chunks))


def write_binary(name):
    """A binary material (its material file missing) on the first plate, the
    layered one on the second; its four shader constants name one curve of
    each constant table: {flags, curve id, name}."""
    layered = [models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])]
    consts = [(0x6, 0x55, "tqCurveByte"), (0x1, 0x20, "tqCurveFour"), (0x2, 0x88, "tqCurveFloat"),
              (0x0, 0x0, "tqNoCurve")]
    geom = models.Geometry([base.plate(material=1), base.plate(material=0)], textures=["inst-a.dds"],
                           class_flags=0x40, layered=layered, binaries=[models.Binary(0, consts=consts)],
                           binary_names=["fxmissing.amat"])
    skel, skel_body, _ = base.skeleton()
    skel_body = bytearray(skel_body)
    skel_body[85:88] = bytes([1, 1, 1])
    skel_body += curve(0x88, [(0, 2.0), (100000, 4.0)], "<f")
    skel_body += curve(0x55, [(0, 0), (100000, 255)], "<B")
    skel_body += u32s(0x20, 2) + struct.pack("<ii", 0, 100000) + f32s(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0)
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)),
              (4013, models.name_list(geom.binary_names)), (4001, bytes(skel_body)),
              (4012, struct.pack("<III", 1, 0x40, 0x4))]
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(models.container(2, chunks))


def main():
    os.makedirs(OUT, exist_ok=True)
    full = dict(cloud_args={}, lightning_args={}, streak_args={}, cloth_args={})
    write("fx.mdl", **full)
    # Track 0 at its initial state switches attach point 0 and the cloud;
    # track 1, on bit 5, turns at 0.3 s and switches the mesh and the cloth.
    write("fxvis.mdl", vis=([(0, 0, []), (5, 0, [0, 30000])], [[(3, 0), (2, 0)], [(0, 0), (4, 0)]]), **full)
    write("fxcloudonly.mdl", meshes=False, cloud_args={})
    write("fxbonecloud.mdl", cloud_args=dict(bone=0))
    write("fxnoscale.mdl", cloud_args=dict(scale_curve=0x5CA2))
    # One broken rule each.
    write("fxemitterattach.mdl", cloud_args={}, emitter_list=[emitter(3, 0, 0.1)])
    write("fxstartattach.mdl", lightning_args=dict(starts=((3, 0),)))
    write("fxendattach.mdl", lightning_args=dict(ends=((7, 0),)))
    write("fxsegmentattach.mdl", streak_args=dict(attach=(0, 3)))
    write("fxclothmaterial.mdl", cloth_args=dict(material=1))
    write("fxclothgroups.mdl", cloth_args=dict(first=(5,), second=(0, 0, 0, 0, 0)))
    write("fxclothtable.mdl", cloth_args=dict(first=(2,), second=(0,)))
    write("fxlightningrefused.mdl", lightning_args=dict(segments=0))
    write("fxcloudrefused.mdl", cloud_args=dict(lifetime=(0.0, 1.0)))
    # The curve colour's conditions: a pixel program keeps it off the mesh
    # and the cloth, flag bit 0 off the cloud and the lightning, bit 2 binds
    # it to the sequence.
    stage = (amet.FILE_OP_LOAD, FILE_STAGE_WRAP | FILE_STAGE_CURVE, 0, 0)
    write("fxcurveprogram.mdl", layered=[models.Layered([stage, (amet.FILE_OP_MODULATE, 0, 0, 0)], program=1)],
          **full)
    write("fxcurvenoeffects.mdl", layered=[models.Layered([stage], flags=0x1)], **full)
    write("fxcurvebound.mdl", layered=[models.Layered([stage], flags=0x4)], **full)
    write_binary("fxbinary.mdl")


if __name__ == "__main__":
    main()
