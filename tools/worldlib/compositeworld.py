"""The world's character composites: the composite data file (13290) and
the parts it names, all fetched with the start-up files.

Two races share the humanoid skeleton and part geometry (humanoid.py);
each race has a skin texture of its own. Every profession and sex has a
body and headgear of its own build, so that each profession shows its own
silhouette and the sexes differ.
Every profession of both races lists a skeleton, the four base body parts,
a face and a hairstyle of each sex and an emblem; the items are an armour
chest and a cape over the body. Every part texture has its low-resolution
twin at the id after it."""

import functools
import os
import sys

from . import compositedata as cd
from . import ddswriter, gamedata, humanoid, models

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
    _dress_by_layout(records, races)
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


# --- Where each part samples its blit texture -------------------------------
# The layout paints a part's texture only into its component's rectangles,
# which the client's layout draws differently for every profession and
# sex; elsewhere the blit texture stays unpainted (black) or holds another
# component. So each profession and sex gets part files of its own, chosen
# as the client chooses files (the lists name a record per profession, the
# record a geometry per sex), whose coordinates lie on one square of grid
# cells its components cover and no other component of the blit does.
# Where the layout leaves a skin component no free cell of its own, the
# part samples another skin component's: every skin component is painted
# with the race's skin texture in the character's skin colour.
STAGE_CHARACTER = (gamedata.PROFESSION, 0)
SKIN_PAINTED = (0, 3, 4, 5, 6)
# Part name: (model part, blit, the component groups it may sample, best
# first, the professions whose lists or items name it (None: all)). The
# emblem is the cape's geometry worn as the team's emblem.
PART_LAYOUT = {"body": ("char-body.mdl", SKIN_SLOT, [(3,), SKIN_PAINTED], None),
               "head": ("char-head.mdl", SKIN_SLOT, [(0,), SKIN_PAINTED], None),
               "hair": ("char-hair.mdl", ARMOUR_SLOT, [(2,)], None),
               "boots": ("char-boots.mdl", SKIN_SLOT, [(4, 5, 6), SKIN_PAINTED], None),
               "cape": ("char-cape.mdl", ARMOUR_SLOT, [(4,), (4, 7)], (0,)),
               "chest": ("char-body.mdl", ARMOUR_SLOT, [(3,)], (0,)),
               "emblem": ("char-cape.mdl", ARMOUR_SLOT, [(7,)], None)}


def variant(name, profession, sex):
    """The build a part's geometry takes for a profession and sex: the
    body and headgear per profession and sex, the armour chest its own,
    the other parts one for all."""
    if name in ("body", "hair"):
        return (profession, sex)
    if name == "chest":
        return "armour"
    return None


def variant_geometry(part, key):
    """The humanoid's PART geometry and skeleton for a variant key."""
    if key == "armour":
        lk = humanoid.ARMOUR_LOOK
    elif key is None:
        lk = humanoid.PROFESSION_LOOKS[0]
    else:
        lk = humanoid.look(*key)
    return humanoid.parts(lk)[part], humanoid.skeleton()


# The first file of each part; the others take ids from PART_FILES_FROM on.
PART_BASE = {"body": BODY, "head": HEAD, "hair": HAIR, "boots": BOOTS, "cape": CAPE, "chest": CHEST}
PART_FILES_FROM = 13310
UV_SQUARE_CELLS = 2


def _cells(tables, profession, sex, blit, components):
    """The grid cells (column, row) the components' rectangles cover."""
    g = genconsttables.COMPOSITE_GRID
    out = set()
    for c in components:
        first, count = tables["compositeRectIndex"][((profession * 2 + sex) * 6 + blit) * 8 + c]
        for left, top, right, bottom in tables["compositeRects"][first:first + count]:
            out |= {(x, y) for x in range(left // g, right // g) for y in range(top // g, bottom // g)}
    return out


def _squares(free, n):
    return {(x, y, n) for x, y in free if all((x + i, y + j) in free for i in range(n) for j in range(n))}


def _candidates(tables, name, pair):
    """The squares (column, row, cells) PART may be laid on for PAIR: of the
    first component group with a free cell, the largest that fit."""
    _, blit, groups, _ = PART_LAYOUT[name]
    for components in groups:
        others = [c for c in range(genconsttables.COMPOSITE_COMPONENTS) if c not in components]
        free = _cells(tables, *pair, blit, components) - _cells(tables, *pair, blit, others)
        for n in range(UV_SQUARE_CELLS, 0, -1):
            squares = _squares(free, n)
            if squares:
                return squares
    return set()


def _pairs(name):
    professions = PART_LAYOUT[name][3]
    professions = range(cd.PROFESSIONS) if professions is None else professions
    return [(p, s) for p in professions for s in range(2)]


@functools.lru_cache(maxsize=None)
def part_squares(name):
    """{(profession, sex): (column, row, cells)} of PART, None where the
    layout paints none of its groups: the stage character's square first,
    then the square the most others share, until each has one."""
    tables = genconsttables.build()
    candidates = {pair: _candidates(tables, name, pair) for pair in _pairs(name)}
    if STAGE_CHARACTER in candidates and candidates[STAGE_CHARACTER]:
        first = max(sorted(candidates[STAGE_CHARACTER]), key=lambda q: (q[2], sum(q in c for c in candidates.values())))
    else:
        first = None
    chosen = {pair: None for pair in candidates}
    left = {pair for pair, c in candidates.items() if c}
    while left:
        if first is None:
            counts = {}
            for pair in sorted(left):
                for q in candidates[pair]:
                    counts[q] = counts.get(q, 0) + 1
            first = max(sorted(counts), key=lambda q: (counts[q], q[2]))
        for pair in sorted(left):
            if first in candidates[pair]:
                chosen[pair] = first
        left = {pair for pair in left if chosen[pair] is None}
        first = None
    return chosen


@functools.lru_cache(maxsize=None)
def part_files():
    """{part: {(profession, sex): file id}} and {file id: (part, square,
    variant)}: one file per square and build a part is laid on. A
    profession and sex the layout paints none of a part's groups for takes
    the part's first file."""
    files, squares = {}, {}
    next_id = PART_FILES_FROM
    for name in PART_LAYOUT:
        chosen = part_squares(name)
        order = []
        for pair in [STAGE_CHARACTER] + sorted(chosen):
            q = chosen.get(pair)
            if q is not None and (q, variant(name, *pair)) not in order:
                order.append((q, variant(name, *pair)))
        ids = {}
        for at in order:
            if not ids and name in PART_BASE:
                ids[at] = PART_BASE[name]
            else:
                ids[at] = next_id
                next_id += 1
            squares[ids[at]] = (name,) + at
        if not ids:
            squares[PART_BASE[name]] = (name, None, variant(name, *STAGE_CHARACTER))
        fallback = min(ids.values()) if ids else PART_BASE[name]
        files[name] = {pair: ids[(q, variant(name, *pair))] if q is not None else fallback
                       for pair, q in chosen.items()}
    return files, squares


def _dress_by_layout(records, races):
    """Points each record and list at the part files of its profession and
    sex: items (profession 0's) in place, base records through records of
    their own appended where a profession's files differ."""
    files, _ = part_files()
    added = {}

    def dressed(cid, name, profession):
        f, _, ctype, flags = records[cid]
        new = dict(f)
        new[cd.GEOMETRY[0]] = files[name][(profession, 0)]
        new[cd.GEOMETRY[1]] = files[name][(profession, 1)]
        if new == f:
            return cid
        key = (tuple(sorted(new.items())), ctype, flags)
        if key not in added:
            records.append((new, 0, ctype, flags))
            added[key] = len(records) - 1
        return added[key]

    for cid, (f, profession, ctype, flags) in enumerate(records):
        name = {T_CHEST: "chest", T_CAPE: "cape"}.get(ctype)
        if name:
            f = dict(f)
            f[cd.GEOMETRY[0]] = files[name][(profession, 0)]
            f[cd.GEOMETRY[1]] = files[name][(profession, 1)]
            records[cid] = (f, profession, ctype, flags)
    for lists in races:
        for (profession, ctype), ids in sorted(lists.items()):
            name = ("body" if ctype == T_BODY[0] else "boots" if ctype in T_BODY else
                    "head" if ctype in (T_FACE_0, T_FACE_1) else "hair" if ctype in (T_HAIR_0, T_HAIR_1) else
                    "emblem" if ctype == T_EMBLEM else None)
            if name:
                lists[(profession, ctype)] = [dressed(cid, name, profession) for cid in ids]


def part_uv_bounds(blit, square):
    """The coordinates' bounds (u0, v0, u1, v1) of a square: a texel in
    from its edges at half resolution too, so filtering stays inside."""
    width, height = genconsttables.COMPOSITE_DIMS[blit][:2]
    g = genconsttables.COMPOSITE_GRID
    if square is None:
        return (0.0, 0.0, 1.0, 1.0)
    x, y, n = square
    left, top, right, bottom = x * g, y * g, (x + n) * g, (y + n) * g
    inset = 2
    return ((left + inset) / width, (top + inset) / height, (right - inset) / width, (bottom - inset) / height)


def _laid(uv, span, bounds):
    u0, v0, u1, v1 = bounds
    if span is None:
        # A part sampling one point samples its square's middle.
        return ((u0 + u1) / 2, (v0 + v1) / 2)
    return (u0 + (u1 - u0) * uv[0] / span[0], v0 + (v1 - v0) * uv[1] / span[1])


def _span(uvs):
    """The largest coordinates of a part's set, None where every vertex
    samples the same point."""
    if len(set(uvs)) == 1:
        return None
    return (max(u for u, _ in uvs) or 1.0, max(v for _, v in uvs) or 1.0)


def part_geometry(part, slot, bounds=None, key=None):
    """The geometry of a world part: the humanoid's PART in the build KEY
    names (variant()), its stages sampling blit SLOT, its coordinates within
    BOUNDS."""
    g, skel = variant_geometry(part, key)
    if slot is None:
        return g, skel
    meshes = []
    for m in g.meshes:
        uvs = m.uv_sets[0]
        span = _span(uvs)
        meshes.append(models.Mesh(m.positions, m.normals, [[_laid(uv, span, bounds) for uv in uvs]], m.indices,
                                  groups=m.groups, seams=m.seams, material=m.material, flags=m.flags,
                                  seam_keys=m.seam_keys, grouped=m.grouped))
    cloths = []
    for c in g.cloths:
        uvs = [v[3][0] for v in c.vertices]
        span = _span(uvs)
        cloths.append(models.Cloth([(x, y, z, [_laid(sets[0], span, bounds)]) for x, y, z, sets in c.vertices],
                                   c.indices, c.lock_count, c.weights, bend=c.bend, rigidness=c.rigidness,
                                   weight=c.weight, material=c.material, bone=c.bone))
    # A part draws the composite's blit texture, which the part textures are
    # painted into, never a texture of its own by name; its texture replaces
    # what lies behind, on both faces of the thin panels.
    layered = [models.Layered([(0, 0, 0, 0, slot + 1)], flags=0x1) for _ in range(max(m.material for m in g.meshes) + 1)]
    return models.Geometry(meshes, textures=g.textures, cloths=cloths, limits=g.limits, identity=g.identity,
                           class_flags=g.class_flags, layered=layered), skel


def _part(file_id):
    # Archive files hold models packed; the model module expands them.
    name, square, key = part_files()[1][file_id]
    part, slot = PART_LAYOUT[name][:2]
    return models.packed_model(*part_geometry(part, slot, part_uv_bounds(slot, square), key))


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
    skeleton = part_geometry("char-body.mdl", None)
    entries = [(DATA_FILE, "composite-data", data_file, []),
               (SKELETON, "model-composite-skeleton", lambda: models.packed_model(*skeleton), [])]
    _, squares = part_files()
    for file_id, (name, _, _) in sorted(squares.items()):
        suffix = "" if file_id == PART_BASE.get(name) else "-%d" % file_id
        entries.append((file_id, "model-composite-" + name + suffix, (lambda f=file_id: _part(f)), []))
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
