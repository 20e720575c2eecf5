"""The world's character composites: the composite data file (13290) and
the parts it names, all fetched with the start-up files.

Two races share the composed character's skeleton and part geometry
(models.composed_character); each race has a skin texture of its own.
Every profession of both races lists a skeleton, the four base body parts,
a face and a hairstyle of each sex and an emblem; the items are an armour
chest and a cape over the body. Every part texture has its low-resolution
twin at the id after it."""

import os
import sys

from . import compositedata as cd
from . import ddswriter, models

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import genconsttables  # noqa: E402
import mkdnpictures  # noqa: E402

DATA_FILE = 13290

# Base ids of the parts. Textures take two ids: the file and its twin.
SKELETON = 13291
BODY, HEAD, HAIR, BOOTS, CAPE, CHEST = 13292, 13293, 13294, 13295, 13296, 13297
SKIN = (13300, 13302)  # one per race
IRON, CLOTH, HAIR_TEXTURE = 13304, 13306, 13308

# Composite types.
T_SKELETON, T_EMBLEM, T_FACE_1, T_FACE_0, T_HAIR_1, T_HAIR_0 = 1, 9, 10, 11, 12, 13
# The character screens' models stand on the alternative skeleton.
T_SKELETON_ALT = 2
T_BODY = (3, 4, 5, 6)
T_CHEST, T_CAPE = 15, 16

COLOURS = {SKIN[0]: (200, 150, 110), SKIN[1]: (140, 100, 70), IRON: (90, 100, 110), CLOTH: (150, 40, 40),
           HAIR_TEXTURE: (60, 40, 20)}


def _both(geometry, armour=0, skin=0):
    """File slots of a part with the same geometry and textures for either
    sex: geometry 0/5, armour texture 1/6, skin texture 3/8."""
    files = {0: geometry, 5: geometry}
    if armour:
        files.update({1: armour, 6: armour})
    if skin:
        files.update({3: skin, 8: skin})
    return files


def records_and_races():
    """The records (the first unused) and the lists of both races."""
    records = [({}, 0, 0, 0)]

    def add(files, ctype, flags=0):
        records.append((files, 0, ctype, flags))
        return len(records) - 1

    skeleton = add(_both(SKELETON), T_SKELETON)
    emblem = add(_both(CAPE, armour=CLOTH), T_EMBLEM)
    add(_both(BODY, armour=IRON), T_CHEST)
    add(_both(CAPE, armour=CLOTH), T_CAPE, cd.OVERLAY)
    races = []
    for skin in SKIN:
        body = [add(_both(BODY if t == 3 else BOOTS, skin=skin), t) for t in T_BODY]
        faces = {t: add(_both(HEAD, skin=skin), t) for t in (T_FACE_0, T_FACE_1)}
        hair = {t: add(_both(HAIR, armour=HAIR_TEXTURE), t) for t in (T_HAIR_0, T_HAIR_1)}
        lists = {}
        for profession in range(cd.PROFESSIONS):
            lists[(profession, T_SKELETON)] = [skeleton]
            lists[(profession, T_EMBLEM)] = [emblem]
            for t, cid in zip(T_BODY, body):
                lists[(profession, t)] = [cid]
            for t, cid in list(faces.items()) + list(hair.items()):
                lists[(profession, t)] = [cid]
        races.append(lists)
    # Added last, so the ids before it stay as they were.
    skeleton_alt = add(_both(SKELETON), T_SKELETON_ALT)
    for lists in races:
        for profession in range(cd.PROFESSIONS):
            lists[(profession, T_SKELETON_ALT)] = [skeleton_alt]
    return records, races


def worn_items(profession):
    """The composite ids of the items (the armour chest and the cape) a
    character of PROFESSION may wear, as a character summary lists them:
    the composites take only their profession's."""
    records, _ = records_and_races()
    return [rid for rid, (_, prof, ctype, _) in enumerate(records) if ctype in (T_CHEST, T_CAPE) and prof == profession]


def data_file():
    records, races = records_and_races()
    return cd.write(races, records)


# Blit texture slots a part samples (the model's blit texture 0 holds the
# skin, 1 the armour): a stage's slot code is the slot + 1.
SKIN_SLOT, ARMOUR_SLOT = 0, 1
# File slots whose texture is painted into each blit texture: the armour
# textures (1, 6) into blit 1, the skin textures (3, 8) into blit 0; the
# second of each pair is sex 1's.
TEXTURE_BLIT = {1: (1, 0), 6: (1, 1), 3: (0, 0), 8: (0, 1)}


def _part(name, slot):
    # Archive files hold models packed; the model module expands them. A
    # part draws the composite's blit texture, which the part textures are
    # painted into, never a texture of its own by name; its texture replaces
    # what lies behind, on both faces of the thin panels.
    skel, parts = models.composed_character()
    g = parts[name]
    if slot is None:
        return models.packed_model(g, skel)
    layered = [models.Layered([(0, 0, 0, 0, slot + 1)], flags=0x1) for _ in range(max(m.material for m in g.meshes) + 1)]
    geom = models.Geometry(g.meshes, textures=g.textures, cloths=g.cloths, limits=g.limits, identity=g.identity,
                           class_flags=g.class_flags, layered=layered)
    return models.packed_model(geom, skel)


def _layout_box(tables, profession, sex, blit, component):
    """The (width, height) of the bounding box of a component's rectangles
    in a blit texture, None without rectangles."""
    at = ((profession * 2 + sex) * 6 + blit) * 8 + component
    first, count = tables["compositeRectIndex"][at]
    rects = tables["compositeRects"][first:first + count]
    if not rects:
        return None
    return (max(r[2] for r in rects) - min(r[0] for r in rects), max(r[3] for r in rects) - min(r[1] for r in rects))


def texture_sizes():
    """Each part texture's full-resolution (width, height): the composite
    blits it from its component's box, in every profession and sex whose
    lists may name it, so it covers the largest of those boxes (rounded up
    to powers of two)."""
    tables = genconsttables.build()
    records, _ = records_and_races()
    sizes = {}
    for files, profession, ctype, _ in records:
        component = genconsttables.COMPOSITE_TYPE_COMPONENT[ctype] if files else 8
        if component == 8:
            continue
        professions = range(cd.PROFESSIONS) if profession == 0 else [profession]
        for slot, (blit, sex) in TEXTURE_BLIT.items():
            if slot not in files:
                continue
            w, h = sizes.get(files[slot], (8, 8))
            for p in professions:
                box = _layout_box(tables, p, sex, blit, component)
                if box:
                    w, h = max(w, box[0]), max(h, box[1])
            sizes[files[slot]] = (w, h)
    # Textures have sides of powers of two.
    return {k: (1 << (w - 1).bit_length(), 1 << (h - 1).bit_length()) for k, (w, h) in sizes.items()}


def _texture(colour, size):
    """A texture of one colour with its levels: every block of it is the
    same, so one block is encoded (the same bytes as encoding the whole)."""
    w, h = size
    block = mkdnpictures.dxt1_encode([[colour + (255,)] * 4 for _ in range(4)])
    data, levels = [], 0
    lw, lh = w, h
    while True:
        data.append(block * (((lw + 3) // 4) * ((lh + 3) // 4)))
        levels += 1
        if lw == 1 and lh == 1:
            break
        lw, lh = max(1, lw // 2), max(1, lh // 2)
    return ddswriter.header(w, h, levels, code=b"DXT1", level0_bytes=len(data[0])) + b"".join(data)


def content():
    """(base id, name, writer, base ids it needs) of the data file and its
    parts."""
    entries = [(DATA_FILE, "composite-data", data_file, [])]
    # The head stands for the hairstyle, the boots for the lower body parts.
    for base_id, name, part, slot in [(SKELETON, "skeleton", "char-body.mdl", None),
                                      (BODY, "body", "char-body.mdl", SKIN_SLOT),
                                      (HEAD, "head", "char-head.mdl", SKIN_SLOT),
                                      (HAIR, "hair", "char-head.mdl", ARMOUR_SLOT),
                                      (BOOTS, "boots", "char-boots.mdl", SKIN_SLOT),
                                      (CAPE, "cape", "char-cape.mdl", ARMOUR_SLOT),
                                      (CHEST, "chest", "char-body.mdl", ARMOUR_SLOT)]:
        entries.append((base_id, "model-composite-" + name, (lambda p=part, s=slot: _part(p, s)), []))
    sizes = texture_sizes()
    for base_id, colour in sorted(COLOURS.items()):
        w, h = sizes[base_id]
        entries.append((base_id, "composite-texture-%d" % base_id, (lambda c=colour, z=(w, h): _texture(c, z)), []))
        entries.append((base_id + 1, "composite-texture-%d-half" % base_id,
                        (lambda c=colour, z=(w // 2, h // 2): _texture(c, z)), []))
    return entries


def base_ids():
    """Every base id above: the start-up manifest names them."""
    return [entry[0] for entry in content()]
