"""The world's props: three models (a house, a tree, a rock) and the map's
Props chunk (chunk type 4) placing them, in its Stripped form and in the
Bloated form the client converts it to.

The chunk: signature 0x39583392, a version byte, then tagged sub-records
(tag byte; outside Stripped a u32 length follows). Stripped prop records
are 20 bytes {u16 model name index, f32 x y z, u8 angles a b c in steps of
2 pi / 256, u8 scale code, u8 flags, u8 footprint count} followed by i16
offset pairs; Bloated ones are 48 bytes {u16 name, f32 position, up,
forward, scale, grid radius, u8 flags, u8 count} followed by f32 points.
The Bloated chunk also carries the collision vertices (24 bytes each), plane
owners (u16) and portal points (two f32) the conversion derives: the
vertices are the footprints and the models' collision shapes (only the
pen has any: SHAPES), the radius is the model's first cylinder of slot 0.

Written from the chunk's description, apart from the client's reader; the
orientation and scale are computed in 32-bit floats, as the client does."""

import math
import struct

from . import amet, models, modelworld, terrainwriter

SIGNATURE = 0x39583392
VERSION = 17
TAG_LIST, TAG_COLLISION, TAG_OWNERS, TAG_PORTALS, TAG_IDS, TAG_TEXTURES, TAG_END = 0, 1, 2, 3, 4, 6, 255
STAGE_STRIP, STAGE_BLOAT = 1, 2
FLAG_NO_COLLISION, FLAG_ALWAYS_VISIBLE = 0x1, 0x2

HOUSE, TREE, ROCK = 10071, 10072, 10073


def _house_height(x, y):
    # A pitched roof over the plate's middle line.
    return 30.0 + 40.0 * (1.0 - abs(x - 60.0) / 60.0)


def _tree_height(x, y):
    d = math.hypot(x - 40.0, y - 40.0)
    return max(0.0, 120.0 - 3.0 * d)


def _rock_height(x, y):
    d = math.hypot(x - 20.0, y - 20.0)
    return max(0.0, 18.0 - 0.04 * d * d)


# (base id, name, height field, columns, spacing, cylinder (slot, radius, top, bottom)).
MODELS = [
    (HOUSE, "model-house", _house_height, 7, 20.0, (0, 90.0, 80.0, 0.0)),
    (TREE, "model-tree", _tree_height, 9, 10.0, (0, 60.0, 120.0, 0.0)),
    (ROCK, "model-rock", _rock_height, 5, 10.0, (0, 30.0, 20.0, 0.0)),
]


def standing_mesh(columns, spacing, height, material=0):
    """A height field that stands on the model's origin, centred on it as its
    footprint and bounding cylinder are: the world's z grows downwards, so a
    point height(x, y) (x and y from the field's corner) above the ground
    lies at z = -height (where the bounding cylinder's top is), and its
    faces and normals look up, towards -z, where the game's camera is."""
    mesh = modelworld.grid_mesh(columns, columns, spacing, lambda x, y: -height(x, y), material=material)
    half = (columns - 1) * spacing / 2.0
    mesh.positions = [(x - half, y - half, z) for x, y, z in mesh.positions]
    # The grid's normals and windings face +z: turn both over.
    mesh.normals = [(-nx, -ny, -nz) for nx, ny, nz in mesh.normals]
    mesh.indices = [i for t in range(0, len(mesh.indices), 3)
                    for i in (mesh.indices[t], mesh.indices[t + 2], mesh.indices[t + 1])]
    return mesh


def sight_solids(boxes):
    """Chunk 3007 of sight solids: version 1, the solid count, then per solid
    {type 0 (blocks every category), plane count, planes {nx, ny, nz, d}};
    each box (x0, y0, z0, x1, y1, z1) is six planes, inside where
    n . q + d <= 0."""
    out = struct.pack("<II", 1, len(boxes))
    for x0, y0, z0, x1, y1, z1 in boxes:
        planes = [(-1, 0, 0, x0), (1, 0, 0, -x1), (0, -1, 0, y0), (0, 1, 0, -y1), (0, 0, -1, z0), (0, 0, 1, -z1)]
        out += struct.pack("<II", 0, len(planes)) + b"".join(struct.pack("<4f", *p) for p in planes)
    return out


# The house's walls and roof block lines of sight: one box over its plate,
# up to the ridge.
SIGHT = {HOUSE: sight_solids([(-60.0, -60.0, -70.0, 60.0, 60.0, 0.0)])}


def _model(height, columns, spacing, cylinder, sight=None):
    mesh = standing_mesh(columns, spacing, height)
    geom = models.Geometry([mesh], textures=[models.archive_path(amet.STONE)])
    skel = models.Skeleton(modelworld.one_track(), [(modelworld.IDLE, 0, 100000, 0, 0, 1.0, 0)],
                           cylinders=[cylinder])
    # Their collision vertices are their footprints alone: no walkable layer.
    return models.packed_model(geom, skel, sight=sight, shapes=[])


def content():
    """(base id, name, writer, base ids it needs) of the props' models."""
    return [(base_id, name, (lambda h=h, c=c, s=s, cyl=cyl, b=base_id: _model(h, c, s, cyl, SIGHT.get(b))), [])
            for base_id, name, h, c, s, cyl in MODELS] + PEN_CONTENT


# The chunk's dependency names: the models by archive name.
NAMES = [models.archive_path(base_id) for base_id, *_ in MODELS]
RADIUS = [cyl[1] for *_, cyl in MODELS]

# The world map's corner and sample spacing (mapwriter.WORLD_RECT,
# terrainwriter.py): sample (c, r) lies at (-3072 + 96 c, 3072 - 96 r).
_LEFT, _TOP, _SAMPLE = -3072.0, 3072.0, 96.0


def ground(x, y, terrain=None):
    """The world terrain's z under (x, y) (up is -z): its decoded heights,
    each cell cut along its top-right to bottom-left diagonal, as the
    client builds the ground's triangles."""
    heights = (terrain or terrainwriter.world_terrain()).decoded
    col, row = (x - _LEFT) / _SAMPLE, (_TOP - y) / _SAMPLE
    c = min(max(int(math.floor(col)), 0), len(heights[0]) - 2)
    r = min(max(int(math.floor(row)), 0), len(heights) - 2)
    u, v = min(max(col - c, 0.0), 1.0), min(max(row - r, 0.0), 1.0)
    top_left, top_right = heights[r][c], heights[r][c + 1]
    bottom_left, bottom_right = heights[r + 1][c], heights[r + 1][c + 1]
    if u + v <= 1.0:
        return top_left + (top_right - top_left) * u + (bottom_left - top_left) * v
    return bottom_right + (bottom_left - bottom_right) * (1.0 - u) + (top_right - bottom_right) * (1.0 - v)


# (name index, x, y, angles (a, b, c), scale code, flags, footprint
# offsets); each stands on the ground under its origin. They stand in the
# corners the map's picture tests do not look at: south-east of
# (1000, -700) and north-west of (-1500, 300).
_PLACED = [
    (0, 2000.0, -2000.0, (0, 0, 64), 160, 0, [(-60, -50), (60, -50), (60, 50), (-60, 50)]),
    (1, -2300.0, 1500.0, (0, 0, 0), 126, 0, [(-8, -8), (8, -8), (8, 8), (-8, 8)]),
    (2, 1700.5, -1500.25, (0, 0, 32), 60, FLAG_NO_COLLISION, [(-10, 0), (10, 0), (0, 12)]),
    # The tree again in the far corner, always drawn: the map's landmark.
    (1, -2500.0, 2500.0, (0, 0, 128), 255, FLAG_ALWAYS_VISIBLE, []),
]
# Ids game code addresses props by: (id, prop index).
WORLD_IDS = [(7001, 0), (7002, 3)]

# The smoking post (modelworld.py, smokepost.py), north-east of the start
# where the game view shows its banner and smoke; it blocks nothing.
from . import smokepost  # noqa: E402
NAMES.append(models.archive_path(modelworld.SMOKE_PROP))
RADIUS.append(smokepost.CYLINDER[1])
SMOKE_POST = len(_PLACED)
_PLACED.append((3, smokepost.AT[0], smokepost.AT[1], (0, 0, 0), 126, FLAG_NO_COLLISION, []))
# A second tree north-west of the start, where the game view shows it with
# the first one and the landmark.
_PLACED.append((1, -2600.0, 2100.0, (0, 0, 96), 126, 0, [(-8, -8), (8, -8), (8, 8), (-8, 8)]))
# A small tree on the pond's far shore, low enough to stay under the map's
# far edge in the game view; the water before it mirrors it.
POND_TREE = len(_PLACED)
_PLACED.append((1, -2100.0, 2580.0, (0, 0, 40), 82, 0, [(-6, -6), (6, -6), (6, 6), (-6, 6)]))


# The pen, a walled yard east of the start beyond the cliff's south end,
# entered through its west side. Its model's collision vertices wall the
# yard off the ground and give it a floor, a walkable layer of its own (the
# map's path map 1) whose west side and the ground's are a portal pair.
PEN = 10096
PEN_AT = (1600.0, 200.0)
PEN_SCALE_CODE = 127
PEN_HALF = 200.0
PEN_FLOOR = -4.0
# Collision vertex flags: a seed of its plane; no segment starts here.
VERTEX_SEED, VERTEX_END = 0x1, 0x2


def pen_shapes():
    """(plane, flags, portal, portal plane, x, y, z): the ground's wall round
    the yard from its north-west corner, the west side a portal to the
    floor; the floor's outline likewise, its west side the portal back; a
    seed in the floor's middle."""
    h = PEN_HALF
    corners = [(-h, h), (-h, -h), (h, -h), (h, h), (-h, h)]
    out = []
    for plane, portal_plane, z in ((0, 1, 0.0), (1, 0, PEN_FLOOR)):
        for k, (x, y) in enumerate(corners):
            portal = 1 if k == 0 else 0
            out.append((plane, VERTEX_END if k == len(corners) - 1 else 0, portal, portal_plane if portal else 0,
                        x, y, z))
    out.append((1, VERTEX_SEED, 0, 0, 0.0, 0.0, PEN_FLOOR))
    return out


def _pen_height(x, y):
    return -PEN_FLOOR


# As MODELS' entries: the pen's floor, a plate as wide as the yard, inside
# its cylinder.
PEN_RADIUS = 290.0
PEN_MODEL = (PEN, "model-pen", _pen_height, 5, PEN_HALF / 2.0, (0, PEN_RADIUS, -PEN_FLOOR, 0.0))


def _pen_model():
    _, _, height, columns, spacing, cylinder = PEN_MODEL
    mesh = standing_mesh(columns, spacing, height)
    geom = models.Geometry([mesh], textures=[models.archive_path(amet.STONE)])
    skel = models.Skeleton(modelworld.one_track(), [(modelworld.IDLE, 0, 100000, 0, 0, 1.0, 0)],
                           cylinders=[cylinder])
    return models.packed_model(geom, skel, shapes=pen_shapes())


def pen_corners():
    """The yard's corners on the map, as the client places the model's
    vertices (nearest whole units): (west, south, east, north)."""
    s = scale_of(PEN_SCALE_CODE)
    x, y = PEN_AT
    return (round(f32(x - f32(s * PEN_HALF))), round(f32(y - f32(s * PEN_HALF))),
            round(f32(x + f32(s * PEN_HALF))), round(f32(y + f32(s * PEN_HALF))))


PEN_CONTENT = [(PEN, "model-pen", _pen_model, [])]
NAMES.append(models.archive_path(PEN))
RADIUS.append(PEN_RADIUS)
_PLACED.append((len(NAMES) - 1, PEN_AT[0], PEN_AT[1], (0, 0, 0), PEN_SCALE_CODE, 0, []))

# A row of far waymarkers (farprops.py) north-east of the start, which
# the game view draws as impostors; they block nothing.
from . import farprops  # noqa: E402
NAMES.append(models.archive_path(farprops.MARKER))
RADIUS.append(farprops.CYLINDER[1])
_PLACED.extend((len(NAMES) - 1, x, y, (0, 0, 16 * k), 126, FLAG_NO_COLLISION, [])
               for k, (x, y) in enumerate(farprops.ROW))


def _placed():
    terrain = terrainwriter.world_terrain()
    return [(name, x, y, f32(ground(x, y, terrain)), angles, scale, flags, points)
            for name, x, y, angles, scale, flags, points in _PLACED]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


# (name index, x, y, z, angles, scale code, flags, footprint offsets).
WORLD_PROPS = _placed()


def _mul(a, b):
    return f32(a * b)


def orientation(a, b, c):
    """Forward and up of the three angle codes, in 32-bit floats."""
    w = f32(2.0 * math.pi / 256.0)
    x, y, z = f32(a * w), f32(b * w), f32(c * w)
    cx, sx, cy, sy = f32(math.cos(x)), f32(math.sin(x)), f32(math.cos(y)), f32(math.sin(y))
    cz, sz = f32(math.cos(z)), f32(math.sin(z))
    czsx = _mul(cz, sx)
    forward = (f32(_mul(sz, cy) - _mul(czsx, sy)), _mul(cz, cx), f32(_mul(-sz, sy) - _mul(czsx, cy)))
    up = (_mul(-sy, cx), -sx, _mul(-cx, cy))
    return forward, up


def scale_of(code):
    return f32(f32(f32(code * 255.0) / 32768.0) + f32(1.0 / 128.0))


def _record(stage, tag, payload):
    if stage == STAGE_STRIP:
        return struct.pack("<B", tag) + payload
    return struct.pack("<BI", tag, len(payload)) + payload


def _ids():
    return struct.pack("<H", len(WORLD_IDS)) + b"".join(struct.pack("<HH", i, p) for i, p in WORLD_IDS)


def stripped(props=WORLD_PROPS):
    out = bytearray(struct.pack("<IB", SIGNATURE, VERSION))
    body = bytearray(struct.pack("<H", len(props)))
    for name, x, y, z, (a, b, c), s, flags, points in props:
        body += struct.pack("<H3f6B", name, x, y, z, a, b, c, s, flags, len(points))
        body += b"".join(struct.pack("<hh", dx, dy) for dx, dy in points)
    out += _record(STAGE_STRIP, TAG_LIST, bytes(body))
    out += _record(STAGE_STRIP, TAG_IDS, _ids())
    out += _record(STAGE_STRIP, TAG_END, b"")
    return bytes(out)


# The models' collision vertices by name (the pen's); none of them lie
# close enough to a line through their neighbours for the conversion to
# drop them.
SHAPES = {models.archive_path(PEN): pen_shapes()}
PORTAL_FLAG = 0x4


def _placed_shapes(shape, x, y, z, forward, scale, plane_base, portal_base, index, ground, planes, owners):
    """The conversion's placing of a model's collision vertices: x and y
    turned by the forward vector, scaled and moved, to whole units; plane
    and portal ids after those of the props before. Answers the plane and
    portal bases after this prop."""
    max_plane = max_portal = 0
    for plane, flags, portal, portal_plane, vx, vy, vz in shape:
        px = float(round(f32(x + f32(scale * f32(f32(forward[0] * vy) + f32(forward[1] * vx))))))
        py = float(round(f32(y + f32(scale * f32(f32(forward[1] * vy) - f32(forward[0] * vx))))))
        pz = f32(z + f32(scale * vz))
        record = [px, py, pz, plane + plane_base if plane else 0, flags, 0, 0]
        if portal:
            record[4] |= PORTAL_FLAG
            record[5] = portal + portal_base
            record[6] = portal_plane + plane_base if portal_plane else 0
        max_plane, max_portal = max(max_plane, plane), max(max_portal, portal)
        (planes if plane else ground).append(tuple(record))
    for k in range(1, max_plane + 1):
        owners.extend([0] * (plane_base + k + 1 - len(owners)))
        owners[plane_base + k] = index
    return plane_base + max_plane, portal_base + max_portal


def bloated(props=WORLD_PROPS, radius=RADIUS):
    out = bytearray(struct.pack("<IB", SIGNATURE, VERSION))
    body = bytearray(struct.pack("<H", len(props)))
    ground, planes, owners = [], [], []
    plane_base = portal_base = 0
    for index, (name, x, y, z, (a, b, c), s, flags, points) in enumerate(props):
        forward, up = orientation(a, b, c)
        scale = scale_of(s)
        body += struct.pack("<H3f3f3f", name, x, y, z, *up, *forward)
        body += struct.pack("<ffBB", scale, f32(scale * f32(radius[name])), flags, len(points))
        world = [(f32(x + dx), f32(y + dy)) for dx, dy in points]
        body += b"".join(struct.pack("<2f", px, py) for px, py in world)
        for k, (px, py) in enumerate(world):
            ground.append((px, py, 0.0, 0, 2 if k == len(world) - 1 else 0, 0, 0))
        if not flags & FLAG_NO_COLLISION and NAMES[name] in SHAPES:
            plane_base, portal_base = _placed_shapes(SHAPES[NAMES[name]], x, y, z, forward, scale, plane_base,
                                                     portal_base, index, ground, planes, owners)
    out += _record(STAGE_BLOAT, TAG_LIST, bytes(body))
    vertices = b"".join(struct.pack("<3fIIHH", *v) for v in ground + planes)
    out += _record(STAGE_BLOAT, TAG_COLLISION, struct.pack("<I", len(ground + planes)) + vertices)
    out += _record(STAGE_BLOAT, TAG_OWNERS, struct.pack("<I", len(owners)) + b"".join(struct.pack("<H", o)
                                                                                       for o in owners))
    portals = [p for k, v in enumerate(ground) if v[4] & PORTAL_FLAG and k + 1 < len(ground)
               for p in (v[:2], ground[k + 1][:2])]
    out += _record(STAGE_BLOAT, TAG_PORTALS, struct.pack("<I", len(portals)) + b"".join(
        struct.pack("<2f", *p) for p in portals))
    out += _record(STAGE_BLOAT, TAG_IDS, _ids())
    out += _record(STAGE_BLOAT, TAG_END, b"")
    return bytes(out)


def main(argv):
    """main([_, OUT_STRIPPED, OUT_BLOATED, OUT_NAMES, OUT_RADII[, OUT_SHAPES]]):
    the world's props chunk in both stages, its names (UTF-16, each ended by
    a zero, then an empty one), each model's collision radius (f32) and its
    collision vertices. Run
    from tools/ as `python3 -c "from worldlib import propsworld;
    propsworld.main(...)"`."""
    with open(argv[1], "wb") as f:
        f.write(stripped())
    with open(argv[2], "wb") as f:
        f.write(bloated())
    with open(argv[3], "wb") as f:
        f.write(b"".join(n.encode("utf-16-le") + b"\0\0" for n in NAMES) + b"\0\0")
    with open(argv[4], "wb") as f:
        f.write(b"".join(struct.pack("<f", r) for r in RADIUS))
    if len(argv) > 5:
        # Each model's collision vertices in name order: a count, then 16
        # bytes each (plane, flags, portal, portal plane, x, y, z).
        with open(argv[5], "wb") as f:
            for name in NAMES:
                shape = SHAPES.get(name, [])
                f.write(struct.pack("<I", len(shape)) + b"".join(struct.pack("<4B3f", *v) for v in shape))
    return 0

