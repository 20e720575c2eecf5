"""Terrain chunks of map files (chunk type 2), written from the chunk's
description apart from the client's readers: the Stripped stage with its
packed header, heights coded per 4 x 4 block as two-level Haar coefficients
(the first at a fixed width, the rest with a canonical Huffman code per
chunk), packed tile tables and run-coded shadow images; and the Bloated
stage with plain f32 heights, the tables unpacked and the sample intensity
computed.

Samples lie 96 units apart; chunks are 32 x 32 samples. "Chunk order" is
the chunks row by row, and inside each its 32 rows of 32 samples. Plain
Python (grids are lists of rows), so the world builds with any python3."""

import heapq
import math
import struct

MAGIC = 0x87821134
VERSION = 17
CHUNK = 32
SHADOW_SIDE = 272
SHADOW_PITCH = 34
ALPHABET = 1024
MAX_CODE_LENGTH = 18
ESCAPE = 1023


class BitWriter:
    """Most significant bit first; byte k holds stream bits 8k to 8k + 7."""

    def __init__(self):
        self.bits = []

    def write(self, count, value):
        assert 0 <= value < (1 << count), (count, value)
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def data(self):
        self.align()
        out = bytearray(len(self.bits) // 8)
        for i, bit in enumerate(self.bits):
            if bit:
                out[i >> 3] |= 0x80 >> (i & 7)
        return bytes(out)


# ---------------------------------------------------------------------------
# Canonical Huffman codes


def code_lengths(freqs, limit=MAX_CODE_LENGTH):
    """Huffman code lengths of the symbols with a non-zero count, at most
    `limit` long (counts are flattened until the code fits)."""
    while True:
        lengths = _huffman_lengths(freqs)
        if max(lengths.values()) <= limit:
            return lengths
        freqs = {s: f // 2 + 1 for s, f in freqs.items() if f}


def _huffman_lengths(freqs):
    symbols = [s for s, f in freqs.items() if f]
    if len(symbols) == 1:
        return {symbols[0]: 1}
    heap = [(f, i, [s]) for i, (s, f) in enumerate(sorted(freqs.items())) if f]
    heapq.heapify(heap)
    depth = {s: 0 for s in symbols}
    order = len(heap)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, order, a + b))
        order += 1
    return depth


def canonical_codes(lengths):
    """Codes from lengths: shorter lengths first, within a length by symbol;
    the code counts up and doubles at each new length. Answers the codes and
    the symbols in canonical order."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    codes = {}
    code = 0
    length = 1
    for s in order:
        while length < lengths[s]:
            code <<= 1
            length += 1
        codes[s] = (code, length)
        code += 1
    return codes, order


def write_description(bw, lengths, max_length=MAX_CODE_LENGTH, alphabet=ALPHABET):
    """Count width - 1 in 8 bits, the counts of lengths 1 to max_length, then
    the symbols in canonical order."""
    counts = [0] * (max_length + 1)
    for length in lengths.values():
        counts[length] += 1
    width = max(1, max(counts).bit_length())
    bw.write(8, width - 1)
    for length in range(1, max_length + 1):
        bw.write(width, counts[length])
    _, order = canonical_codes(lengths)
    symbol_bits = (alphabet - 1).bit_length()
    for s in order:
        bw.write(symbol_bits, s)


# ---------------------------------------------------------------------------
# Heights


def haar_forward_1d(x0, x1, x2, x3):
    """Average, difference between the halves, differences inside each."""
    return ((x0 + x1 + x2 + x3) / 4.0, ((x2 + x3) - (x0 + x1)) / 4.0, (x1 - x0) / 2.0, (x3 - x2) / 2.0)


def haar_inverse_1d(a, b, c, d):
    return (a - b - c, a - b + c, a + b - d, a + b + d)


def block_coefficients(block):
    """Integer coefficients K[4v + h] of a 4 x 4 block of heights (rows of
    4): each row forward, then each column, rounded."""
    rows = [haar_forward_1d(*[float(v) for v in block[m]]) for m in range(4)]
    k = [0] * 16
    for h in range(4):
        col = haar_forward_1d(rows[0][h], rows[1][h], rows[2][h], rows[3][h])
        for v in range(4):
            k[4 * v + h] = int(math.floor(col[v] + 0.5))
    return k


def block_heights(k):
    """The heights the coefficients stand for (integer steps, as a decoder
    does them)."""
    t = [0] * 16
    for h in range(4):
        col = haar_inverse_1d(k[h], k[4 + h], k[8 + h], k[12 + h])
        for v in range(4):
            t[4 * v + h] = col[v]
    return [list(haar_inverse_1d(*t[4 * m:4 * m + 4])) for m in range(4)]


def chunk_blocks(heights):
    """The 64 blocks of a 32 x 32 chunk (rows of 32), block rows first."""
    return [[[int(heights[4 * br + m][4 * bc + c]) for c in range(4)] for m in range(4)]
            for br in range(8) for bc in range(8)]


def encode_chunk_coefficients(bw, blocks_k):
    """One chunk's stream from its 64 coefficient blocks."""
    dc = [k[0] for k in blocks_k]
    dc_base = min(dc)
    dc_width = max(1, (max(dc) - dc_base).bit_length())
    assert -32768 <= dc_base < 32768 and dc_width <= 16
    symbols = []
    escaped = []
    for k in blocks_k:
        for value in k[1:]:
            if -512 <= value <= 510:
                symbols.append(value + 512)
            else:
                symbols.append(ESCAPE)
                escaped.append(value)
    esc_base = min(escaped) if escaped else 0
    esc_width = max(1, (max(escaped) - esc_base).bit_length()) if escaped else 1
    assert -32768 <= esc_base < 32768 and esc_width <= 16
    bw.write(16, dc_base & 0xFFFF)
    bw.write(4, dc_width - 1)
    bw.write(16, esc_base & 0xFFFF)
    bw.write(4, esc_width - 1)
    bw.align()
    freqs = {}
    for s in symbols:
        freqs[s] = freqs.get(s, 0) + 1
    lengths = code_lengths(freqs)
    write_description(bw, lengths)
    codes, _ = canonical_codes(lengths)
    at = 0
    for k in blocks_k:
        bw.write(dc_width, k[0] - dc_base)
        for value in k[1:]:
            s = symbols[at]
            at += 1
            code, length = codes[s]
            bw.write(length, code)
            if s == ESCAPE:
                bw.write(esc_width, value - esc_base)
    bw.align()


def encode_heights(chunks):
    """The coded heights of every chunk (a list of 32 x 32 integer arrays in
    chunk order). Answers the bytes, and the heights they decode to (the
    coding rounds each coefficient) in the same shape."""
    bw = BitWriter()
    decoded = []
    for heights in chunks:
        blocks_k = [block_coefficients(b) for b in chunk_blocks(heights)]
        encode_chunk_coefficients(bw, blocks_k)
        out = [[0] * CHUNK for _ in range(CHUNK)]
        for index, k in enumerate(blocks_k):
            br, bc = divmod(index, 8)
            for m, row in enumerate(block_heights(k)):
                out[4 * br + m][4 * bc:4 * bc + 4] = row
        decoded.append(out)
    return bw.data(), decoded


def encode_coefficient_chunks(chunks_k):
    """The coded stream of chunks given directly as 64 coefficient blocks."""
    bw = BitWriter()
    for blocks_k in chunks_k:
        encode_chunk_coefficients(bw, blocks_k)
    return bw.data()


# ---------------------------------------------------------------------------
# Shadows


def shadow_encode(image):
    """Run bytes of a boolean image (rows of bits): per row alternating runs
    of 0 and 1 starting with 0; 255 is 254 bits without a flip."""
    out = bytearray()
    for row in image:
        runs = []
        value = False
        count = 0
        for bit in row:
            if bool(bit) != value:
                runs.append(count)
                value = not value
                count = 0
            count += 1
        runs.append(count)
        for index, run in enumerate(runs):
            if run == 0:
                assert index == 0
                out.append(0)
                continue
            while run > 254:
                out.append(255)
                run -= 254
            out.append(run)
    return bytes(out)


def shadow_entries(images, cells):
    """The shadow data of every chunk: {u32 code length, code, 128 bytes of
    full-shadow cell bits}."""
    out = bytearray()
    for image, cell_bits in zip(images, cells):
        code = shadow_encode(image)
        out += struct.pack("<I", len(code)) + code + bytes(cell_bits)
    return bytes(out)


# ---------------------------------------------------------------------------
# Packed tables


def packed_list(values):
    """8 bits n; when n > 0, 3 bits width and n values of that width."""
    bw = BitWriter()
    bw.write(8, len(values))
    if values:
        width = max(1, max(values).bit_length())
        assert width < 8
        bw.write(3, width)
        for v in values:
            bw.write(width, v)
    return bw.data()


# ---------------------------------------------------------------------------
# Intensity, as single-precision arithmetic in the order a conversion does
# it (the square root of the normal's length from the runtime's table). Each
# operation is done in double and rounded to single, which gives the single
# precision result.


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def _f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def _table_bits(value):
    return (_f32_bits(value) - 0x3F000000) & 0xFFFFFFFF


def _root_argument(j):
    return (1.0 + (j + 1) / 128.0) / 2.0 if j < 128 else 1.0 + (j - 127) / 128.0


RSQRT_TABLE = [_table_bits(1.0 / math.sqrt(_root_argument(j))) for j in range(256)]


def fast_rsqrt(x):
    """The runtime's table-driven reciprocal square root."""
    u = _f32_bits(x)
    bits = (RSQRT_TABLE[(u >> 16) & 0xFF] - ((u >> 24) << 23) + 0x5E800000) & 0xFFFFFFFF
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def _libm():
    import ctypes
    import ctypes.util
    try:
        lib = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
        for name in ("cosf", "sinf"):
            getattr(lib, name).restype = ctypes.c_float
            getattr(lib, name).argtypes = [ctypes.c_float]
        return lib
    except (OSError, AttributeError):
        return None


_LIBM = _libm()


def light_direction(elevation):
    """(cos e, sin e) in single precision, as the C library's cosf and sinf
    give them (the conversion computes the light with those)."""
    e = f32(elevation)
    if _LIBM is not None:
        return f32(_LIBM.cosf(e)), f32(_LIBM.sinf(e))
    return f32(math.cos(e)), f32(math.sin(e))


def _face(q, r, s):
    a = [f32(s[i] - r[i]) for i in range(3)]
    b = [f32(q[i] - r[i]) for i in range(3)]
    n = [f32(f32(a[1] * b[2]) - f32(a[2] * b[1])), f32(f32(a[2] * b[0]) - f32(a[0] * b[2])),
         f32(f32(a[0] * b[1]) - f32(a[1] * b[0]))]
    total = f32(f32(f32(n[0] * n[0]) + f32(n[1] * n[1])) + f32(n[2] * n[2]))
    if total == 0:
        return n
    length = f32(math.sqrt(total))
    return [f32(v / length) for v in n]


def sample_intensity(up, left, centre, right, down, light):
    """The intensity byte of one sample from its height and its four
    neighbours'."""
    d = 96.0
    pu, pl, pc, pr, pd = (0.0, -d, up), (-d, 0.0, left), (0.0, 0.0, centre), (d, 0.0, right), (0.0, d, down)
    faces = [_face(pu, pc, pl), _face(pu, pr, pc), _face(pl, pc, pd), _face(pc, pr, pd)]
    n = [f32(f32(f32(faces[0][i] + faces[1][i]) + faces[2][i]) + faces[3][i]) for i in range(3)]
    scale = fast_rsqrt(f32(f32(f32(n[0] * n[0]) + f32(n[1] * n[1])) + f32(n[2] * n[2])))
    lx, lz = light
    dot = f32(f32(f32(n[0] * lx) + f32(n[2] * lz)) * scale)
    dot = min(max(dot, 0.0), 1.0)
    e = f32(1.0 - dot)
    e4 = f32(f32(f32(e * e) * e) * e)
    value = f32(255.0 * f32(1.0 - e4))
    return int(round(value))  # ties to even, as the runtime rounds


def intensity(heights, elevation):
    """Intensity bytes (rows) of rows of float32 heights; a neighbour beyond
    the grid takes the centre's height."""
    h = [[f32(float(v)) for v in row] for row in heights]
    rows, cols = len(h), len(h[0])
    light = light_direction(elevation)
    out = []
    for y in range(rows):
        line = []
        for x in range(cols):
            c = h[y][x]
            line.append(sample_intensity(h[y - 1][x] if y > 0 else c, h[y][x - 1] if x > 0 else c, c,
                                         h[y][x + 1] if x + 1 < cols else c, h[y + 1][x] if y + 1 < rows else c,
                                         light))
        out.append(line)
    return out


# ---------------------------------------------------------------------------
# The chunk


def to_chunk_order(grid):
    """Rows of samples -> a list of chunks (each 32 rows of 32) in chunk order."""
    rows, cols = len(grid), len(grid[0])
    return [[list(grid[cy * CHUNK + r][cx * CHUNK:(cx + 1) * CHUNK]) for r in range(CHUNK)]
            for cy in range(rows // CHUNK) for cx in range(cols // CHUNK)]


def from_chunk_order(chunks, dims):
    w, h = dims
    out = [[0] * w for _ in range(h)]
    per_row = w // CHUNK
    for index, c in enumerate(chunks):
        cy, cx = divmod(index, per_row)
        for r in range(CHUNK):
            out[cy * CHUNK + r][cx * CHUNK:(cx + 1) * CHUNK] = c[r]
    return out


def _chunk_bytes(grid, fmt):
    return b"".join(struct.pack("<%d%s" % (CHUNK, fmt), *row) for chunk in to_chunk_order(grid) for row in chunk)


class Terrain:
    """A terrain as the writer describes it: integer heights (rows of
    samples, z down), tile ids, the two tile tables, the two-bit map,
    per-chunk shadow images (272 rows of 272 booleans) and cell bits, and
    the header codes."""

    def __init__(self, heights, tile_ids, tile_types, surface_classes, two_bit=None, shadows=None,
                 shadow_cells=None, radius=3, elevation_code=96, colour=0x7BEF, ambient_code=64,
                 diffuse_code=160, shiny=None):
        self.heights = [[int(v) for v in row] for row in heights]
        rows, cols = len(self.heights), len(self.heights[0])
        assert rows % CHUNK == 0 and cols % CHUNK == 0
        self.dims = (cols, rows)
        self.tile_ids = [[int(v) for v in row] for row in tile_ids]
        self.tile_types = list(tile_types)
        self.surface_classes = list(surface_classes)
        chunks = (cols // CHUNK) * (rows // CHUNK)
        self.two_bit = two_bit if two_bit is not None else bytes(rows * cols // 4)
        blank = [[False] * SHADOW_SIDE for _ in range(SHADOW_SIDE)]
        self.shadows = shadows if shadows is not None else [blank] * chunks
        self.shadow_cells = shadow_cells if shadow_cells is not None else [bytes(128)] * chunks
        self.radius = radius
        self.elevation_code = elevation_code
        self.colour = colour
        self.ambient_code = ambient_code
        self.diffuse_code = diffuse_code
        self.shiny = shiny
        self.coded_heights, decoded = encode_heights(to_chunk_order(self.heights))
        # What the coded heights stand for, and so what the Bloated stage holds.
        self.decoded = from_chunk_order(decoded, self.dims)

    def packed_header(self):
        w, h = self.dims
        word = self.radius | (0b10 << 6) | (96 << 8) | ((h // CHUNK - 1) << 16) | ((w // CHUNK - 1) << 24)
        return struct.pack("<IBHBB", word, self.elevation_code, self.colour, self.ambient_code, self.diffuse_code)

    def elevation(self):
        return f32(self.elevation_code * 282.74334716796875 / 45720.0)

    def bloated_header(self):
        w, h = self.dims
        return struct.pack("<IIffHff", w, h, self.radius * 3072.0, self.elevation(), self.colour,
                           f32(self.ambient_code * 2.0 / 255.0), f32(self.diffuse_code * 2.0 / 255.0))

    def stripped(self):
        def rec(tag, payload):
            return struct.pack("<B", tag) + payload
        out = struct.pack("<II", MAGIC, VERSION)
        out += rec(0, self.packed_header())
        out += rec(1, self.coded_heights)
        out += rec(2, _chunk_bytes(self.tile_ids, "B"))
        out += rec(4, packed_list(self.tile_types))
        out += rec(5, packed_list(self.surface_classes))
        out += rec(3, self.two_bit)
        out += rec(7, shadow_entries(self.shadows, self.shadow_cells))
        if self.shiny is not None:
            out += rec(3, self.shiny)
        return out + rec(255, b"")

    def bloated(self):
        def rec(tag, payload):
            return struct.pack("<BI", tag, len(payload)) + payload
        heights = [[float(v) for v in row] for row in self.decoded]
        out = struct.pack("<II", MAGIC, VERSION)
        out += rec(0, self.bloated_header())
        out += rec(1, _chunk_bytes(heights, "f"))
        out += rec(2, _chunk_bytes(self.tile_ids, "B"))
        out += rec(4, bytes([len(self.tile_types)] + self.tile_types))
        out += rec(5, bytes([len(self.surface_classes)] + self.surface_classes))
        out += rec(3, self.two_bit)
        out += rec(9, _chunk_bytes(intensity(heights, self.elevation()), "B"))
        out += rec(7, shadow_entries(self.shadows, self.shadow_cells))
        if self.shiny is not None:
            out += rec(3, self.shiny)
        return out + rec(255, b"")


# ---------------------------------------------------------------------------
# The world map's terrain: 2 x 2 chunks (64 x 64 samples) over the map's
# 6144 units: two hills, a hollow holding the pond, a cliff along a column
# of the first chunk row, its shadow on the chunk east of it, three tile ids.


# A hollow north of the start that the water fills: the pond the game view's
# camera looks at (POND, in samples; shoresound.py puts its shore there). It
# is narrow, so the trees and the landmark stand clear of it, with grass on
# its near side.
POND = (9.5, 9.0)


def pond_hollow(x, y):
    return 240.0 * math.exp(-((x - POND[0]) ** 2 + (y - POND[1]) ** 2) / 3.0)


def world_terrain():
    size = 64
    heights = []
    tiles = []
    for y in range(size):
        hrow, trow = [], []
        for x in range(size):
            hill = -180.0 * math.exp(-((x - 18) ** 2 + (y - 20) ** 2) / 120.0) \
                - 120.0 * math.exp(-((x - 44) ** 2 + (y - 46) ** 2) / 200.0)
            ripple = 12.0 * math.sin(x / 5.0) * math.cos(y / 7.0)
            cliff = -260.0 if x >= 40 and y < 24 else 0.0
            h = int(round(hill + ripple + cliff + pond_hollow(x, y)))
            hrow.append(h)
            trow.append(2 if 38 <= x <= 41 and y < 24 else (1 if h < -90 else 0))
        heights.append(hrow)
        tiles.append(trow)
    shadows = []
    cells = []
    for cy in range(2):
        for cx in range(2):
            image = [[False] * SHADOW_SIDE for _ in range(SHADOW_SIDE)]
            cell_bits = bytearray(128)
            if cy == 0 and cx == 1:
                # The cliff's shadow falls on the chunk's first columns.
                for r in range(8, 8 + 8 * 24):
                    for c in range(8, 8 + 8 * 6):
                        image[r][c] = True
                for row in range(24):
                    for col in range(6):
                        cell_bits[row * 4 + col // 8] |= 0x80 >> (col % 8)
            shadows.append(image)
            cells.append(bytes(cell_bits))
    # The low ground between the hills shines: below height 4 (z above -4),
    # the ripples' hollows, fading out over 3.8 to 4.2; bump map repeats
    # every 512 units.
    shiny = struct.pack("<B4f", 0, 1.0, 4.0, 512.0, 0.5)
    return Terrain(heights, tiles, tile_types=[0, 1, 2], surface_classes=[4, 12, 24], shadows=shadows,
                   shadow_cells=cells, shiny=shiny)


def main(argv):
    """terrainwriter.py OUT_STRIPPED OUT_BLOATED [OUT_HEIGHTS]: the world
    map's terrain chunk in both stages (and its heights, f32 rows)."""
    terrain = world_terrain()
    with open(argv[1], "wb") as f:
        f.write(terrain.stripped())
    with open(argv[2], "wb") as f:
        f.write(terrain.bloated())
    if len(argv) > 3:
        with open(argv[3], "wb") as f:
            f.write(b"".join(struct.pack("<%df" % len(row), *row) for row in terrain.decoded))
    return 0


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv))
