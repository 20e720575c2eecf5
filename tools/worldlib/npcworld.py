"""The world's NPCs' class models: a whole humanoid (humanoid.py) of each
NPC's own build on the composite skeleton, combining the motions
(charseqworld.py) as the demo character's skeleton does, its stages
sampling blit texture 0, where the client puts the class's skin. Each NPC
stands on a model and in a skin of its own.

The game server names the model and skin in each NPC's definition (words 0
and 1 of message 85), from game.txt's "npc_model_<npc id> <model> <skin>"
lines; the map's manifest fetches the files."""

from . import charseqworld, humanoid, models

# The class models and the skins (base ids; the client opens them so).
MODEL = 13520
# NPC id -> its model's base id and build: the warden broad and helmed,
# the net mender hooded in a long robe.
MODELS = {101: (MODEL, humanoid.Look(shoulder=18.0, waist=13.0, depth=18.0, arm=4.5, leg=6.5, pads=6.0,
                                     headgear="crest")),
          102: (MODEL + 1, humanoid.Look(shoulder=14.0, waist=12.0, depth=16.0, robe=-40.0, headgear="hood",
                                         belly=3.0))}
# The character's own point, over the head (up is -z; the spine's pivot is
# 36 up, the head's top 72): auras and links whose point the model lacks
# hang there.
OWN_POINT = 0x8EBF
OWN_PLACE, OWN_BONE = (0.0, 0.0, -46.0), 1
# Where a sheathed weapon hangs: on the spine's back (the model faces +y).
SHEATH_POINT = 0x5F19EA9B
SHEATH_PLACE = (0.0, -6.0, -12.0)
# NPC id -> (skin base id, its colour).
SKINS = {101: (13522, (70, 90, 150)), 102: (13524, (90, 140, 70))}
SKIN_SIZE = (32, 32)


def model_file(npc=101):
    lk = MODELS[npc][1]
    geom = models.Geometry(humanoid.whole(lk), textures=["char-skin.dds"],
                           layered=[models.Layered([(0, 0, 0, 0, 1)], flags=0x1)])
    skel = charseqworld.with_sequences(humanoid.skeleton(lk))
    skel.attach = list(skel.attach) + [(OWN_POINT, OWN_PLACE, OWN_BONE), (SHEATH_POINT, SHEATH_PLACE, OWN_BONE)]
    return models.packed_model(geom, skel)


def skin_file(colour):
    from . import compositeworld
    return compositeworld._texture(colour, SKIN_SIZE)


def lines():
    """game.txt's lines: each NPC's model and skin."""
    return ["npc_model_%d %d %d" % (npc, MODELS[npc][0], skin) for npc, (skin, _) in sorted(SKINS.items())]


def base_ids():
    return [m for m, _ in MODELS.values()] + [skin for skin, _ in SKINS.values()]


def content():
    """(base id, name, writer, base ids it needs): the model fetches the
    sequences it combines."""
    out = [(model, "model-npc-class" + ("" if model == MODEL else "-%d" % npc), (lambda n=npc: model_file(n)),
            charseqworld.base_ids()) for npc, (model, _) in sorted(MODELS.items())]
    out += [(skin, "texture-npc-skin-%d" % npc, (lambda c=colour: skin_file(c)), [])
            for npc, (skin, colour) in sorted(SKINS.items())]
    return out
