"""Model files of the world: the packed form the file servers ship (chunks
3000 to 3009 of a chunk container) and the full form a model file on disk
holds (chunks 4000 to 4014), written field by field from the model formats,
little-endian. A model is described by plain dictionaries (see `Mesh`,
`Skeleton`, `Cloth`); `expected` answers what a reader should find in it,
for the tests that read these files with the client's code.

Corruption knobs (`corrupt=` of `packed_model`) break one rule each, for
tests of the readers' refusals:
  "index"        a mesh index at the vertex count
  "list-version" the texture name list carries version 2
  "key-times"    a track's translation times run backwards
  "runs"         the texture coordinate runs cover one pair too many
  "trailing"     one byte after the geometry's last section
  "sequence"     a sequence that ends before it starts
"""

import math
import struct

SIGNATURE = b"ffvk"
NO_SEQUENCE_SOUND = 0xD3BDF2C9
FULL_VERSION = 38


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def s16(v):
    return struct.pack("<h", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def s32(v):
    return struct.pack("<i", v)


def f32(v):
    return struct.pack("<f", v)


def wide(text):
    return text.encode("utf-16-le", "surrogatepass") + b"\0\0"


def container(kind, chunks):
    """A chunk container: the signature, the type byte, then {u32 id, u32
    size, data} per chunk; empty chunks are left out."""
    out = bytearray(SIGNATURE + u8(kind))
    for chunk_id, data in chunks:
        if data:
            out += u32(chunk_id) + u32(len(data)) + data
    return bytes(out)


def name_list(names):
    """The body of a name list: the count, then the zero-terminated 16-bit
    names."""
    return u32(len(names)) + b"".join(wide(n) for n in names)


def versioned(body, version=1):
    return u32(version) + body


# ---------------------------------------------------------------------------
# Variable-length codes of the packed skeleton.

def delta_delta_times(values):
    """Key times as second differences: each value's distance from twice the
    last value less the one before, 6 + 7 + 7 + 7 + 5 bits, bit 6 of the first
    byte set when the distance is added, bit 7 of each byte but the fifth
    when another byte follows."""
    out = bytearray()
    last = previous = 0
    for value in values:
        predicted = (2 * last - previous) & 0xFFFFFFFF
        d = (value - predicted) & 0xFFFFFFFF
        if d >= 0x80000000:
            d -= 1 << 32
        add = d >= 0
        m = d if add else -d
        pieces = [m & 0x3F, (m >> 6) & 0x7F, (m >> 13) & 0x7F, (m >> 20) & 0x7F, (m >> 27) & 0x1F]
        used = 1
        for level in range(4, 0, -1):
            if pieces[level]:
                used = level + 1
                break
        first = pieces[0] | (0x40 if add else 0) | (0x80 if used > 1 else 0)
        out.append(first)
        for level in range(1, used):
            more = 0x80 if level + 1 < used and level < 4 else 0
            out.append(pieces[level] | more)
        previous, last = last, value
    return bytes(out)


def signed_word_delta(value, base):
    """One 16-bit value as its shortest distance from base: 6 + 7 + 3 bits,
    bit 6 of the first byte set when the distance is subtracted."""
    d = ((value - base + 0x8000) & 0xFFFF) - 0x8000
    m = -d if d < 0 else d
    out = bytearray([(m & 0x3F) | (0x40 if d < 0 else 0) | (0x80 if m >> 6 else 0)])
    if m >> 6:
        out.append(((m >> 6) & 0x7F) | (0x80 if m >> 13 else 0))
        if m >> 13:
            out.append(m >> 13)
    return bytes(out)


ANGLE_STEP = struct.unpack("<f", struct.pack("<f", 2 * math.pi / 65535))[0]
PI_F = struct.unpack("<f", struct.pack("<f", math.pi))[0]


def angle_code(angle):
    """The 16-bit code of an angle in [-pi, pi]."""
    return max(0, min(65535, int(round((angle + math.pi) * 65535 / (2 * math.pi)))))


def code_angle(code):
    return code * ANGLE_STEP - PI_F


def euler_quaternion(codes):
    """The rotation of three angle codes as a quaternion (x, y, z, w): the
    row-major product X Y Z of the rotations about x, y and z."""
    c = [math.cos(code_angle(k)) for k in codes]
    s = [math.sin(code_angle(k)) for k in codes]
    x = [[1, 0, 0], [0, c[0], s[0]], [0, -s[0], c[0]]]
    y = [[c[1], 0, -s[1]], [0, 1, 0], [s[1], 0, c[1]]]
    z = [[c[2], s[2], 0], [-s[2], c[2], 0], [0, 0, 1]]

    def mul(a, b):
        return [[sum(a[r][k] * b[k][col] for k in range(3)) for col in range(3)] for r in range(3)]

    m = mul(mul(x, y), z)
    # The rotation matrix of a unit quaternion (row vectors times M).
    w = math.sqrt(max(0.0, 1 + m[0][0] + m[1][1] + m[2][2])) / 2
    qx = math.sqrt(max(0.0, 1 + m[0][0] - m[1][1] - m[2][2])) / 2
    qy = math.sqrt(max(0.0, 1 - m[0][0] + m[1][1] - m[2][2])) / 2
    qz = math.sqrt(max(0.0, 1 - m[0][0] - m[1][1] + m[2][2])) / 2
    qx = math.copysign(qx, m[1][2] - m[2][1])
    qy = math.copysign(qy, m[2][0] - m[0][2])
    qz = math.copysign(qz, m[0][1] - m[1][0])
    return (qx, qy, qz, w)


# ---------------------------------------------------------------------------
# Meshes.

def pack_normal(n):
    """A unit vector in four bytes: x and y scaled to 16 and 15 bits, the
    sign of z in bit 15 of the second word."""
    x, y, z = n
    a = max(0, min(65535, int(round((x + 1) * 65535 / 2))))
    b = max(0, min(32767, int(round((y + 1) * 32767 / 2))))
    if z < 0:
        b |= 0x8000
    return u16(a) + u16(b)


def unpack_normal(packed):
    a, b = struct.unpack("<HH", packed)
    x = a * (2 / 65535) - 1
    y = (b & 0x7FFF) * (2 / 32767) - 1
    z = math.sqrt(max(0.0, 1 - min(1.0, x * x + y * y)))
    return (x, y, -z if b & 0x8000 else z)


def split_coordinate(value):
    """(integer base, 16-bit fraction) of a texture coordinate."""
    base = math.floor(value)
    fraction = int(round((value - base) * 65535))
    if fraction > 65535:
        base, fraction = base + 1, 0
    return base, fraction


def runs(bases):
    """Run lengths and bases of a sequence of bases."""
    lengths, values = [], []
    for b in bases:
        if values and values[-1] == b and lengths[-1] < 65535:
            lengths[-1] += 1
        else:
            lengths.append(1)
            values.append(b)
    return lengths, values


class Mesh:
    """A mesh: positions, unit normals, texture coordinate sets (each one
    (u, v) per vertex), u16 triangle indices, groups as (vertex count,
    [bone indices]) covering the vertices in order, seam vertices kept by
    the reductions, and mesh flags (0x2 / 0x4: no first / second reduced
    level)."""

    def __init__(self, positions, normals, uv_sets, indices, groups=None, seams=(), material=0, flags=0,
                 seam_keys=None, grouped=False):
        self.positions = positions
        self.normals = normals
        self.uv_sets = uv_sets
        self.indices = indices
        self.groups = groups or [(len(positions), [0])]
        self.seams = list(seams)
        # The key of each seam vertex: parts that share a key meet there.
        self.seam_keys = list(seam_keys) if seam_keys is not None else None
        self.material = material
        self.flags = flags
        # Parts of a composed model keep their group words even with one
        # group: the combination renumbers them.
        self.grouped = grouped


def seam_records(mesh):
    keys = mesh.seam_keys if mesh.seam_keys is not None else [0x5EA0 + k for k in range(len(mesh.seams))]
    return b"".join(u32(s) + u32(key) + u32(0) for s, key in zip(mesh.seams, keys))


def packed_mesh(mesh, corrupt=None):
    v = len(mesh.positions)
    indices = list(mesh.indices)
    if corrupt == "index":
        indices[-1] = v
    bone_indices = [b for _, bones in mesh.groups for b in bones]
    head = [mesh.flags, mesh.material, len(indices), v, len(mesh.uv_sets), len(mesh.groups),
            len(bone_indices), len(mesh.seams)]
    out = bytearray(b"".join(u32(w) for w in head))
    out += b"".join(u16(i) for i in indices)
    out += b"".join(f32(c) for p in mesh.positions for c in p)
    out += b"".join(pack_normal(n) for n in mesh.normals)
    pairs = [uv for uv_set in mesh.uv_sets for uv in uv_set]
    us = [split_coordinate(u) for u, _ in pairs]
    vs = [split_coordinate(vv) for _, vv in pairs]
    u_lengths, u_bases = runs([b for b, _ in us])
    v_lengths, v_bases = runs([b for b, _ in vs])
    if corrupt == "runs":
        u_lengths[-1] += 1
    out += u16(len(u_lengths)) + u16(len(v_lengths))
    out += b"".join(u16(n) for n in u_lengths) + b"".join(u16(n) for n in v_lengths)
    out += b"".join(s16(b) for b in u_bases) + b"".join(s16(b) for b in v_bases)
    out += b"".join(u16(fu) + u16(fv) for (_, fu), (_, fv) in zip(us, vs))
    out += b"".join(u16(n) for n, _ in mesh.groups)
    out += b"".join(u8(len(bones)) for _, bones in mesh.groups)
    out += b"".join(u8(b) for b in bone_indices)
    out += seam_records(mesh)
    return bytes(out)


def layered_materials(count_stages):
    """Layered materials of one textured stage each (texture name 0), and
    their stage arrays."""
    out = bytearray()
    for _ in range(count_stages):
        out += u8(0) + u8(0) + u32(0) + u8(0) + u8(1)
    out += b"".join(u16(0x1 | 0x4) for _ in range(count_stages))  # stage flags
    out += b"".join(struct.pack("<b", 0) for _ in range(count_stages))  # texture array
    out += b"".join(u32(0) for _ in range(count_stages))  # texture transform
    out += b"".join(u8(1) for _ in range(count_stages))  # operation
    out += b"".join(u8(0) for _ in range(count_stages))  # texture path index
    return bytes(out)


class Layered:
    """A layered material: stages as (file op, file stage flags, texture
    path index, texture array[, slot code]), its material flag byte, blend
    code and pixel program id (0, 1 or 2)."""

    def __init__(self, stages, flags=0, blend=0, program=0):
        self.stages = list(stages)
        self.flags = flags
        self.blend = blend
        self.program = program


class Binary:
    """A binary material: its material file (an index into the geometry's
    binary name list), texture records as texture path indices, shader
    constants as (flags, curve id, name) and texture transforms as (flags,
    texture animation id)."""

    def __init__(self, name_index, textures=(), consts=(), transforms=(), flags=0):
        self.name_index = name_index
        self.textures = list(textures)
        self.consts = list(consts)
        self.transforms = list(transforms)
        self.flags = flags


def material_counts(geom):
    """Header bytes 24 to 35: layered materials, binary materials, shader
    constants, layered stages, binary stages, transforms, the stage mode
    word (0: no slot codes)."""
    if geom.layered is None:
        materials = max(1, max(m.material for m in geom.meshes) + 1)
        stages = materials
    else:
        materials = len(geom.layered)
        stages = sum(len(m.stages) for m in geom.layered)
    consts = sum(len(b.consts) for b in geom.binaries)
    binary_stages = sum(len(b.textures) for b in geom.binaries)
    transforms = sum(len(b.transforms) for b in geom.binaries)
    return u8(materials) + u8(len(geom.binaries)) + u16(consts) + u8(stages) + u8(binary_stages) + u16(transforms) + \
        u32(1 if stage_slots(geom) else 0)


def stage_slots(geom):
    """Whether the layered stages carry slot codes (a fifth entry: 0 none,
    1 + the blit texture slot the stage samples instead of its named
    texture)."""
    return geom.layered is not None and any(len(st) > 4 for m in geom.layered for st in m.stages)


def material_block(geom):
    if geom.layered is None:
        out = bytearray(layered_materials(max(1, max(m.material for m in geom.meshes) + 1)))
    else:
        out = bytearray()
        stages = [st for m in geom.layered for st in m.stages]
        for m in geom.layered:
            out += u8(m.flags) + u8(m.blend) + u32(0) + u8(m.program) + u8(len(m.stages))
        out += b"".join(u16(st[1]) for st in stages)
        out += b"".join(struct.pack("<b", st[3]) for st in stages)
        out += b"".join(u32(0) for _ in stages)
        out += b"".join(u8(st[0]) for st in stages)
        out += b"".join(u8(st[2]) for st in stages)
        if stage_slots(geom):
            out += b"".join(u8(st[4] if len(st) > 4 else 0) for st in stages)
    if geom.binaries:
        for b in geom.binaries:
            out += u8(b.flags) + u8(b.name_index) + u32(0) + u8(len(b.textures)) + u8(len(b.consts)) + \
                u8(len(b.transforms))
        textures = [t for b in geom.binaries for t in b.textures]
        out += b"".join(u16(0) for _ in textures)
        out += b"".join(u8(t) for t in textures)
        consts = [c for b in geom.binaries for c in b.consts]
        out += b"".join(u32(c[0]) for c in consts) + b"".join(u32(c[1]) for c in consts)
        out += b"".join(c[2].encode("ascii") + b"\0" for c in consts)
        transforms = [t for b in geom.binaries for t in b.transforms]
        out += b"".join(u32(t[0]) for t in transforms) + b"".join(u32(t[1]) for t in transforms)
    return bytes(out)


# ---------------------------------------------------------------------------
# Cloth.

class Cloth:
    """A cloth piece: vertices as (x, y, z, [(u, v) per set]) with the locked
    ones first, u16 triangle indices, the lock count, soft-lock weights
    {vertex: byte}, the bend flag."""

    def __init__(self, vertices, indices, lock_count, weights=None, bend=1, rigidness=8, weight=1.5, material=0,
                 bone=0):
        self.vertices = vertices
        # The bone whose transform carries the locked vertices.
        self.bone = bone
        self.material = material
        self.indices = indices
        self.lock_count = lock_count
        self.weights = weights or {}
        self.bend = bend
        self.rigidness = rigidness
        self.weight = weight


def collider_record():
    """A 36-byte cloth record: a sphere collider (type 2) on bone 0 at the
    origin, radius 5."""
    return u32(0) + u32(2) + f32(0.0) * 3 + f32(0.0) + f32(0.0) + f32(1.0) + f32(5.0)


def packed_cloth(cloth):
    t = len(cloth.vertices[0][3])
    # One vertex group moved by one transform, the cloth's bone; the locked
    # vertices in it; the kept word is the material index.
    values = [0] * cloth.lock_count
    first, second = [1], [cloth.bone]
    records = [collider_record()]
    out = bytearray()
    out += u32(len(first)) + u32(len(second)) + u32(cloth.material) + u8(0) + f32(cloth.weight)
    out += u8(cloth.rigidness) + u8(cloth.bend) + u8(t) + u16(len(cloth.vertices))
    out += u32(len(cloth.indices)) + u16(cloth.lock_count) + u8(len(records)) + u16(len(cloth.weights))
    assert len(out) == 31
    out += b"".join(u32(w) for w in first + second + values)
    for x, y, z, uvs in cloth.vertices:
        out += f32(x) + f32(y) + f32(z) + b"".join(f32(u) + f32(v) for u, v in uvs)
    out += b"".join(u16(i) for i in cloth.indices)
    out += b"".join(records)
    out += b"".join(u16(vertex) + u8(w) for vertex, w in sorted(cloth.weights.items()))
    return bytes(out)


class Cloud:
    """A particle cloud: its bone (-1 the root), particle size, drag, force,
    lifetime {min, max}, flip-book (across, down, first, count, rate; None
    for none) and emitters (Emitter), each on an attach point."""

    def __init__(self, emitters, bone=-1, size=6.0, drag=0.5, force=(0.0, 0.0, -30.0), lifetime=(1.5, 2.5),
                 flipbook=None, material=0, flags=0x1):
        self.emitters = list(emitters)
        self.bone = bone
        self.size = size
        self.drag = drag
        self.force = force
        self.lifetime = lifetime
        self.flipbook = flipbook
        self.material = material
        self.flags = flags


class Emitter:
    """A cloud emitter on an attach point: shape (0 disc, 1 line, 2 model
    surface, 3 rectangle, 4 sphere as the file numbers them), release period
    in seconds, offset {min, max}, direction, speed {min, max}, scatter
    {min, max}."""

    def __init__(self, attach, shape=0, period=0.1, offset=(0.0, 3.0), direction=(0.0, 0.0, -1.0),
                 speed=(20.0, 30.0), scatter=(0.0, 0.3), mass=(1.0, 1.0)):
        self.attach = attach
        self.shape = shape
        self.period = period
        self.offset = offset
        self.direction = direction
        self.speed = speed
        self.scatter = scatter
        self.mass = mass


def cloud_block(clouds):
    """The clouds' records (88 bytes), then their emitters (80 bytes),
    sorted by attach point within each cloud; no obstacle planes. Answers
    (bytes, cloud count, emitter count, plane count)."""
    out = bytearray()
    emitters = b""
    for c in clouds:
        across, down, first, count, rate = c.flipbook or (0, 0, 0, 0, 0.0)
        record = u32(c.flags) + s32(c.bone) + u32(c.material) + u32(0) + f32(c.size) + u32(0) + f32(c.drag)
        record += b"".join(f32(v) for v in c.force) + f32(0.0) * 3 + f32(c.lifetime[0]) + f32(c.lifetime[1])
        record += u32(across) + u32(down) + u32(first) + u32(count) + f32(rate) + u32(len(c.emitters)) + u32(0)
        assert len(record) == 88
        out += record
        for e in sorted(c.emitters, key=lambda e: e.attach):
            r = u32(0) + f32(0.0) * 3 + u32(e.attach) + u32(e.shape) + f32(e.period)
            r += f32(e.offset[0]) + f32(e.offset[1]) + b"".join(f32(v) for v in e.direction)
            r += f32(0.0) * 2 + f32(e.speed[0]) + f32(e.speed[1]) + f32(e.scatter[0]) + f32(e.scatter[1])
            r += f32(e.mass[0]) + f32(e.mass[1])
            assert len(r) == 80
            emitters += r
    out += emitters
    return bytes(out), len(clouds), sum(len(c.emitters) for c in clouds), 0


class Lightning:
    """Bolts from attach points to attach points: bolt lifetime {min, max},
    jitter rate, segments, texture scroll rate and length, half width,
    jitter amplitude; starts [(attach, shape, period, (min, max) range,
    target mask)], ends [(attach, shape, (min, max) range)]."""

    def __init__(self, starts, ends, lifetime=(0.1, 0.2), jitter_rate=20.0, segments=8, scroll=1.0, length=40.0,
                 half_width=2.0, amplitude=6.0, material=0, flags=0):
        self.starts = list(starts)
        self.ends = list(ends)
        self.lifetime = lifetime
        self.jitter_rate = jitter_rate
        self.segments = segments
        self.scroll = scroll
        self.length = length
        self.half_width = half_width
        self.amplitude = amplitude
        self.material = material
        self.flags = flags


def lightning_block(lightnings):
    """The lightning records (48 bytes), then every start (24 bytes), then
    every end (16 bytes), record by record."""
    heads, starts, ends = b"", b"", b""
    for l in lightnings:
        head = u32(l.flags) + u32(l.material) + f32(l.lifetime[0]) + f32(l.lifetime[1]) + f32(l.jitter_rate)
        head += u32(l.segments) + f32(l.scroll) + f32(l.length) + f32(l.half_width) + f32(l.amplitude)
        head += u32(len(l.starts)) + u32(len(l.ends))
        assert len(head) == 48
        heads += head
        for attach, shape, period, (lo, hi), mask in l.starts:
            starts += u32(attach) + u32(shape) + f32(period) + f32(lo) + f32(hi) + u32(mask)
        for attach, shape, (lo, hi) in l.ends:
            ends += u32(attach) + u32(shape) + f32(lo) + f32(hi)
    return heads + starts + ends


class Streak:
    """A trail drawn in its bone's space (-1 the root), one segment a pair
    of attach points: segments [(first attach, second attach)], each with
    the points' lifetime, drop period, texture scale and mode."""

    def __init__(self, segments, bone=-1, material=0, lifetime=0.4, period=0.02, texture_scale=1.0, mode=0):
        self.segments = list(segments)
        self.bone = bone
        self.material = material
        self.lifetime = lifetime
        self.period = period
        self.texture_scale = texture_scale
        self.mode = mode


def streak_block(streaks):
    """The streak records (16 bytes), then the segments (84 bytes) sorted
    by their first attach point. Answers (bytes, streaks, segments)."""
    records, segments = b"", []
    for k, st in enumerate(streaks):
        records += u32(0) + u32(st.material) + s32(st.bone) + u32(0)
        for first, second in st.segments:
            seg = u32(st.mode) + u32(k) + u32(0) + u32(first) + u32(second) + bytes(24)
            seg += f32(0.0) * 3 + f32(0.0) * 3 + f32(st.lifetime) + f32(st.period) + f32(st.texture_scale) + u32(0)
            assert len(seg) == 84
            segments.append((first, seg))
    segments.sort(key=lambda s: s[0])
    return records + b"".join(seg for _, seg in segments), len(streaks), len(segments)


def banner(columns=5, rows=6, spacing=10.0):
    """A banner hanging from its top row, which is locked and comes first,
    a row's spacing above the lowest row's hem (up is -z); the hem is
    soft-locked half-way to its rest."""
    vertices = []
    for j in range(rows):
        for i in range(columns):
            vertices.append((i * spacing, 0.0, -(rows - j) * spacing, [(i / (columns - 1), j / (rows - 1))]))
    indices = []
    for j in range(rows - 1):
        for i in range(columns - 1):
            a = j * columns + i
            b, c, d = a + 1, a + columns, a + columns + 1
            # Front face towards +y, as it faced when its rows ran up.
            indices += [a, d, b, a, c, d]
    weights = {columns * (rows - 1) + i: 128 for i in range(columns)}
    return Cloth(vertices, indices, columns, weights)


def hanging_cloth(columns, rows, place, **cloth):
    """A cloth of columns x rows vertices hanging from its top row, which is
    locked and comes first: place(i, j) the position of column i in row j,
    the texture spread over the whole."""
    vertices = [place(i, j) + ([(i / (columns - 1), j / (rows - 1))],) for j in range(rows) for i in range(columns)]
    return Cloth(vertices, grid_indices(columns, rows), columns, **cloth)


def grid_indices(columns, rows):
    """Two triangles a cell of a grid of columns x rows vertices laid row by
    row."""
    indices = []
    for j in range(rows - 1):
        for i in range(columns - 1):
            a = j * columns + i
            b, c, d = a + 1, a + columns, a + columns + 1
            indices += [a, b, d, a, d, c]
    return indices


# ---------------------------------------------------------------------------
# Geometry.

class Geometry:
    """Meshes with their textures, optional cloth, the reduction limits and
    the identity words shared with the skeleton."""

    def __init__(self, meshes, textures=("world-stone.dds",), cloths=(), limits=(0.0, 0.0), identity=(0x7A11, 0x7B22),
                 class_flags=0, layered=None, binaries=(), binary_names=(), clouds=(), lightnings=(), streaks=()):
        self.meshes = meshes
        self.clouds = list(clouds)
        self.lightnings = list(lightnings)
        self.streaks = list(streaks)
        # Layered materials: None for one textured stage per material, else
        # a list of Layered. Binary materials (Binary) come after them; a
        # mesh's material index counts layered ones first.
        self.layered = layered
        self.binaries = list(binaries)
        self.binary_names = list(binary_names)
        self.textures = list(textures)
        self.cloths = list(cloths)
        self.limits = limits
        self.identity = identity
        self.class_flags = class_flags


def packed_geometry(geom, corrupt=None):
    # Packed meshes store no vertex format: bit 0 gives every mesh its group
    # words, which one-group meshes would otherwise lose.
    grouped = any(m.grouped for m in geom.meshes)
    if grouped and any(not m.grouped and len(m.groups) == 1 for m in geom.meshes):
        raise ValueError("packed meshes are grouped all or none")
    flags = 0x8 | (0x20 if geom.cloths else 0) | (0x4 if geom.clouds else 0) | (0x1 if grouped else 0)
    flags |= (0x80 if geom.lightnings else 0) | (0x200 if geom.streaks else 0)
    head = bytearray()
    head += u32(FULL_VERSION) + u32(0) + u32(flags) + u32(geom.identity[0]) + u32(geom.identity[1]) + u32(0)
    head += material_counts(geom) + u32(geom.class_flags)
    head += f32(geom.limits[0]) + f32(geom.limits[1])
    assert len(head) == 48
    out = bytearray(head)
    out += material_block(geom)
    if geom.cloths:
        records = b"".join(packed_cloth(c) for c in geom.cloths)
        out += u32(len(records)) + u32(len(geom.cloths)) + records
    if geom.lightnings:
        out += u32(len(geom.lightnings)) + u32(sum(len(l.starts) for l in geom.lightnings))
        out += u32(sum(len(l.ends) for l in geom.lightnings)) + lightning_block(geom.lightnings)
    out += u32(len(geom.meshes))
    for k, mesh in enumerate(geom.meshes):
        out += packed_mesh(mesh, corrupt if k == 0 else None)
    if geom.streaks:
        block, streaks, segments = streak_block(geom.streaks)
        out += u32(streaks) + u32(segments) + block
    if geom.clouds:
        block, clouds, emitters, planes = cloud_block(geom.clouds)
        out += u32(len(block)) + u32(clouds) + u32(emitters) + u32(planes) + block
    if corrupt == "trailing":
        out += b"\0"
    return bytes(out)


def file_fvf(mesh):
    fvf = 0x1 | 0x4 | (((1 << len(mesh.uv_sets)) - 1) << 4)
    if mesh.grouped or len(mesh.groups) > 1:
        fvf |= 0x2
    return fvf


def full_geometry(geom):
    """Chunk 4000 for a disk file: the 84-byte header, the materials and the
    meshes with their vertices interleaved (position, group, normal, sets);
    no reduced levels."""
    head = bytearray()
    head += u32(FULL_VERSION) + u32(0) + u32(0x8) + u32(geom.identity[0]) + u32(geom.identity[1]) + u32(0)
    head += material_counts(geom) + u32(geom.class_flags)
    head += f32(geom.limits[0]) + f32(geom.limits[1])
    head += bytes(20) + u32(len(geom.meshes)) + bytes(12)
    assert len(head) == 84
    out = bytearray(head)
    out += material_block(geom)
    for mesh in geom.meshes:
        n = len(mesh.indices)
        fvf = file_fvf(mesh)
        bone_indices = [b for _, bones in mesh.groups for b in bones]
        out += u16(mesh.material) + u16(0) + u32(n) + u32(n) + u32(n) + u32(len(mesh.positions)) + u32(fvf)
        out += u32(len(mesh.groups)) + u32(len(bone_indices)) + u32(len(mesh.seams))
        out += b"".join(u16(i) for i in mesh.indices)
        group_of = []
        for g, (count, _) in enumerate(mesh.groups):
            group_of += [g] * count
        for k, p in enumerate(mesh.positions):
            out += b"".join(f32(c) for c in p)
            if fvf & 0x2:
                out += u32(group_of[k])
            out += b"".join(f32(c) for c in mesh.normals[k])
            for uv_set in mesh.uv_sets:
                out += f32(uv_set[k][0]) + f32(uv_set[k][1])
        out += b"".join(u32(len(bones)) for _, bones in mesh.groups)
        out += b"".join(u32(b) for b in bone_indices)
        out += seam_records(mesh)
    return bytes(out)


# ---------------------------------------------------------------------------
# Skeleton.

class Track:
    """A bone: its pivot, translation keys [(time, (x, y, z))], rotation
    keys [(time, (code0, code1, code2))] and scale keys."""

    def __init__(self, pivot=(0.0, 0.0, 0.0), translations=(), rotations=(), scales=(), flags=0):
        self.pivot = pivot
        self.translations = list(translations)
        self.rotations = list(rotations)
        self.scales = list(scales)
        self.flags = flags


class Skeleton:
    """Tracks, events [(time, kind)], sequences [(animation id, start, end,
    first event, end event, value, loop offset)], sounds [(time, animation
    id, ordinal, name index, volume, (x, y, z))] with their names, attach
    points [(key, (x, y, z), bone)], cylinders and animation files to
    combine."""

    def __init__(self, tracks, sequences, events=(), sounds=(), sound_names=(), attach=(), cylinders=(),
                 animation_files=(), identity=(0x7A11, 0x7B22), class_flags=0, composited=False):
        self.tracks = tracks
        self.composited = composited
        self.sequences = list(sequences)
        self.events = list(events)
        self.sounds = list(sounds)
        self.sound_names = list(sound_names)
        self.attach = list(attach)
        self.cylinders = list(cylinders) or [(0, 40.0, 120.0, 0.0)]
        self.animation_files = list(animation_files)
        self.identity = identity
        self.class_flags = class_flags


def bone_flags(skel, k):
    """A bone's flags with the number of attach points hanging on it (bits 8
    to 12); the attach points are stored bone by bone."""
    return skel.tracks[k].flags | (sum(1 for _, _, bone in skel.attach if bone == k) << 8)


def skeleton_flags(skel):
    return 0x10 | (0x8 if skel.attach else 0) | (0x100 if skel.events else 0) | (0x200 if skel.sounds else 0) | \
        (0x1 if skel.composited else 0)


def skeleton_head(skel, flags):
    head = u32(FULL_VERSION) + u32(0) + u32(flags) + u32(skel.identity[0]) + u32(skel.identity[1])
    head += u32(len(skel.cylinders)) + u32(len(skel.sequences)) + u32(skel.class_flags) + f32(0) + u32(0) + f32(1)
    assert len(head) == 44
    return head


def cylinders(skel):
    return b"".join(u32(slot) + f32(r) + f32(top) + f32(bottom) for slot, r, top, bottom in skel.cylinders)


def attach_points(skel):
    ordered = sorted(skel.attach, key=lambda a: a[2])
    return u32(len(ordered)) + b"".join(
        u32(key) + b"".join(f32(c) for c in offset) + u32(bone) + u32(0) for key, offset, bone in ordered)


def packed_track(track, flags, corrupt=None):
    out = bytearray(b"".join(f32(c) for c in track.pivot) + u32(flags))
    out += u16(len(track.translations)) + u16(len(track.rotations)) + u16(len(track.scales))
    times = [t for t, _ in track.translations]
    if corrupt == "key-times" and len(times) > 1:
        times[1] = times[0] - 1 if times[0] else 0
        times[0] = times[1] + 5
    out += delta_delta_times(times)
    out += b"".join(f32(c) for _, p in track.translations for c in p)
    out += delta_delta_times([t for t, _ in track.rotations])
    last = (0, 0, 0)
    for _, codes in track.rotations:
        out += b"".join(signed_word_delta(codes[j], last[j]) for j in range(3))
        last = codes
    out += delta_delta_times([t for t, _ in track.scales])
    out += b"".join(f32(c) for _, p in track.scales for c in p)
    return bytes(out)


def packed_skeleton(skel, corrupt=None):
    out = bytearray(skeleton_head(skel, skeleton_flags(skel)))
    out += cylinders(skel)
    if skel.attach:
        out += attach_points(skel)
    out += u32(len(skel.tracks)) + s32(0)
    for k, track in enumerate(skel.tracks):
        out += packed_track(track, bone_flags(skel, k), corrupt if k == 0 else None)
    if skel.events:
        out += u32(len(skel.events)) + b"".join(s32(t) for t, _ in skel.events)
        out += b"".join(u8(kind) for _, kind in skel.events)
    for k, (anim, start, end, first, last, value, loop) in enumerate(skel.sequences):
        if corrupt == "sequence" and k == 0:
            start, end = end + 10, end
        out += u32(anim) + u32(start) + u32(end) + u8(first) + u8(last) + f32(value) + u32(loop)
    if skel.sounds:
        out += u32(len(skel.sounds) | 0x10000) + u32(0)
        for time, anim, ordinal, name, volume, (x, y, z) in skel.sounds:
            out += s32(time) + u32(anim) + u16(ordinal) + u8(name) + f32(volume) + s16(x) + s16(y) + s16(z)
    return bytes(out)


def full_skeleton(skel):
    """Chunk 4001 for a disk file: the 88-byte header, cylinders, attach
    points, tracks with quaternion keys, events and sequences."""
    flags = skeleton_flags(skel) & ~0x200
    head = bytearray(skeleton_head(skel, flags))
    head += u32(len(skel.tracks)) + s32(0) + u32(len(skel.attach)) + u32(0) + u16(len(skel.events)) + u16(0)
    head += bytes(88 - len(head))
    out = bytearray(head)
    out += cylinders(skel)
    out += attach_points(skel)[4:]
    out += b"".join(b"".join(f32(c) for c in t.pivot) + u32(bone_flags(skel, k)) for k, t in enumerate(skel.tracks))
    for t in skel.tracks:
        out += u16(len(t.translations)) + u16(len(t.rotations)) + u16(len(t.scales))
        out += b"".join(s32(time) for time, _ in t.translations)
        out += b"".join(f32(c) for _, p in t.translations for c in p)
        out += b"".join(s32(time) for time, _ in t.rotations)
        out += b"".join(f32(c) for _, codes in t.rotations for c in euler_quaternion(codes))
        out += b"".join(s32(time) for time, _ in t.scales)
        out += b"".join(f32(c) for _, p in t.scales for c in p)
    out += b"".join(s32(t) for t, _ in skel.events) + b"".join(u8(kind) for _, kind in skel.events)
    for anim, start, end, first, last, value, loop in skel.sequences:
        out += u8(0) + u32(anim) + u32(start) + u32(end) + u8(first) + u8(last) + u32(loop) + f32(value)
    return bytes(out)


# ---------------------------------------------------------------------------
# Whole files.

def packed_model(geom, skel, kind=2, image=None, impostor=None, corrupt=None, sight=None, shapes=None):
    """A model as shipped: container type 2, or 5 with the model's image
    (chunk 4003: {1, 0, 1, 16} then the image file) and impostor; `sight`
    is the body of chunk 3007, the model's sight solids; `shapes`, a list of
    collision vertices (plane, flags, portal, portal plane, x, y, z), the
    body of chunk 3002 (one vertex ending a polyline of plane 1 without)."""
    chunks = []
    if geom is not None:
        chunks.append((3000, packed_geometry(geom, corrupt)))
        chunks.append((3003, versioned(name_list(geom.textures), 2 if corrupt == "list-version" else 1)))
        if geom.binary_names:
            chunks.append((3008, versioned(name_list(geom.binary_names))))
    if skel is not None:
        chunks.append((3001, packed_skeleton(skel, corrupt)))
        if skel.sound_names:
            chunks.append((3004, versioned(name_list(skel.sound_names))))
        if skel.animation_files:
            chunks.append((3005, versioned(name_list(skel.animation_files))))
    if shapes is None:
        chunks.append((3002, u32(2) + u32(1) + bytes([1, 2, 0, 0]) + f32(0) + f32(0) + f32(-50)))
    else:
        chunks.append((3002, u32(2) + u32(len(shapes)) + b"".join(
            bytes([plane, flags, portal, portal_plane]) + f32(x) + f32(y) + f32(z)
            for plane, flags, portal, portal_plane, x, y, z in shapes)))
    if sight:
        chunks.append((3007, sight))
    if kind == 5:
        chunks.append((4003, u32(1) + u32(0) + u32(1) + u32(16) + (image or b"")))
        if impostor:
            chunks.append((4010, impostor))
    return container(kind, chunks)


def full_model(geom, skel):
    """A model file on disk: the full and collision chunks in one
    container."""
    chunks = [(4000, full_geometry(geom)), (4005, name_list(geom.textures)), (4001, full_skeleton(skel))]
    if geom.binary_names:
        chunks.append((4013, name_list(geom.binary_names)))
    if skel.sound_names:
        chunks.append((4006, name_list(skel.sound_names)))
    chunks.append((4012, u32(1) + u32(geom.class_flags) + u32(skel.class_flags)))
    return container(2, chunks)


def archive_path(file_id):
    """The two-character path of an archive file id: (id - 1) in base-0xFF00
    digits, each plus 0x100, the low digit first."""
    return chr((file_id - 1) % 0xFF00 + 0x100) + chr((file_id - 1) // 0xFF00 + 0x100)


# ---------------------------------------------------------------------------
# A composed character: one skeleton, its parts in files of their own.

CHARACTER_HAND_KEY = 0xA1
CHARACTER_BACK_KEY = 0xB2
CHARACTER_NECK_KEYS = (0x4E0001, 0x4E0002)


def _panel(x0, x1, z0, z1, y=0.0, u0=0.0, u1=1.0):
    """A vertical quad facing -y: four corners (top left first) and two
    triangles of both windings."""
    positions = [(x0, y, z0), (x1, y, z0), (x1, y, z1), (x0, y, z1)]
    normals = [(0.0, -1.0, 0.0)] * 4
    uvs = [(u0, 0.0), (u1, 0.0), (u1, 1.0), (u0, 1.0)]
    return positions, normals, uvs


# The composed character's cape: locked along its top row at the shoulders,
# on the spine (bone 1), behind the torso (the character faces -y), hanging
# down its back to the knees (up is -z).
CAPE_SHOULDER_Z = -95.0
CAPE_BACK_Y = 6.0
CAPE_WIDTH = 30.0
CAPE_LENGTH = 64.0
CAPE_COLUMNS, CAPE_ROWS = 4, 5
CAPE_BONE = 1


def character_cape():
    """Rows from the shoulders down, the top one first (locked); the hem is
    soft-locked half-way to its rest."""
    dx, dz = CAPE_WIDTH / (CAPE_COLUMNS - 1), CAPE_LENGTH / (CAPE_ROWS - 1)
    weights = {CAPE_COLUMNS * (CAPE_ROWS - 1) + i: 128 for i in range(CAPE_COLUMNS)}
    return hanging_cloth(CAPE_COLUMNS, CAPE_ROWS,
                         lambda i, j: (-CAPE_WIDTH / 2 + i * dx, CAPE_BACK_Y, CAPE_SHOULDER_Z + j * dz),
                         weights=weights, bone=CAPE_BONE)


def composed_character():
    """The skeleton of a composed character and its part geometries by
    file name. Bones: 0 the root, 1 the spine, 2 the head (below the
    spine), 3 the hand (below the spine), 4 a tail no part uses. The body
    and head share a skin texture and meet at the neck, whose two vertices
    carry the same seam keys in both; the blade hangs on the hand with a
    texture of its own, which the boots on the root share; the cape is a
    cloth on the spine."""
    tracks = [Track(), Track(pivot=(0.0, 0.0, -60.0)), Track(pivot=(0.0, 0.0, -100.0)),
              Track(pivot=(20.0, 0.0, -80.0), flags=1), Track(pivot=(0.0, 0.0, -20.0), flags=2)]
    tracks[2].rotations = [(0, (0, 0, 0)), (50000, (0, 0, 4000)), (100000, (0, 0, 0))]
    skel = Skeleton(tracks, [(0x10, 0, 100000, 0, 0, 1.0, 0)], cylinders=[(0, 30.0, 130.0, 0.0)],
                    attach=[(CHARACTER_HAND_KEY, (0.0, 0.0, 0.0), 3), (CHARACTER_BACK_KEY, (0.0, 5.0, 0.0), 1)],
                    composited=True)
    # Body: a torso quad on the spine (neck at z = -100) and legs on the
    # root; the neck vertices are its first two, on the seam.
    torso, torso_n, torso_uv = _panel(-20.0, 20.0, -100.0, -40.0, u1=0.5)
    legs, legs_n, legs_uv = _panel(-15.0, 15.0, -40.0, 0.0, u1=0.5)
    body = Mesh(torso + legs, torso_n + legs_n, [torso_uv + legs_uv], [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7],
                groups=[(4, [1]), (4, [0])], seams=[0, 1], seam_keys=CHARACTER_NECK_KEYS, grouped=True)
    # Head: its bottom corners at the neck, a hair's breadth off, with the
    # body's coordinates there.
    head_p, head_n, head_uv = _panel(-20.0, 20.0, -130.0, -100.0, u1=0.5)
    head_p = [head_p[3], head_p[2], head_p[1], head_p[0]]
    head_p[0] = (-20.0, 0.0, -100.001)
    head_uv = [(0.0, 0.0), (0.5, 0.0), (0.5, 1.0), (0.0, 1.0)]
    head = Mesh(head_p, head_n, [head_uv], [0, 1, 2, 0, 2, 3], groups=[(4, [2])], seams=[0, 1],
                seam_keys=CHARACTER_NECK_KEYS, grouped=True)
    blade_p, blade_n, blade_uv = _panel(18.0, 22.0, -80.0, -20.0, y=-2.0)
    equipment = Mesh(blade_p, blade_n, [blade_uv], [0, 1, 2, 0, 2, 3], groups=[(4, [3])], grouped=True)
    boots_p, boots_n, boots_uv = _panel(-16.0, 16.0, -8.0, 0.0, y=-1.0, u1=0.25)
    boots = Mesh(boots_p, boots_n, [boots_uv], [0, 1, 2, 0, 2, 3], groups=[(4, [0])], grouped=True)
    cape_mesh_p, cape_mesh_n, cape_mesh_uv = _panel(-1.0, 1.0, -100.0, -99.0, y=4.0)
    cape_anchor = Mesh(cape_mesh_p, cape_mesh_n, [cape_mesh_uv], [0, 1, 2, 0, 2, 3], groups=[(4, [1])],
                       grouped=True)
    parts = {
        "char-body.mdl": Geometry([body], textures=["char-skin.dds"]),
        "char-head.mdl": Geometry([head], textures=["char-skin.dds"]),
        "char-blade.mdl": Geometry([equipment], textures=["char-iron.dds"]),
        "char-boots.mdl": Geometry([boots], textures=["char-iron.dds"]),
        "char-cape.mdl": Geometry([cape_anchor], textures=["char-cape.dds"], cloths=[character_cape()]),
    }
    return skel, parts
