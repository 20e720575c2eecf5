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
from . import ddswriter, gamedata, models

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


# --- Where each part samples its blit texture -------------------------------
# The layout paints a part's texture only into its component's rectangles,
# which differ by profession and sex; elsewhere the blit texture stays
# unpainted (black) or holds another component. Each part's coordinates are
# laid on one square of grid cells that its own components cover and no
# other component of the blit does: for the demo character (the one on
# character select's stage) first, then for as many professions and sexes
# as share it.
STAGE_CHARACTER = (gamedata.PROFESSION, 0)
# Part name: (blit, the components its records paint, the professions whose
# lists may name it (None: all)).
PART_LAYOUT = {"body": (SKIN_SLOT, (3,), None), "head": (SKIN_SLOT, (0,), None),
               "boots": (SKIN_SLOT, (4, 5, 6), None), "hair": (ARMOUR_SLOT, (2,), None),
               "chest": (ARMOUR_SLOT, (3,), (0,)), "cape": (ARMOUR_SLOT, (4, 7), None)}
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


def part_uv_square(name, tables=None):
    """The (left, top, right, bottom) pixels, at full resolution, of the
    square of PART's blit texture its coordinates are laid on."""
    tables = tables or genconsttables.build()
    blit, components, professions = PART_LAYOUT[name]
    professions = range(cd.PROFESSIONS) if professions is None else professions
    combos = [(p, s) for p in professions for s in range(2)]
    others = [c for c in range(genconsttables.COMPOSITE_COMPONENTS) if c not in components]
    free = {}
    for ps in set(combos) | {STAGE_CHARACTER}:
        free[ps] = _cells(tables, *ps, blit, components) - _cells(tables, *ps, blit, others)
    g, n = genconsttables.COMPOSITE_GRID, UV_SQUARE_CELLS
    width, height = genconsttables.COMPOSITE_DIMS[blit][:2]
    best = None
    for y in range(height // g - n + 1):
        for x in range(width // g - n + 1):
            square = {(x + i, y + j) for i in range(n) for j in range(n)}
            score = (len(combos) + 1) * (square <= free[STAGE_CHARACTER]) + sum(square <= free[ps] for ps in combos)
            if best is None or score > best[0]:
                best = (score, x, y)
    _, x, y = best
    return (x * g, y * g, (x + n) * g, (y + n) * g)


def part_uv_bounds(name, tables=None):
    """The coordinates' bounds (u0, v0, u1, v1): the square a texel in
    from its edges at half resolution too, so filtering stays inside."""
    blit = PART_LAYOUT[name][0]
    width, height = genconsttables.COMPOSITE_DIMS[blit][:2]
    left, top, right, bottom = part_uv_square(name, tables)
    inset = 2
    return ((left + inset) / width, (top + inset) / height, (right - inset) / width, (bottom - inset) / height)


def _laid(uv, span, bounds):
    u0, v0, u1, v1 = bounds
    return (u0 + (u1 - u0) * uv[0] / span[0], v0 + (v1 - v0) * uv[1] / span[1])


def part_geometry(name, part, slot):
    """The geometry of a world part: the composed character's PART, its
    stages sampling blit SLOT, its coordinates on its square."""
    skel, parts = models.composed_character()
    g = parts[part]
    if slot is None:
        return g, skel
    bounds = part_uv_bounds(name)
    meshes = []
    for m in g.meshes:
        uvs = m.uv_sets[0]
        span = (max(u for u, _ in uvs) or 1.0, max(v for _, v in uvs) or 1.0)
        meshes.append(models.Mesh(m.positions, m.normals, [[_laid(uv, span, bounds) for uv in uvs]], m.indices,
                                  groups=m.groups, seams=m.seams, material=m.material, flags=m.flags,
                                  seam_keys=m.seam_keys, grouped=m.grouped))
    cloths = []
    for c in g.cloths:
        uvs = [v[3][0] for v in c.vertices]
        span = (max(u for u, _ in uvs) or 1.0, max(v for _, v in uvs) or 1.0)
        cloths.append(models.Cloth([(x, y, z, [_laid(sets[0], span, bounds)]) for x, y, z, sets in c.vertices],
                                   c.indices, c.lock_count, c.weights, bend=c.bend, rigidness=c.rigidness,
                                   weight=c.weight, material=c.material))
    # A part draws the composite's blit texture, which the part textures are
    # painted into, never a texture of its own by name; its texture replaces
    # what lies behind, on both faces of the thin panels.
    layered = [models.Layered([(0, 0, 0, 0, slot + 1)], flags=0x1) for _ in range(max(m.material for m in g.meshes) + 1)]
    return models.Geometry(meshes, textures=g.textures, cloths=cloths, limits=g.limits, identity=g.identity,
                           class_flags=g.class_flags, layered=layered), skel


def _part(name, part, slot):
    # Archive files hold models packed; the model module expands them.
    return models.packed_model(*part_geometry(name, part, slot))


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
        entries.append((base_id, "model-composite-" + name, (lambda n=name, p=part, s=slot: _part(n, p, s)), []))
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
