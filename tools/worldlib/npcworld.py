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
# 32 up, the head's top 64): auras and links whose point the model lacks
# hang there.
OWN_POINT = 0x8EBF
OWN_PLACE, OWN_BONE = (0.0, 0.0, -46.0), 1
# Where a sheathed weapon hangs: on the spine's back (the model faces +y).
SHEATH_POINT = 0x5F19EA9B
SHEATH_PLACE = (0.0, -6.0, -12.0)
# NPC id -> (skin base id, its coat's colour, the coat covering the most
# of it).
SKINS = {101: (13522, (70, 90, 150)), 102: (13524, (90, 140, 70))}
# NPC id -> the colours of its skin, trousers and boots (the boots' also
# its hair's and headgear's): the warden in blue over grey with iron, the
# net mender in a green robe with a brown hood.
CLOTHES = {101: {humanoid.SKIN: (200, 150, 110), humanoid.TROUSERS: (72, 64, 56), humanoid.BOOTS: (96, 100, 110)},
           102: {humanoid.SKIN: (170, 120, 90), humanoid.TROUSERS: (120, 100, 70), humanoid.BOOTS: (80, 56, 36)}}
SKIN_SIZE = (32, 32)
# A skin is four squares, one for each cloth; each box samples its
# cloth's square at the middle, which every mip level down to 2 x 2 keeps.
CLOTH_SQUARES = {humanoid.SKIN: (0, 0), humanoid.COAT: (1, 0), humanoid.TROUSERS: (0, 1), humanoid.BOOTS: (1, 1)}
CLOTH_UVS = {cloth: (0.25 + 0.5 * x, 0.25 + 0.5 * y) for cloth, (x, y) in CLOTH_SQUARES.items()}


# NPC id -> the NPC whose model and skin it wears: the guild clerk and the
# storage keeper dress as the warden.
WEARS = {103: 101, 104: 101}


def model_of(npc):
    """The base id of the model an NPC stands on."""
    return MODELS[WEARS.get(npc, npc)][0]


def colours(npc):
    """Each cloth's colour for an NPC."""
    out = dict(CLOTHES[npc])
    out[humanoid.COAT] = SKINS[npc][1]
    return out


def model_file(npc=101):
    lk = MODELS[npc][1]
    geom = models.Geometry(humanoid.whole(lk, CLOTH_UVS), textures=["char-skin.dds"],
                           layered=[models.Layered([(0, 0, 0, 0, 1)], flags=0x1)])
    skel = charseqworld.with_sequences(humanoid.skeleton(lk))
    skel.attach = list(skel.attach) + [(OWN_POINT, OWN_PLACE, OWN_BONE), (SHEATH_POINT, SHEATH_PLACE, OWN_BONE)]
    return models.packed_model(geom, skel)


def skin_file(npc):
    """The skin's DDS file: its four squares, with every mip level."""
    from . import ddswriter
    w, h = SKIN_SIZE
    by_square = {q: colours(npc)[cloth] + (255,) for cloth, q in CLOTH_SQUARES.items()}
    return ddswriter.dxt1_texture([[by_square[(x * 2 // w, y * 2 // h)] for x in range(w)] for y in range(h)])


def lines():
    """game.txt's lines: each NPC's model and skin."""
    return ["npc_model_%d %d %d" % (npc, MODELS[npc][0], skin) for npc, (skin, _) in sorted(SKINS.items())] + [
        "npc_model_%d %d %d" % (npc, MODELS[like][0], SKINS[like][0]) for npc, like in sorted(WEARS.items())]


def base_ids():
    return [m for m, _ in MODELS.values()] + [skin for skin, _ in SKINS.values()]


def content():
    """(base id, name, writer, base ids it needs): the model fetches the
    sequences it combines."""
    out = [(model, "model-npc-class" + ("" if model == MODEL else "-%d" % npc), (lambda n=npc: model_file(n)),
            charseqworld.base_ids()) for npc, (model, _) in sorted(MODELS.items())]
    out += [(skin, "texture-npc-skin-%d" % npc, (lambda n=npc: skin_file(n)), [])
            for npc, (skin, _) in sorted(SKINS.items())]
    return out
