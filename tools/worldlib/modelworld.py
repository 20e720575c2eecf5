"""The world's models: the pregame's nine stage models at the ids the
pregame loads them by, a prop (a lantern post with a cloth banner, two
levels of reduced detail, sequences with events and a sound, and a second
file of animations combined into its skeleton), and a smoking post with a
banner and a particle cloud."""

import math

from . import amet, models, smokepost

# The pregame's stage models (base ids) and what each one is.
STAGE = [
    (301007, "stage-set"),
    (301072, "stage-character-mark"),
    (300852, "stage-floor"),
    (300851, "stage-floor-fine"),
    (229360, "stage-post-screen"),
    (164377, "stage-creation-ring"),
    (301069, "stage-backdrop"),
    (301016, "stage-lamps"),
    (301026, "stage-arch"),
]
# The anchor attach point of the stage set.
ANCHOR_KEY = 36543

PROP = 10041
PROP_ANIMATIONS = 10042

# Animation ids of the prop and its animation file.
IDLE, SWAY, GUST = 0x1D1E, 0x5A7E, 0x6057


def grid_mesh(columns, rows, spacing, height, material=0, flags=0, seams=(), groups=None):
    """A height field of columns x rows vertices in the x-y plane, z from
    height(x, y), normals from its slopes, one texture set over [0, 2]."""
    positions, normals, uvs = [], [], []
    for j in range(rows):
        for i in range(columns):
            x, y = i * spacing, j * spacing
            positions.append((x, y, height(x, y)))
            dx = (height(x + 0.5, y) - height(x - 0.5, y))
            dy = (height(x, y + 0.5) - height(x, y - 0.5))
            n = (-dx, -dy, 1.0)
            length = math.sqrt(sum(c * c for c in n))
            normals.append(tuple(c / length for c in n))
            uvs.append((2.0 * i / (columns - 1), 2.0 * j / (rows - 1) - 0.5))
    return models.Mesh(positions, normals, [uvs], models.grid_indices(columns, rows), groups=groups, seams=seams, material=material,
                       flags=flags)


def flat(_x, _y):
    return 0.0


def one_track(count=1):
    return [models.Track(pivot=(0.0, 0.0, float(k) * 10)) for k in range(count)]


def stage_model(index):
    """The stage models face the pregame's camera (stageworld.py)."""
    from . import stageworld
    return stageworld.stage_model(index)


def hill(x, y):
    return 6.0 * math.sin(x * 0.11) * math.cos(y * 0.07) + 0.02 * x * y % 3


# Stage flags of the file (before conversion): combine with the argument by
# adding, the argument the colour constant.
FILE_STAGE_ADD_ARG, FILE_STAGE_COLOR_CONSTANT = 0x1, 0x4


def prop_geometry():
    """The post is stone under a modulated leaf layer (a layered material
    over the world's textures); the cap draws with the world's ground
    material file (a binary material), whose glow entry in the effects file
    replaces it."""
    post = grid_mesh(16, 16, 4.0, hill, seams=[0, 15, 240, 255],
                     groups=[(128, [0]), (128, [1, 2])])
    cap = grid_mesh(4, 4, 2.0, flat, flags=0x2 | 0x4, material=1)
    layered = [models.Layered([(amet.FILE_OP_LOAD, FILE_STAGE_ADD_ARG | FILE_STAGE_COLOR_CONSTANT, 0, 0),
                               (amet.FILE_OP_MODULATE, 0, 1, 0)])]
    binaries = [models.Binary(0, textures=[0, 1], consts=[(0, 0, "mdlGlowColor")])]
    return models.Geometry([post, cap], textures=[models.archive_path(amet.STONE), models.archive_path(amet.LEAF)],
                           cloths=[models.banner()], limits=(2.0, 40.0), layered=layered, binaries=binaries,
                           binary_names=[models.archive_path(amet.GROUND)])


def prop_tracks():
    sway = models.Track(pivot=(0.0, 0.0, 0.0),
                        translations=[(0, (0.0, 0.0, 0.0)), (50000, (0.0, 1.5, 0.0)), (100000, (0.0, 0.0, 0.0))],
                        rotations=[(0, (32768, 32768, 32768)),
                                   (40000, tuple(models.angle_code(a) for a in (0.1, -0.2, 0.3))),
                                   (90000, tuple(models.angle_code(a) for a in (-3.0, 2.5, 0.05)))],
                        scales=[(0, (1.0, 1.0, 1.0))])
    lamp = models.Track(pivot=(0.0, 0.0, -60.0), rotations=[(0, (40000, 20000, 1000))])
    return [sway, lamp]


def prop_skeleton():
    events = [(10000, 1), (60000, 2), (20000, 3)]
    sequences = [(IDLE, 0, 100000, 0, 2, 1.0, 0), (SWAY, 0, 90000, 2, 3, 0.5, 30000)]
    sounds = [(25000, SWAY, 0, 0, 0.8, (0, 0, -60)), (0, models.NO_SEQUENCE_SOUND, 0, 0, 0.3, (0, 0, 0))]
    return models.Skeleton(prop_tracks(), sequences, events=events, sounds=sounds,
                           sound_names=["lantern-creak.wav"], attach=[(7, (0.0, 0.0, -64.0), 1)],
                           cylinders=[(0, 12.0, 80.0, 0.0), (2, 20.0, 70.0, 0.0)],
                           animation_files=[models.archive_path(PROP_ANIMATIONS)])


def prop():
    return models.packed_model(prop_geometry(), prop_skeleton())


def prop_animation_skeleton():
    """The animation file: its own idle (the prop's wins) and a gust."""
    return models.Skeleton(prop_tracks(), [(IDLE, 0, 50000, 0, 1, 2.0, 0), (GUST, 0, 70000, 1, 2, 0.7, 0)],
                           events=[(5000, 4), (35000, 5)])


def prop_animations():
    return models.packed_model(None, prop_animation_skeleton())


# A chimney post with the banner and a smoke cloud rising from its top.
SMOKE_PROP = 10043
SMOKE_ATTACH_KEY = 0x5E0C


def smoke_prop_geometry():
    # The post, its arm and the banner hanging from the arm: smokepost.py.
    smoke = models.Cloud([models.Emitter(0, period=0.08, direction=(0.0, 0.0, -1.0), speed=(25.0, 40.0))],
                         flipbook=(2, 2, 0, 4, 6.0))
    # The spark: from the top (attach 0) to the arm's end (attach 1), a new
    # bolt every half second; the streak between the vane's tips (2, 3).
    spark = models.Lightning([(0, 0, 0.5, (0.0, 1.0), 0x1)], [(1, 0, (0.0, 1.0))], amplitude=smokepost.SPARK_JITTER)
    trail = models.Streak([(2, 3)])
    return models.Geometry([smokepost.post(), smokepost.arm()], textures=[models.archive_path(amet.STONE)],
                           cloths=[smokepost.banner()], clouds=[smoke], lightnings=[spark], streaks=[trail])


SPARK_END_KEY, VANE_TIP_KEYS = 0x5E0D, (0x5E0E, 0x5E0F)


def smoke_prop_skeleton():
    turn = smokepost.VANE_TURN
    vane = models.Track(pivot=smokepost.VANE_PIVOT,
                        rotations=[(round(100000 * k / (len(turn) - 1)), (32768, 32768, models.angle_code(math.pi * a)))
                                   for k, a in enumerate(turn)])
    attach = [(SMOKE_ATTACH_KEY, (7.5, 7.5, -90.0), 0), (SPARK_END_KEY, smokepost.SPARK_END, 0)]
    attach += [(key, tip, 1) for key, tip in zip(VANE_TIP_KEYS, smokepost.VANE_TIPS)]
    return models.Skeleton(one_track() + [vane], [(IDLE, 0, 100000, 0, 0, 1.0, 0)], attach=attach,
                           cylinders=[smokepost.CYLINDER])


def smoke_prop():
    return models.packed_model(smoke_prop_geometry(), smoke_prop_skeleton())


def content():
    """(base id, name, writer, base ids it needs) of every model file. The
    prop needs the stage and its animations, so that a start fetches them
    with it."""
    entries = [(PROP_ANIMATIONS, "model-prop-animations", prop_animations, [])]
    for index, (base_id, name) in enumerate(STAGE):
        entries.append((base_id, "model-" + name, (lambda k=index: stage_model(k)), []))
    entries.append((PROP, "model-prop", prop, [PROP_ANIMATIONS] + [base_id for base_id, _ in STAGE]))
    entries.append((SMOKE_PROP, "model-smoke-prop", smoke_prop, []))
    return entries
