"""The world's character composites: the composite data file (13290) and
the parts it names, all fetched with the start-up files.

Two races share the composed character's skeleton and part geometry
(models.composed_character); each race has a skin texture of its own.
Every profession of both races lists a skeleton, the four base body parts,
a face and a hairstyle of each sex and an emblem; the items are an armour
chest and a cape over the body. Every part texture has its low-resolution
twin at the id after it."""

from . import compositedata as cd
from . import ddswriter, models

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


def _part(name):
    # Archive files hold models packed; the model module expands them.
    skel, parts = models.composed_character()
    return models.packed_model(parts[name], skel)


def _texture(colour, side):
    return ddswriter.dxt1_texture([[colour + (255,)] * side for _ in range(side)])


def content():
    """(base id, name, writer, base ids it needs) of the data file and its
    parts."""
    entries = [(DATA_FILE, "composite-data", data_file, [])]
    # The head stands for the hairstyle, the boots for the lower body parts.
    for base_id, name, part in [(SKELETON, "skeleton", "char-body.mdl"), (BODY, "body", "char-body.mdl"),
                                (HEAD, "head", "char-head.mdl"), (HAIR, "hair", "char-head.mdl"),
                                (BOOTS, "boots", "char-boots.mdl"), (CAPE, "cape", "char-cape.mdl"),
                                (CHEST, "chest", "char-body.mdl")]:
        entries.append((base_id, "model-composite-" + name, (lambda p=part: _part(p)), []))
    for base_id, colour in sorted(COLOURS.items()):
        entries.append((base_id, "composite-texture-%d" % base_id, (lambda c=colour: _texture(c, 64)), []))
        entries.append((base_id + 1, "composite-texture-%d-half" % base_id, (lambda c=colour: _texture(c, 32)), []))
    return entries


def base_ids():
    """Every base id above: the start-up manifest names them."""
    return [entry[0] for entry in content()]
