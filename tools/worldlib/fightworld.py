"""The files of the world's scripted fight (the game option fight, tqpeer's
fightmsg script): an enemy of the first NPC's class fights the demo
character near its start, with an aura, its cutlass sheathed and drawn, its
death and resurrection; it holds an item that falls when it dies, another
item is dropped on the ground, and the harbour's chest opens.

Here are the models and sounds the views of that fight open, and the
fight's items and values, which the script and the tests read:

- the chest gadget's model, with its idle and open sequences, the open one
  with its execute moment (event kind 1), where held items fall out;
- the cutlass (the fighter's weapon), its sheathed model for its item type,
  and the models of the held and the dropped item;
- the drop model an item falls back from (its sequence of hash 0 and the
  attach point it hangs the item from), the glow under an item lying in the
  world, the aura's model (row AURA of the aura table) and the hit effect's
  (row HIT_EFFECT of the effect table);
- the drop and pick-up sounds of the items' types and the default ones.

The client opens the fixed files (drop, glow, sheathed model, sounds) by
their base ids, the tables' rows and records by file id (base id plus
FILE_ID_OFFSET)."""

import os
import sys

from . import amet, humanoid, models, modelworld, skyart, sndwriter

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import genconsttables  # noqa: E402

FILE_ID_OFFSET = 1000000

# Models the world makes up for the fight (base ids).
CHEST_MODEL = 13540
CUTLASS_MODEL = 13541
HELD_ITEM_MODEL = 13542
DROPPED_ITEM_MODEL = 13543
# The harbour's door, the other gadget beside the chest.
DOOR_MODEL = 13544

# Files the client names itself.
DROP_MODEL = 84584
GLOW_MODEL = 23098
# The sparks a blow strikes on the one hit, by the kind of blow.
SPARK_MODELS = (9172, 284021, 80843)
# The sheathed model of each weapon type the client knows one for, and the
# one the fighter's cutlass (type CUTLASS[1]) shows.
SHEATHED_BY_TYPE = {2: 153621, 5: 153624, 15: 153627, 22: 153630, 26: 153633, 27: 153636, 32: 164529,
                    35: 265607, 36: 265608}
# Item types' drop and pick-up sounds; other types play the defaults.
SOUNDS_BY_TYPE = {0: (91602, 91603), 19: (91602, 91603), 2: (91612, 91613), 15: (91612, 91613),
                  16: (91612, 91613), 24: (91612, 91613), 4: (91617, 91618), 13: (91617, 91618),
                  27: (91617, 91618), 32: (91617, 91618), 5: (91626, 91627), 26: (91626, 91627),
                  7: (91604, 91605), 10: (91619, 91620), 20: (91606, 91611)}
DEFAULT_SOUNDS = (91607, 91614)

# Sequence hashes and attach points the views look for.
GADGET_IDLE = 0x36F05E31
GADGET_OPEN = 0x35E6AE29
ITEM_IDLE = 0x303E5306
DROP_SEQUENCE = 0
DROP_ATTACH = 0x8EBF
# An item model's own attach id: the hands' point for a weapon.
HAND_ATTACH = 0x5F19EA9B
# The execute moment of a sequence.
EXECUTE = 1
# Lengths in 1e-5 s.
OPEN_LENGTH = 120000
OPEN_EXECUTE = 60000
IDLE_LENGTH = 100000
DROP_LENGTH = 80000

# The fight's items: (item id, type, English name, model). The cutlass is
# the fighter's main hand, HELD falls when the fighter dies, DROPPED lies on
# the ground afterwards.
CUTLASS = (40, 2, "Rusted Cutlass", CUTLASS_MODEL)
HELD = (41, 0, "Gull Feather", HELD_ITEM_MODEL)
DROPPED = (42, 9, "Broken Lamp", DROPPED_ITEM_MODEL)
ITEMS = (CUTLASS, HELD, DROPPED)

# The aura the fighter wears a while, and the effect shown on a hit.
AURA = 0
HIT_EFFECT = 144

# The chest gadget's record: model file id, flags (0x2: selectable), scale
# percent.
CHEST_FLAGS = 0x2
CHEST_SCALE = 100
# The door's: not selectable (the world sets its flag 0x20 besides), unscaled.
DOOR_FLAGS = 0
DOOR_SCALE = 100


def model_file_id(base_id):
    return base_id + FILE_ID_OFFSET


def chest_record():
    return (model_file_id(CHEST_MODEL), CHEST_FLAGS, CHEST_SCALE)


def door_record():
    return (model_file_id(DOOR_MODEL), DOOR_FLAGS, DOOR_SCALE)


def sheathed_model():
    return SHEATHED_BY_TYPE[CUTLASS[1]]


def sounds_of(item_type):
    """(drop, pick-up) sound of an item type."""
    return SOUNDS_BY_TYPE.get(item_type, DEFAULT_SOUNDS)


# The aura table's column of the model file, where the client reads it.
AURA_FILE_COLUMN = 1


def aura_file_id():
    return genconsttables.build()["aura"][AURA][AURA_FILE_COLUMN]


def effect_file_id():
    return genconsttables.build()["effect"][HIT_EFFECT][1]


def _box(size, height, bone=0):
    """A small square plate, height below the model's floor (up is -z):
    enough to be seen; it moves with BONE."""
    return modelworld.grid_mesh(3, 3, size / 2.0, lambda _x, _y: height, groups=[(9, [bone])])


# A gadget's moving part is its own bone (1), on the frame's (0).
MOVING_BONE = 1


def gadget_skeleton(moved, cylinder, execute=False):
    """A gadget's skeleton: the moving bone goes by MOVED (x, y, z) over the
    open sequence, there by the execute moment and staying there, and rests
    through the idle one. The open sequence comes first in time: the view
    takes its execute moment's time as the wait from the sequence's start.
    The sequences are listed by id, as the model reader looks them up."""
    idle = OPEN_LENGTH + 1
    part = models.Track(translations=[(0, (0.0, 0.0, 0.0)), (OPEN_EXECUTE, moved), (OPEN_LENGTH, moved),
                                      (idle, (0.0, 0.0, 0.0)), (idle + IDLE_LENGTH, (0.0, 0.0, 0.0))])
    events = [(OPEN_EXECUTE, EXECUTE)] if execute else []
    sequences = sorted([(GADGET_IDLE, idle, idle + IDLE_LENGTH, len(events), len(events), 1.0, 0),
                        (GADGET_OPEN, 0, OPEN_LENGTH, 0, len(events), 1.0, 0)])
    return models.Skeleton([models.Track(), part], sequences, events=events, cylinders=[cylinder])


# How far the chest's lid rises as it opens (up is -z).
LID_RISE = 12.0


def chest_skeleton():
    return gadget_skeleton((0.0, 0.0, -LID_RISE), (0, 24.0, 30.0, 0.0), execute=True)


def chest_geometry():
    # The chest's floor, and its lid on the lid's bone, 20 above.
    return models.Geometry([_box(40.0, 0.0), _box(40.0, -20.0, MOVING_BONE)],
                           textures=[models.archive_path(amet.STONE)])


def chest_file():
    return models.packed_model(chest_geometry(), chest_skeleton())


# How far the door's leaf slides aside as it opens.
LEAF_SLIDE = 24.0


def door_skeleton():
    # A door drops nothing: its open sequence has no execute moment.
    return gadget_skeleton((LEAF_SLIDE, 0.0, 0.0), (0, 16.0, 36.0, 0.0))


def door_geometry():
    # The frame's plate, and the leaf on its bone, 30 above.
    return models.Geometry([_box(32.0, 0.0), _box(24.0, -30.0, MOVING_BONE)],
                           textures=[models.archive_path(amet.STONE)])


def door_file():
    return models.packed_model(door_geometry(), door_skeleton())


def item_skeleton(attach=HAND_ATTACH):
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0))])]
    return models.Skeleton(tracks, [(ITEM_IDLE, 0, IDLE_LENGTH, 0, 0, 1.0, 0)],
                           attach=[(attach, (0.0, 0.0, 0.0), 0)], cylinders=[(0, 8.0, 10.0, 0.0)])


def item_file(size):
    geom = models.Geometry([_box(size, 2.0)], textures=[models.archive_path(amet.STONE)])
    return models.packed_model(geom, item_skeleton())


def _solid(boxes):
    """One mesh of boxes (x0, x1, y0, y1, z0, z1) in the item's own
    coordinates, on its one bone."""
    positions, normals, uvs, indices = [], [], [], []
    for b in boxes:
        p, n, uv, ix = humanoid.box(*b)
        base = len(positions)
        positions += [tuple(c / humanoid.SCALE for c in q) for q in p]
        normals += n
        uvs += uv
        indices += [base + i for i in ix]
    return models.Mesh(positions, normals, [uvs], indices, groups=[(len(positions), [0])], grouped=True)


# Weapons as the hand holds them (its point at the item's origin; the
# forearm hangs along +z at rest), laid out as humanoid.py lays out the body
# (facing -y) and turned with it: a blade reaching ahead from the grip, a
# staff standing through the fist.
BLADE = [(-1.0, 1.0, -2.0, 2.0, -4.0, 4.0),        # the grip
         (-4.0, 4.0, -3.5, -2.0, -1.5, 1.5),       # the guard
         (-0.6, 0.6, -30.0, -3.5, -1.8, 1.8)]      # the blade
STAFF = [(-1.3, 1.3, -1.3, 1.3, -44.0, 30.0),     # the shaft
         (-2.6, 2.6, -2.6, 2.6, -50.0, -44.0)]     # its knob


def weapon_file(boxes):
    geom = models.Geometry([_solid(boxes)], textures=[models.archive_path(amet.STONE)])
    return models.packed_model(geom, item_skeleton())


def drop_skeleton():
    # The item hangs from the point as it falls the last stretch.
    tracks = [models.Track(translations=[(0, (0.0, 0.0, -40.0)), (DROP_LENGTH, (0.0, 0.0, 0.0))])]
    return models.Skeleton(tracks, [(DROP_SEQUENCE, 0, DROP_LENGTH, 0, 0, 1.0, 0)],
                           attach=[(DROP_ATTACH, (0.0, 0.0, 0.0), 0)], cylinders=[(0, 8.0, 10.0, 0.0)])


def drop_file():
    geom = models.Geometry([_box(4.0, 0.0)], textures=[models.archive_path(amet.STONE)])
    return models.packed_model(geom, drop_skeleton())


def still_skeleton(sequence, length=IDLE_LENGTH):
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0))])]
    return models.Skeleton(tracks, [(sequence, 0, length, 0, 0, 1.0, 0)], cylinders=[(0, 8.0, 10.0, 0.0)])


def flat_file(size, height=0.0, sequence=0):
    geom = models.Geometry([_box(size, height)], textures=[models.archive_path(amet.STONE)])
    return models.packed_model(geom, still_skeleton(sequence))


# The aura: two crossed upright plates round its point (the wearer's own
# point, over the head), so that it shows from any side, glowing as the
# sun's disc and glow (skyart.py) do; half their width
# and height before the wearer's size scales them.
AURA_HALF = 10.0
# A hit's effect and sparks stand at the struck character's feet: crossed
# plates at its chest (up is -z), showing the bright flash of the sun's
# disc and glow (skyart.py), which reads against any ground or sky; wider
# than the struck character's chest, so it reads at the game camera's rest.
HIT_HALF, HIT_HEIGHT = 22.0, 42.0
# The sparks of the three kinds of blow, smaller than the flash.
SPARK_HALVES = (6.0, 8.0, 10.0)


# A glow's stage adds its texture by the texture's alpha: what it shows is
# the texture's shape over the frame, not a square plate.
FILE_OP_ADD_ALPHA = 2


def upright_cross(h, height=0.0, texture=amet.STONE, glow=False):
    """Two crossed upright plates of half size h, their middle height above
    the model's origin; a GLOW adds its texture by its alpha."""
    z = -height
    positions = [(-h, 0.0, z - h), (h, 0.0, z - h), (h, 0.0, z + h), (-h, 0.0, z + h),
                 (0.0, -h, z - h), (0.0, h, z - h), (0.0, h, z + h), (0.0, -h, z + h)]
    normals = [(0.0, -1.0, 0.0)] * 4 + [(1.0, 0.0, 0.0)] * 4
    uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)] * 2
    front = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]
    both = front + [i for k in range(0, len(front), 3) for i in (front[k], front[k + 2], front[k + 1])]
    mesh = models.Mesh(positions, normals, [uvs], both, groups=[(8, [0])], grouped=True)
    layered = [models.Layered([(FILE_OP_ADD_ALPHA, 0, 0, 0)])] if glow else None
    return models.Geometry([mesh], textures=[models.archive_path(texture)], layered=layered)


def aura_geometry():
    return upright_cross(AURA_HALF, texture=skyart.SUN, glow=True)


def aura_file():
    return models.packed_model(aura_geometry(), still_skeleton(0))


def hit_file(half):
    return models.packed_model(upright_cross(half, HIT_HEIGHT, skyart.SUN, glow=True), still_skeleton(0))


def sheathed_file():
    return models.packed_model(models.Geometry([_box(20.0, 0.0)], textures=[models.archive_path(amet.STONE)]),
                               item_skeleton())


def sound_file(drop, index):
    """A short knock for a drop, a higher chime for a pick-up."""
    base = (220.0 + 40.0 * index) if drop else (660.0 + 60.0 * index)
    return sndwriter.mp3(*sndwriter.tone([base, base * 1.5], 0.15, channels=1, level=0.4, fade=0.005))


def sound_ids():
    """The sounds the fight's item types and the defaults play, in order:
    (base id, drop or not)."""
    out = []
    for item_type in sorted({t for _, t, _, _ in ITEMS}):
        drop, pick = sounds_of(item_type)
        out += [(drop, True), (pick, False)]
    return [entry for k, entry in enumerate(out) if entry not in out[:k]]


def content():
    out = [(CHEST_MODEL, "model-fight-chest", chest_file, []),
           (DOOR_MODEL, "model-harbour-door", door_file, []),
           (CUTLASS_MODEL, "model-fight-cutlass", lambda: weapon_file(BLADE), []),
           (HELD_ITEM_MODEL, "model-fight-feather", lambda: item_file(10.0), []),
           (DROPPED_ITEM_MODEL, "model-fight-lamp", lambda: item_file(14.0), []),
           (sheathed_model(), "model-sheathed-cutlass", sheathed_file, []),
           (DROP_MODEL, "model-item-drop", drop_file, []),
           (GLOW_MODEL, "model-item-glow", lambda: flat_file(30.0), []),
           (aura_file_id() - FILE_ID_OFFSET, "model-fight-aura", aura_file, []),
           (effect_file_id() - FILE_ID_OFFSET, "model-fight-hit", lambda: hit_file(HIT_HALF), [])]
    out += [(base_id, "model-fight-spark-%d" % k, (lambda h=h: hit_file(h)), [])
            for k, (base_id, h) in enumerate(zip(SPARK_MODELS, SPARK_HALVES))]
    out += [(base_id, "sound-item-%s-%d" % ("drop" if drop else "pickup", base_id),
             (lambda d=drop, k=k: sound_file(d, k)), [])
            for k, (base_id, drop) in enumerate(sound_ids())]
    return out


def base_ids():
    """The base ids of every file above, in order: the map's manifest
    fetches them."""
    return [entry[0] for entry in content()]
