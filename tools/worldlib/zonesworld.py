"""The world's ground cover: zone definitions, cluster models and zones over
the start area, and the map's Zones chunk (chunk type 3) in its Stripped form
and in the Bloated form the client converts it to (with the coverage masks,
two bits a 192-unit cell).

The chunk: signature 0x59220320, then tagged sub-records (tag byte; outside
Stripped a u32 length follows, and Stripped tags 1 and 3 carry an unused u32
instead). Definitions are {u32 id, [Stripped: name], u32 layers m, u32
variants v, u32 fadeClass[m], f32 radius[m], clearance[m], density[m],
scale[m], u8 pattern[m], u32 variantCount[m], f32 chance[v], u32 flags[v]};
zones are {u32 definition, u8 seed, Stripped: u16 height code / Bloated: f32
water height, u32 n, n x (f32 x, f32 y), Bloated: u32 mask offset, i32 mask
rectangle[4]}.

Written from the chunk's description, apart from the client's reader and
converter; the polygons' BSP trees, the masks and the inside tests are
computed in 32-bit floats, as the client does (each operation done in double
precision and rounded to single, which gives the single-precision result). The inside lies
right of each edge (x right, y up): a polygon drawn counter-clockwise is turned round first."""

import math
import struct


def _single(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


class F(float):
    """A 32-bit float: every operation rounds its result to single precision."""

    def __new__(cls, v):
        return float.__new__(cls, _single(float(v)))

    def __add__(self, other):
        return F(float(self) + float(other))

    __radd__ = __add__

    def __sub__(self, other):
        return F(float(self) - float(other))

    def __rsub__(self, other):
        return F(float(other) - float(self))

    def __mul__(self, other):
        return F(float(self) * float(other))

    __rmul__ = __mul__

    def __truediv__(self, other):
        return F(float(self) / float(other))

    def __rtruediv__(self, other):
        return F(float(other) / float(self))

    def __neg__(self):
        return F(-float(self))

SIGNATURE = 0x59220320
VERSION = 10
STAGE_STRIP, STAGE_BLOAT = 1, 2
MASK_CELL = F(192)
MASK_NONE = 0xFFFFFFFF


def f32_bits(v):
    return struct.unpack("<I", struct.pack("<f", float(v)))[0]


def bits_f32(u):
    return F(struct.unpack("<f", struct.pack("<I", u & 0xFFFFFFFF))[0])


# ---------------------------------------------------------------------------
# The stand-alone generator of the BSP's edge shuffle (Park-Miller, seed 0
# taken as 123459876).

def rand_init(seed):
    return seed if seed else 123459876


def rand_next(state):
    d = (48271 * state - (state // 44488) * 2147483647) & 0xFFFFFFFF
    if d & 0x80000000:
        d = (d + 0x80000000) & 0xFFFFFFFF
    return d if d else 123459876


# ---------------------------------------------------------------------------
# The approximate reciprocal of the circle test: the leading mantissa bits
# look up 1 / (1 + m) at the middle of their interval.

_RECIP = [(f32_bits(F(1.0 / (1.0 + (i + 0.5) / 256.0))) - 0x3F000000) & 0xFFFFFFFF for i in range(256)]


def fast_recip(x):
    u = f32_bits(x)
    return bits_f32(_RECIP[(u >> 15) & 0xFF] - (u & 0xFF800000) + 0x7E800001)


def intersect_lines(p1, d1, p2, d2):
    cross = d1[0] * d2[1] - d1[1] * d2[0]
    if cross == F(0):
        return None
    w = (p2[0] - p1[0], p2[1] - p1[1])
    return (w[0] * d2[1] - w[1] * d2[0]) / cross


def clockwise(vertices):
    """The vertices in clockwise order (x right, y up): the tree keeps the
    right of each edge inside, so a counter-clockwise polygon is turned
    round; a clockwise one is kept as it is."""
    twice_area = sum(float(x0) * float(y1) - float(x1) * float(y0) for (x0, y0), (x1, y1) in zip(vertices, vertices[1:] + vertices[:1]))
    return list(reversed(vertices)) if twice_area > 0 else list(vertices)


class ZonePolygon:
    """One zone's polygon and the BSP tree of its edges: nodes are
    [px, py, dx, dy, front, back]."""

    def __init__(self, vertices):
        self.v = clockwise([(F(x), F(y)) for x, y in vertices])
        self.nodes = []
        self._build()

    def _side(self, n, q):
        return (q[0] - n[0]) * n[3] - (q[1] - n[1]) * n[2]

    def _add(self, start, d):
        self.nodes.append([start[0], start[1], d[0], d[1], -1, -1])
        return len(self.nodes) - 1

    @staticmethod
    def _split(start, d, t):
        cut = (d[0] * t, d[1] * t)
        return (start, cut), ((start[0] + cut[0], start[1] + cut[1]), (d[0] - cut[0], d[1] - cut[1]))

    def _insert(self, start, d):
        stack = [(0, start, d)]
        while stack:
            k, s, sd = stack.pop()
            while True:
                n = self.nodes[k]
                t = intersect_lines(s, sd, (n[0], n[1]), (n[2], n[3]))
                if t is not None and F(0.0001) < t < F(0.9999):
                    before, after = self._split(s, sd, t)
                    behind, front = (before, after) if self._side(n, s) < F(0) else (after, before)
                    if n[5] < 0:
                        n[5] = self._add(*behind)
                    else:
                        stack.append((n[5],) + behind)
                    if n[4] < 0:
                        n[4] = self._add(*front)
                    else:
                        stack.append((n[4],) + front)
                    break
                mid = (s[0] + F(0.5) * sd[0], s[1] + F(0.5) * sd[1])
                behind = self._side(n, mid) <= F(0)
                child = n[5] if behind else n[4]
                if child < 0:
                    node = self._add(s, sd)
                    n[5 if behind else 4] = node
                    break
                k = child

    def _build(self):
        v, n = self.v, len(self.v)
        assert n > 2
        edges = list(range(n - 1))
        state = rand_init(0)
        for i in range(n - 1):
            state = rand_next(state)
            r = state % (n - 1)
            edges[r], edges[i] = edges[i], edges[r]

        def edge(i, j):
            return v[i], (v[j][0] - v[i][0], v[j][1] - v[i][1])

        self._add(*edge(edges[0], edges[0] + 1))
        for i in range(1, n - 1):
            self._insert(*edge(edges[i], edges[i] + 1))
        self._insert(*edge(n - 1, 0))

    def contains_point(self, q):
        q = (F(q[0]), F(q[1]))
        k = 0
        while True:
            n = self.nodes[k]
            if self._side(n, q) <= F(0):
                if n[5] < 0:
                    return False
                k = n[5]
            else:
                if n[4] < 0:
                    return True
                k = n[4]

    def test_segment(self, start, d):
        """(some part inside, no part outside)."""
        some_in = some_out = False
        stack = [(0, start, d)]
        while stack:
            k, s, sd = stack.pop()
            n = self.nodes[k]
            a = self._side(n, s)
            b = self._side(n, (s[0] + sd[0], s[1] + sd[1]))
            t = None
            if (a < F(0) and b > F(0)) or (a > F(0) and b < F(0)):
                t = intersect_lines(s, sd, (n[0], n[1]), (n[2], n[3]))
            if t is not None:
                before, after = self._split(s, sd, t)
                behind, front = (before, after) if a < F(0) else (after, before)
                if n[5] < 0:
                    some_out = True
                else:
                    stack.append((n[5],) + behind)
                if n[4] < 0:
                    some_in = True
                else:
                    stack.append((n[4],) + front)
                continue
            child = n[5] if a <= F(0) else n[4]
            if child < 0:
                if a <= F(0):
                    some_out = True
                else:
                    some_in = True
                continue
            stack.append((child, s, sd))
        return some_in, not some_out

    def contains_circle(self, q, r):
        q, r = (F(q[0]), F(q[1])), F(r)
        r2 = r * r
        stack = [0]
        while stack:
            k = stack.pop()
            while True:
                n = self.nodes[k]
                bx, by = q[0] - n[0], q[1] - n[1]
                t = (bx * n[2] + by * n[3]) * fast_recip(n[2] * n[2] + n[3] * n[3])
                ex, ey = bx - n[2] * t, by - n[3] * t
                if r2 > ex * ex + ey * ey:
                    if n[4] < 0 or n[5] < 0:
                        return False
                    stack.append(n[4])
                    stack.append(n[5])
                    break
                if self._side(n, q) <= F(0):
                    if n[5] < 0:
                        return False
                    k = n[5]
                else:
                    if n[4] < 0:
                        break
                    k = n[4]
        return True

    def bounds(self):
        xs = [p[0] for p in self.v]
        ys = [p[1] for p in self.v]
        return min(xs), min(ys), max(xs), max(ys)

    def mask(self, map_rect):
        """(rect [x0, y0, x1, y1], bytes) over 192-unit cells, the bounds
        clipped to the map."""
        bx0, by0, bx1, by1 = self.bounds()
        bx0, by0 = max(bx0, F(map_rect[0])), max(by0, F(map_rect[1]))
        bx1, by1 = min(bx1, F(map_rect[2])), min(by1, F(map_rect[3]))
        x0, y0 = math.floor(bx0 / MASK_CELL), math.floor(by0 / MASK_CELL)
        x1, y1 = math.ceil(bx1 / MASK_CELL), math.ceil(by1 / MASK_CELL)
        width = (x1 - x0 + 3) // 4 * 4
        x1 = x0 + width
        row = width // 4
        out = bytearray(row * (y1 - y0))
        c = MASK_CELL
        for y in range(y0, y1):
            for x in range(x0, x1):
                X, Y = c * F(x), c * F(y)
                edges = [((X, Y), (c, F(0))), ((X, Y + c), (c, F(0))), ((X, Y + c), (F(0), -c)),
                         ((X + c, Y + c), (F(0), -c))]
                code, all_in = None, True
                for s, d in edges:
                    some, inside = self.test_segment(s, d)
                    if some and not inside:
                        code = 1
                        break
                    all_in = all_in and inside
                if code is None:
                    code = 3 if all_in else (1 if self.contains_point((X, Y)) else 0)
                i = x - x0
                out[(y - y0) * row + i // 4] |= code << (6 - 2 * (i & 3))
        return [x0, y0, x1, y1], bytes(out)


def cell_coverage(rect, masks, offset, level, cx, cy):
    """0, 1 or 3 for a zone-map cell of the level."""
    if level >= 1:
        d = 1 << (level - 1)
        x0, y0 = cx * d, cy * d
    else:
        # Truncating toward zero.
        d = 1
        x0, y0 = int(cx / 2), int(cy / 2)
    ix0, iy0 = max(x0, rect[0]), max(y0, rect[1])
    ix1, iy1 = min(x0 + d, rect[2]), min(y0 + d, rect[3])
    if ix0 >= ix1 or iy0 >= iy1:
        return 0
    row = (rect[2] - rect[0]) // 4
    inside = False
    for y in range(iy0, iy1):
        for x in range(ix0, ix1):
            i = x - rect[0]
            code = (masks[offset + (y - rect[1]) * row + i // 4] >> (6 - 2 * (i & 3))) & 3
            if code == 1:
                return 1
            inside = inside or code == 3
    if not inside:
        return 0
    if (ix1 - ix0) * (iy1 - iy0) < d * d:
        return 1
    return 3


# ---------------------------------------------------------------------------
# The world's ground cover

MAP_RECT = (-3072.0, -3072.0, 3072.0, 3072.0)


def layer(radius, variants, fade=0, clearance=0.0, density=1.0, scale=0.0, pattern=0):
    """variants: [(name, chance, flags)]."""
    return dict(fade=fade, radius=radius, clearance=clearance, density=density, scale=scale, pattern=pattern,
                variants=variants)


DEFINITIONS = [
    (1, "meadow", [
        layer(4.0, [("grass.mdl", 0.6, 0), ("flower.mdl", 1.0, 0x200)], density=0.9),
        layer(25.0, [("bush.mdl", 1.0, 0x20)], fade=1, clearance=10.0, density=0.8, scale=0.3, pattern=3),
        layer(12.0, [("stone.mdl", 0.5, 0x4 | 0x800), ("pebble.mdl", 1.0, 0x400)], scale=0.2, pattern=2),
        # A second layer of the same level: the same draws, the sub-positions
        # the first left free.
        layer(11.0, [("fern.mdl", 1.0, 0x200)], density=0.9, scale=0.25),
    ]),
    (2, "grove", [
        layer(50.0, [("tree.mdl", 1.0, 0x1 | 0x200)], fade=2, clearance=40.0, scale=0.5, pattern=1),
        layer(10.0, [("shrub.mdl", 1.0, 0x8)], density=0.7, pattern=4),
        layer(160.0, [("boulder.mdl", 0.7, 0x2 | 0x200), ("tree.mdl", 1.0, 0x200)], fade=3, clearance=30.0,
              scale=0.1),
        layer(6.0, [("grass.mdl", 1.0, 0x10)], density=0.6),
    ]),
    (3, "shore", [
        layer(5.0, [("reeds.mdl", 1.0, 0x80 | 0x40)]),
        layer(15.0, [("lily.mdl", 0.5, 0x100), ("reeds.mdl", 1.0, 0x40 | 0x1)], scale=0.4, pattern=0),
    ]),
    # Grass, flowers and a few ferns, for the open ground where the player
    # walks.
    (4, "lawn", [
        layer(4.0, [("grass.mdl", 0.7, 0), ("flower.mdl", 1.0, 0x200)], density=0.9),
        layer(11.0, [("fern.mdl", 1.0, 0x200)], density=0.5, scale=0.25),
    ]),
]

# The names of the chunk's variants in reading order; cluster models name
# them by index with a texture size code each.
NAMES = [v[0] for _, _, layers in DEFINITIONS for lay in layers for v in lay["variants"]]


def _size_code(side):
    # A square texture's code: log2(side x side) - 6.
    return 2 * (side.bit_length() - 1) - 6


# The three show the leaf texture (textures.py, 128 x 128): the atlas gives
# it the code's size, so the code is the leaf's own.
LEAF_CODE = _size_code(128)
CLUSTERS = [(NAMES.index(name), LEAF_CODE) for name in ("grass.mdl", "flower.mdl", "reeds.mdl")]

# A zone's water height as its code (water_height), nearest to the map's
# water surface, 3 above the zero plane (up is -z).
SHORE_WATER_CODE = 32764

# (definition, seed, height code, clockwise vertices).
ZONES = [
    (1, 11, 32768, [(-1100, -1300), (-1250, -700), (-900, -300), (-300, -450), (-150, -900), (-500, -1400)]),
    (2, 200, 32768, [(200, -200), (200, 2400), (1200, 2600), (1000, 1200), (2600, 1000), (2500, -300)]),
    # The shore: the pond's west half (its middle at (-2160, 2208)), at the
    # map's water level (envwriter.WORLD_WATER_LEVEL, 3 above the zero
    # plane): the reeds and lilies stand on the pond's water, where the
    # ground lies under it.
    (3, 3, SHORE_WATER_CODE, [(-2600, 1880), (-2600, 2540), (-2210, 2540), (-2210, 1880)]),
    (1, 77, 32768, [(-700, -1000), (-600, 200), (600, 300), (400, -1100)]),
    (2, 41, 32768, [(-2900, 1700), (-2800, 2950), (-400, 2900), (-300, 1800)]),
    # A lawn on the dry ground just north of the start, before the grove,
    # where the game camera looks.
    (4, 3, 32768, [(-2900, 1520), (-2900, 1690), (-1300, 1690), (-1300, 1520)]),
]


def water_height(code):
    return F(code * 0.762939453125 - 25000.0)


def _u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def _def_arrays(layers):
    out = _u32(len(layers)) + _u32(sum(len(l["variants"]) for l in layers))
    out += b"".join(_u32(l["fade"]) for l in layers)
    for key in ("radius", "clearance", "density", "scale"):
        out += b"".join(struct.pack("<f", l[key]) for l in layers)
    out += bytes(l["pattern"] for l in layers)
    out += b"".join(_u32(len(l["variants"])) for l in layers)
    out += b"".join(struct.pack("<f", v[1]) for l in layers for v in l["variants"])
    out += b"".join(_u32(v[2]) for l in layers for v in l["variants"])
    return out


def _clusters():
    out = bytes([len(CLUSTERS)]) + b"".join(_u32(i) for i, _ in CLUSTERS)
    codes = [c for _, c in CLUSTERS]
    for i in range(0, len(codes), 2):
        out += bytes([codes[i] | ((codes[i + 1] << 4) if i + 1 < len(codes) else 0)])
    return out


def _vertices(vertices):
    return b"".join(struct.pack("<ff", x, y) for x, y in vertices)


def stripped(definitions=DEFINITIONS, zones=ZONES):
    out = _u32(SIGNATURE) + bytes([VERSION])
    out += bytes([1]) + _u32(0) + _u32(len(definitions))
    for ident, name, layers in definitions:
        out += _u32(ident) + name.encode("utf-16-le") + b"\0\0" + _def_arrays(layers)
    clusters = _clusters()
    out += bytes([2]) + _u32(len(clusters)) + clusters
    out += bytes([3]) + _u32(0) + _u32(len(zones))
    for ident, seed, code, vertices in zones:
        out += _u32(ident) + bytes([seed]) + struct.pack("<H", code) + _u32(len(vertices)) + _vertices(vertices)
    return out + bytes([255]) + _u32(0)


def _sub(tag, payload):
    return bytes([tag]) + _u32(len(payload)) + payload


def masks(zones=ZONES, map_rect=MAP_RECT):
    """[(rect, offset)] per zone and the mask bytes of all zones."""
    store, placed = b"", []
    for _, _, _, vertices in zones:
        rect, data = ZonePolygon(vertices).mask(map_rect)
        placed.append((rect, len(store)))
        store += data
    return placed, store


def bloated(definitions=DEFINITIONS, zones=ZONES, map_rect=MAP_RECT):
    out = _u32(SIGNATURE) + _u32(VERSION)
    defs = _u32(len(definitions)) + b"".join(_u32(i) + _def_arrays(l) for i, _, l in definitions)
    out += _sub(1, defs) + _sub(2, _clusters())
    placed, store = masks(zones, map_rect)
    records = _u32(len(zones))
    for (ident, seed, code, vertices), (rect, offset) in zip(zones, placed):
        records += _u32(ident) + bytes([seed]) + struct.pack("<f", water_height(code)) + _u32(len(vertices))
        records += _vertices(clockwise(vertices)) + _u32(offset) + b"".join(_u32(c) for c in rect)
    return out + _sub(3, records) + _sub(4, store) + _sub(255, b"")


def main(argv):
    """zonesworld.py OUT_STRIPPED OUT_BLOATED OUT_NAMES: the world's Zones
    chunk in both stages and its names (UTF-16, each zero-terminated, one
    more zero at the end)."""
    with open(argv[1], "wb") as f:
        f.write(stripped())
    with open(argv[2], "wb") as f:
        f.write(bloated())
    with open(argv[3], "wb") as f:
        f.write(b"".join(n.encode("utf-16-le") + b"\0\0" for n in NAMES) + b"\0\0")
    return 0


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv))
