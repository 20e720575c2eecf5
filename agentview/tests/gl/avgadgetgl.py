#!/usr/bin/env python3
"""The gadget and item views' picture test: writes a chest gadget's model
(a body and a lid on its own bone, hinged at the back, that swings up in the
open sequence), an item's model and the glow model that lies under a dropped
item, each in flat colours that load unlit; and, for a frame, the picture
the client should draw of them, rasterised with avchargl.py's rasteriser.
Bone poses come from the animation reference
(engine/model/tests/mdlanimref.py), never from the client.

Usage:
    avgadgetgl.py SOURCE_DIR OUT files
        writes OUT/models/<id> (models in their disk form) and
        OUT/textures/<id> (their flat textures), by archive file id.
    avgadgetgl.py SOURCE_DIR OUT frame W H FOV EYE(3) TARGET(3) [NAME AT(3) FORWARD(2) SCALE TIME] ...
        writes OUT/expected.txt as avchargl.py's "frame" does, over the
        clear colour: each NAME (chest, item or glow) stands at AT turned to
        FORWARD (the model's own forward, +y, mapped there), upright,
        scaled by SCALE, its bones posed at track time TIME (1e-5 s).

z grows downwards; the camera's up is -z.
"""

import os
import sys

import numpy as np

SOURCE, OUT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import avchargllib  # noqa: E402
from worldlib import amet, ddswriter, models  # noqa: E402

chargl = avchargllib.load(SOURCE, OUT)
ref = chargl["ref"]

CLEAR = 0xFF102030
WOOD, IRON, BRASS = 0xFF8C5A28, 0xFF3C78C8, 0xFFE6C83C
ITEM, GLOW, PUFF = 0xFFC83C8C, 0xFF50E6A0, 0xFFF0F0E6

# Archive file ids: the models the test's records name (the glow's is the
# client's own) and their textures.
CHEST_MODEL, ITEM_MODEL, GLOW_MODEL, DROP_MODEL = 71001, 71002, 23098, 84584
TEXTURES = {WOOD: 71101, IRON: 71102, BRASS: 71103, ITEM: 71104, GLOW: 71105, PUFF: 71106}

GADGET_OPEN, GADGET_IDLE, ITEM_IDLE = 0x35E6AE29, 0x36F05E31, 0x303E5306
# The chest's track: the idle holds the lid shut, the open after it swings
# the lid up. The open comes first among the sequences (they go by hash) but
# later on the track, and its execute point counts from its own start: the
# item comes out 0.6 s into the open, not at 0.6 s of the track.
IDLE = (0, 100000)
OPEN = (110000, 230000)
OPEN_EXECUTE = 60000
HINGE = (0.0, -13.0, -20.0)
SHUT = (models.angle_code(0.0),) * 3
SWUNG = (models.angle_code(1.1), models.angle_code(0.0), models.angle_code(0.0))
# The drop model: its sequence of hash 0 brings the point an item hangs from
# down from 30 above the ground.
DROP_ATTACH = 0x8EBF
DROP = (0, 50000)
DROP_HEIGHT = 30.0


def box(x0, x1, y0, y1, z0, z1):
    """The 24 corners of a box's six faces, four a face."""
    return [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1),  # -y
            (x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1),  # +y
            (x0, y0, z0), (x0, y1, z0), (x0, y1, z1), (x0, y0, z1),  # -x
            (x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1),  # +x
            (x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),  # top (-z)
            (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]  # bottom


def plate(half, z):
    return [(-half, -half, z), (half, -half, z), (half, half, z), (-half, half, z)]


def quads(count):
    """Both windings of each quad's two triangles."""
    out = []
    for q in range(count):
        a, b, c, d = 4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3
        out += [a, b, c, a, c, d, a, c, b, a, d, c]
    return out


# Each model: [(colour, bone, corners)], its skeleton.
def chest_skeleton():
    body = models.Track(translations=[(0, (0.0, 0.0, 0.0))])
    lid = models.Track(pivot=HINGE, rotations=[(IDLE[0], SHUT), (IDLE[1], SHUT), (OPEN[0], SHUT), (OPEN[1], SWUNG)])
    seqs = sorted([(GADGET_IDLE, IDLE[0], IDLE[1], 0, 0, 1.0, 0), (GADGET_OPEN, OPEN[0], OPEN[1], 0, 1, 1.0, 0)])
    return models.Skeleton([body, lid], seqs, events=[(OPEN_EXECUTE, 1)], class_flags=0x100,
                           cylinders=[(0, 24.0, 26.0, 0.0), (1, 24.0, 26.0, 0.0), (2, 24.0, 26.0, 0.0)])


def still_skeleton(key):
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0))])]
    return models.Skeleton(tracks, [(key, 0, 100000, 0, 0, 1.0, 0)], class_flags=0x100,
                           cylinders=[(0, 8.0, 10.0, 0.0), (1, 8.0, 10.0, 0.0), (2, 8.0, 10.0, 0.0)])


def drop_skeleton():
    tracks = [models.Track(translations=[(DROP[0], (0.0, 0.0, -DROP_HEIGHT)), (DROP[1], (0.0, 0.0, 0.0))])]
    return models.Skeleton(tracks, [(0, DROP[0], DROP[1], 0, 0, 1.0, 0)], attach=[(DROP_ATTACH, (0.0, 0.0, 0.0), 0)],
                           class_flags=0x100,
                           cylinders=[(0, 8.0, 10.0, 0.0), (1, 8.0, 10.0, 0.0), (2, 8.0, 10.0, 0.0)])


MODELS = {
    # A body, its lid on bone 1 and a brass lock on the front (+y).
    "chest": (CHEST_MODEL, [(WOOD, 0, box(-20.0, 20.0, -12.0, 12.0, -20.0, 0.0)),
                            (IRON, 1, box(-21.0, 21.0, -13.0, 13.0, -26.0, -20.0)),
                            (BRASS, 0, box(-4.0, 4.0, 12.0, 14.0, -16.0, -9.0))], chest_skeleton),
    # A small box held 2 over the ground, a handle out in front.
    "item": (ITEM_MODEL, [(ITEM, 0, box(-7.0, 7.0, -4.0, 4.0, -8.0, -2.0)),
                          (ITEM, 0, box(-2.0, 2.0, 4.0, 10.0, -6.0, -4.0))], lambda: still_skeleton(ITEM_IDLE)),
    # The glow: a flat square on the ground.
    "glow": (GLOW_MODEL, [(GLOW, 0, plate(15.0, 0.0))], lambda: still_skeleton(0)),
    # A puff over the point the item hangs from, falling with it.
    "drop": (DROP_MODEL, [(PUFF, 0, box(-3.0, 3.0, -3.0, 3.0, -16.0, -10.0))], drop_skeleton),
}


def write_files():
    for folder in ("models", "textures"):
        os.makedirs(os.path.join(OUT, folder), exist_ok=True)
    for file_id, parts, skeleton in MODELS.values():
        colours = sorted({colour for colour, _, _ in parts})
        meshes = []
        for colour, bone, p in parts:
            faces = len(p) // 4
            normals = [(0.0, 0.0, -1.0)] * len(p)
            uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)] * faces
            meshes.append(models.Mesh(p, normals, [uvs], quads(faces), groups=[(len(p), [bone])],
                                      material=colours.index(colour), grouped=True))
        # Each material loads its texture as it is, unlit.
        layered = [models.Layered([(amet.FILE_OP_LOAD, 0, k, 0)]) for k in range(len(colours))]
        geom = models.Geometry(meshes, textures=[models.archive_path(TEXTURES[c]) for c in colours],
                               class_flags=0x40, layered=layered)
        with open(os.path.join(OUT, "models", str(file_id)), "wb") as f:
            f.write(models.full_model(geom, skeleton()))
    for argb, file_id in TEXTURES.items():
        colour = (argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF)
        pixels = [[colour + (255,)] * 8 for _ in range(8)]
        with open(os.path.join(OUT, "textures", str(file_id)), "wb") as f:
            f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))


def posed(name, at, forward, scale, t, world=None):
    """[(colour, 3 x 3 world corners)] of the model's triangles; "fall" is
    the drop model posed at T with the item hanging from its point."""
    if name == "fall":
        world = ref["placement"](at, forward, np.array([0.0, 0.0, -1.0]), scale)
        bones, _ = ref["pose"](drop_skeleton(), t, 0, 0.0, world)
        # The point is on the root, whose pivot is the origin: its place is
        # the bone's own.
        point = np.vstack([bones[0], [0.0, 0.0, 0.0, 1.0]])
        return posed("drop", at, forward, scale, t) + posed("item", at, forward, 1.0, 0.0, world=point)
    _, parts, skeleton = MODELS[name]
    if world is None:
        world = ref["placement"](at, forward, np.array([0.0, 0.0, -1.0]), scale)
    bones, _ = ref["pose"](skeleton(), t, 0, 0.0, world)
    out = []
    for colour, bone, p in parts:
        m = bones[bone]
        q = [m[:, :3] @ np.array(c) + m[:, 3] for c in p]
        for k in range(0, len(q), 4):
            out.append((colour, [q[k], q[k + 1], q[k + 2]]))
            out.append((colour, [q[k], q[k + 2], q[k + 3]]))
    return out


def frame(args):
    w, h, fov = int(args[0]), int(args[1]), float(args[2])
    eye = np.array([float(v) for v in args[3:6]])
    target = np.array([float(v) for v in args[6:9]])
    _, _, _, project = chargl["camera"](w, h, fov, eye, target)
    triangles = []
    rest = args[9:]
    assert len(rest) % 8 == 0, rest
    for k in range(0, len(rest), 8):
        name = rest[k]
        at = np.array([float(v) for v in rest[k + 1:k + 4]])
        forward = np.array([float(rest[k + 4]), float(rest[k + 5]), 0.0])
        triangles += posed(name, at, forward, float(rest[k + 6]), float(rest[k + 7]))
    colour = np.zeros((h, w, 3))
    colour[...] = [CLEAR >> 16 & 0xFF, CLEAR >> 8 & 0xFF, CLEAR & 0xFF]
    depth = np.full((h, w), np.inf)
    edge = np.zeros((h, w), dtype=bool)
    chargl["rasterise"](triangles, project, colour, depth, edge)
    chargl["write_picture"](colour, edge)


if MODE == "files":
    write_files()
else:
    frame(sys.argv[4:])
