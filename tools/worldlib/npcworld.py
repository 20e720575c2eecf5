"""The world's NPCs' class models: the composed character's body on the
composite skeleton, combining the stance sequences (charseqworld.py) as the
demo character's skeleton does, its stages sampling blit texture 0, where
the client puts the class's skin. Both NPC classes stand on the one model,
each in a skin of its own.

The game server names the model and skin in each NPC's definition (words 0
and 1 of message 85), from game.txt's "npc_model_<npc id> <model> <skin>"
lines; the map's manifest fetches the files."""

from . import charseqworld, models

# The class model and the skins (base ids; the client opens them so).
MODEL = 13520
# The character's own point, over the head (up is -z; the spine's pivot is
# 60 up, the head's top 130): auras and links whose point the model lacks
# hang there.
OWN_POINT = 0x8EBF
OWN_PLACE, OWN_BONE = (0.0, 0.0, -90.0), 1
# Where a sheathed weapon hangs: on the spine's back.
SHEATH_POINT = 0x5F19EA9B
SHEATH_PLACE = (0.0, 6.0, 0.0)
# NPC id -> (skin base id, its colour).
SKINS = {101: (13522, (70, 90, 150)), 102: (13524, (90, 140, 70))}
SKIN_SIZE = (32, 32)


def model_file():
    # Imported here: compositeworld reads the game's tables, which name
    # these lines.
    from . import compositeworld
    geom, skel = compositeworld.part_geometry("char-body.mdl", 0, (0.0, 0.0, 1.0, 1.0))
    skel = charseqworld.with_sequences(skel)
    skel.attach = list(skel.attach) + [(OWN_POINT, OWN_PLACE, OWN_BONE), (SHEATH_POINT, SHEATH_PLACE, OWN_BONE)]
    return models.packed_model(geom, skel)


def skin_file(colour):
    from . import compositeworld
    return compositeworld._texture(colour, SKIN_SIZE)


def lines():
    """game.txt's lines: each NPC's model and skin."""
    return ["npc_model_%d %d %d" % (npc, MODEL, skin) for npc, (skin, _) in sorted(SKINS.items())]


def base_ids():
    return [MODEL] + [skin for skin, _ in SKINS.values()]


def content():
    """(base id, name, writer, base ids it needs): the model fetches the
    sequences it combines."""
    out = [(MODEL, "model-npc-class", model_file, [charseqworld.CHAR_SEQUENCES])]
    out += [(skin, "texture-npc-skin-%d" % npc, (lambda c=colour: skin_file(c)), [])
            for npc, (skin, colour) in sorted(SKINS.items())]
    return out
