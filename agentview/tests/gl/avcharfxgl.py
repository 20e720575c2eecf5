#!/usr/bin/env python3
"""The character effects' picture test: writes an NPC's model, an aura's and
a hurt effect's, and for a frame composes the picture the client should
draw of the NPC on avchargl.py's flat ground, standing with its aura and
hurt effect linked to its attach points, dying or rising, with avchargl.py's
rasteriser and bar. Bone poses come from the animation reference
(engine/model/tests/mdlanimref.py), never from the client.

Usage:
    avcharfxgl.py SOURCE_DIR OUT model STAND DEATH RISE   (sequence keys, hex)
        writes OUT/char.mdl and its textures, OUT/aura.mdl and OUT/hurt.mdl
        (packed, as the archive holds them; their textures named by their
        paths in OUT).
    avcharfxgl.py SOURCE_DIR OUT frame W H FOV EYE(3) TARGET(3) AT(3) FACING(2) TIME BAR AURA HURT [MUTATION]
        writes OUT/expected.txt as avchargl.py's "frame": the NPC posed TIME
        into its track, with the bar when BAR is 1, the aura linked at the
        NPC's point 0x8EBF, scaled by its radius / 14, when AURA is 1, and
        the hurt effect at the NPC's point of the effect's own attach id
        when HURT is 1. MUTATION "root" links the aura at the model's origin
        instead, unscaled; "unscaled" leaves it at its point, unscaled;
        "hurtown" puts the hurt effect at the NPC's own point.
"""

import os
import sys

import numpy as np

SOURCE, OUT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import avchargllib  # noqa: E402
from worldlib import amet, ddswriter, models  # noqa: E402

lib = avchargllib.load(SOURCE, OUT)
ref = lib["ref"]
cross = lib["cross"]

SKIN, IRON = lib["SKIN"], lib["IRON"]
AURA_COLOUR, HURT_COLOUR = 0xFF9040C0, 0xFFE0E020
# Sequences on one track timeline, in 1e-5 s ticks: the stand holds still;
# the death tips the body over backwards and lifts it off the ground; the
# rising brings it back up.
STAND = (0, 100000)
DEATH = (200000, 300000)
RISE = (400000, 500000)
FALLEN = (14000, 0, 0)  # the root's angle codes lying: 77 degrees about x
UPRIGHT = (0, 0, 0)
LIFT = (0.0, 0.0, -16.0)
# The attach points: the NPC's own (where links without an attach id of
# their own go) on the spine over the head, and the hurt effect's in front
# of the chest.
OWN_POINT = 0x8EBF
HURT_POINT = 0x4E2A0017
SPINE_PIVOT = (0.0, 0.0, -40.0)
ATTACH = [(OWN_POINT, (0.0, 0.0, -57.0), 1), (HURT_POINT, (0.0, 16.0, -25.0), 1)]
RADIUS = lib["CYLINDERS"][1][1]
# The aura: a halo over the head, clear of the body and the bar; the hurt
# effect: a small star.
AURA_PARTS = [(AURA_COLOUR, cross(-10.0, 10.0, -2.0, 2.0, -10.0, 10.0))]
HURT_PARTS = [(HURT_COLOUR, cross(-6.0, 6.0, -6.0, 6.0, -6.0, 6.0))]
# The hurt effect plays once for a second, with the stand it is linked in.
HURT_LENGTH = 100000


def skeleton(keys):
    stand, death, rise = keys
    root = models.Track(translations=[(STAND[0], (0.0, 0.0, 0.0)), (STAND[1], (0.0, 0.0, 0.0)),
                                      (DEATH[0], (0.0, 0.0, 0.0)), (DEATH[1], LIFT),
                                      (RISE[0], LIFT), (RISE[1], (0.0, 0.0, 0.0))],
                        rotations=[(STAND[0], UPRIGHT), (STAND[1], UPRIGHT),
                                   (DEATH[0], UPRIGHT), (DEATH[1], FALLEN),
                                   (RISE[0], FALLEN), (RISE[1], UPRIGHT)])
    spine = models.Track(pivot=SPINE_PIVOT)
    arm = models.Track(pivot=(20.0, 0.0, -80.0))
    seqs = sorted([(stand, STAND[0], STAND[1], 0, 0, 1.0, 0), (death, DEATH[0], DEATH[1], 0, 0, 1.0, 0),
                   (rise, RISE[0], RISE[1], 0, 0, 1.0, 0)])
    return models.Skeleton([root, spine, arm], seqs, class_flags=0x100, cylinders=lib["CYLINDERS"], attach=ATTACH)


def meshes(parts, material_of):
    out = []
    for colour, bone, p in parts:
        quads = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]
        both = quads + [i for k in range(0, 12, 3) for i in (quads[k], quads[k + 2], quads[k + 1])]
        normals = [(0.0, -1.0, 0.0)] * 4 + [(1.0, 0.0, 0.0)] * 4
        uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)] * 2
        out.append(models.Mesh(p, normals, [uvs], both, groups=[(8, [bone])], material=material_of(colour),
                               grouped=True))
    return out


def texture(path, argb):
    colour = (argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF)
    pixels = [[colour + (255,)] * 8 for _ in range(8)]
    with open(path, "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))


def effect_model(name, parts, attach_id, sequences):
    """A one-bone model of flat-coloured parts that holds still, with its
    skeleton's attach id and sequences of the NPC's keys (a linked model
    plays the sequence of its parent's): the hurt effect's one plays once
    and ends it."""
    tex = os.path.join(OUT, name + ".dds")
    texture(tex, parts[0][0])
    geom = models.Geometry(meshes([(c, 0, p) for c, p in parts], lambda _: 0), textures=[tex], class_flags=0x40,
                           layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
    seqs = sorted((key, 0, HURT_LENGTH, 0, 0, 1.0, 0) for key in sequences)
    skel = models.Skeleton([models.Track()], seqs, class_flags=0x100)
    head = models.skeleton_head

    def with_attach_id(s, flags):
        h = head(s, flags)
        return h[:36] + attach_id.to_bytes(4, "little") + h[40:]

    models.skeleton_head = with_attach_id
    try:
        data = models.packed_model(geom, skel)
    finally:
        models.skeleton_head = head
    with open(os.path.join(OUT, name + ".mdl"), "wb") as f:
        f.write(data)


def write_models(keys):
    os.makedirs(OUT, exist_ok=True)
    parts = lib["PARTS"]
    layered = [models.Layered([(amet.FILE_OP_LOAD, 0, k, 0)]) for k in range(2)]
    geom = models.Geometry(meshes(parts, lambda c: 0 if c == SKIN else 1),
                           textures=["gfx-skin.dds", "gfx-iron.dds"], class_flags=0x40, layered=layered)
    with open(os.path.join(OUT, "char.mdl"), "wb") as f:
        f.write(models.full_model(geom, skeleton(keys)))
    texture(os.path.join(OUT, "gfx-skin.dds"), SKIN)
    texture(os.path.join(OUT, "gfx-iron.dds"), IRON)
    # The aura has no attach id: it goes to the NPC's own point.
    effect_model("aura", AURA_PARTS, 0, keys)
    effect_model("hurt", HURT_PARTS, HURT_POINT, keys[:1])


def posed(at, facing, t, aura, hurt, mutation):
    """[(colour, 3 x 3 world corners)] of the NPC's triangles and those of
    its linked models."""
    world = ref["placement"](at, facing, np.array([0.0, 0.0, -1.0]), 1.0)
    skel = skeleton((0, 1, 2))
    bones, _ = ref["pose"](skel, t, 0, 0.0, world)
    out = []

    def place(m, parts):
        for colour, p in parts:
            q = [m[:3, :3] @ np.array(c) + m[:3, 3] for c in p]
            for a, b, c in ((0, 1, 2), (0, 2, 3), (4, 5, 6), (4, 6, 7)):
                out.append((colour, [q[a], q[b], q[c]]))

    for colour, bone, p in lib["PARTS"]:
        place(bones[bone], [(colour, p)])

    def point(key):
        """An attach point's frame: its bone's frame at the bone's pivot,
        moved by the point's offset."""
        _, offset, bone = next(a for a in ATTACH if a[0] == key)
        m = np.vstack([bones[bone], [0, 0, 0, 1]])
        pivot = np.array(skel.tracks[bone].pivot)
        return m @ ref["translation"](pivot + np.array(offset))

    if aura:
        scale = 1.0 if mutation == "unscaled" else RADIUS / 14
        m = world.copy() if mutation == "root" else point(OWN_POINT) @ np.diag([scale] * 3 + [1.0])
        place(m, AURA_PARTS)
    if hurt:
        place(point(OWN_POINT if mutation == "hurtown" else HURT_POINT), HURT_PARTS)
    return out


def frame(args):
    w, h, fov, eye, target, at, facing, t, bar = lib["view_args"](args)
    aura, hurt = args[16] == "1", args[17] == "1"
    mutation = args[18] if len(args) > 18 else ""
    f, _, _, project = lib["camera"](w, h, fov, eye, target)
    triangles = []
    g = lib["GROUND_HALF"]
    x, y = lib["X"], lib["Y"]
    ground = [np.array([x + a, y + b, 0.0]) for a, b in ((-g, -g), (g, -g), (g, g), (-g, g))]
    triangles += [(lib["GROUND"], [ground[0], ground[1], ground[2]]),
                  (lib["GROUND"], [ground[0], ground[2], ground[3]])]
    triangles += posed(at, facing, t, aura, hurt, mutation)
    if bar:
        triangles += lib["bar_triangles"](at, f)
    clear = lib["CLEAR"]
    colour = np.zeros((h, w, 3))
    colour[...] = [clear >> 16 & 0xFF, clear >> 8 & 0xFF, clear & 0xFF]
    depth = np.full((h, w), np.inf)
    edge = np.zeros((h, w), dtype=bool)
    lib["rasterise"](triangles, project, colour, depth, edge)
    lib["write_picture"](colour, edge)


if MODE == "model":
    write_models([int(k, 16) for k in sys.argv[4:7]])
else:
    frame(sys.argv[4:])
