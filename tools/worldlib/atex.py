#!/usr/bin/env python3
"""ATEX and ATTX texture files, written and read in the world's own way.

A file is a 12-byte header (tag, format code, width, height as u16) and one
record per level: u32 size of the record, u32 pass bits, then a bit stream of
the passes and the block parts no pass coded. Inside a level, runs of blocks
that are fully transparent, of one alpha or of one colour are coded by the
passes; the rest is stored raw, first parts, then end-point words, then index
words.

Levels are given as bytes objects of 4 x 4 blocks in row order; formats by
the client's numbers: 15 DXT1, 16 DXT2, 17 DXT3, 18 DXT4, 19 DXT5, 20 DXTA,
21 DXTL, 22 DXTN.

Usage (for the client's tests):
  atex.py encode IN OUT   IN: u32 format, width, height, level count, tag,
                          then the levels' blocks; OUT: the file
  atex.py decode IN OUT   IN: a file; OUT: u32 format, width, height, level
                          count, then the levels' blocks
"""

import struct
import sys

TAG_ATEX = 0x58455441
TAG_ATTX = 0x58545441

DXT1, DXT2, DXT3, DXT4, DXT5, DXTA, DXTL, DXTN = range(15, 23)
CODES = {f: struct.unpack("<I", b"DXT" + c)[0] for f, c in zip(range(15, 23), [b"1", b"2", b"3", b"4", b"5",
                                                                              b"A", b"L", b"N"])}
FORMATS = {v: k for k, v in CODES.items()}

TRANSPARENT, ALPHA4, ALPHA8, SOLID, TERRAIN = 0x01, 0x02, 0x04, 0x08, 0x10
FIRST, COLOUR = 0, 1
MAX_RUN = 18
BORDERS = 0xC0000003

# (bit, part it codes, side bits, kinds coded with two bits)
PASSES = [(TRANSPARENT, COLOUR, 0, False), (ALPHA4, FIRST, 4, True), (ALPHA8, FIRST, 8, True),
          (SOLID, COLOUR, 24, False)]


def block_bytes(fmt):
    return 8 if fmt in (DXT1, DXTA) else 16


def has_first(fmt):
    return fmt != DXT1


def has_colour(fmt):
    return fmt != DXTA


def colour_offset(fmt):
    return 0 if fmt == DXT1 else 8


def pass_applies(bit, fmt):
    if bit == TRANSPARENT:
        return fmt == DXT1
    if bit == ALPHA4:
        return fmt in (DXT2, DXT3)
    if bit == ALPHA8:
        return fmt in (DXT4, DXT5, DXTA, DXTL)
    return has_colour(fmt)


def level_dims(width, height, level):
    return max(1, width >> level), max(1, height >> level)


def block_count(width, height, level):
    w, h = level_dims(width, height, level)
    return ((w + 3) // 4) * ((h + 3) // 4)


def full_chain(width, height):
    levels = 1
    while width > 1 or height > 1:
        width, height = max(1, width >> 1), max(1, height >> 1)
        levels += 1
    return levels


def is_terrain(fmt, dims):
    return fmt in (DXT2, DXT3) and dims == (256, 256)


def is_border(i):
    x, y = i % 64, i // 64
    return bool((BORDERS >> (x % 32)) & 1 or (BORDERS >> (y % 32)) & 1)


# ---------------------------------------------------------------- colours

def widen5(q):
    return (q << 3) | (q >> 2)


def widen6(q):
    return (q << 2) | (q >> 4)


def expand565(c):
    return widen5((c >> 11) & 31), widen6((c >> 5) & 63), widen5(c & 31)


def solid_colour(colour, three):
    """The colour part whose sixteen texels all take one index and show the
    colour (0xRRGGBB) as nearly as the two ends allow: (end-point word,
    index word)."""
    channels = [(colour & 255, 5), ((colour >> 8) & 255, 6), ((colour >> 16) & 255, 5)]  # blue, green, red
    firsts, seconds, total, differing = [], [], 0, 0
    for v, bits in channels:
        if bits == 5:
            q, widen = (v - (v >> 5)) >> 3, widen5
        else:
            q, widen = (v - (v >> 6)) >> 2, widen6
        lo = widen(q)
        hi = widen(q + 1)
        f = 12 * (v - lo) // (hi - lo)
        if f < 2:
            pair = (q, q)
        elif f < 6:
            pair = (q, q + 1)
        elif f < 10:
            pair = (q + 1, q)
        else:
            pair = (q + 1, q + 1)
        firsts.append(pair[0])
        seconds.append(pair[1])
        if pair[0] != pair[1]:
            differing += 1
            total += f if pair[0] == q else 12 - f
    a = firsts[0] | (firsts[1] << 5) | (firsts[2] << 11)
    b = seconds[0] | (seconds[1] << 5) | (seconds[2] << 11)
    s = (total + differing // 2) // differing if differing else 0
    three_used = three and (s in (5, 6) or differing == 0)
    if differing == 0 and not three_used:
        if b != 0xFFFF:
            b, s = b + 1, 0
        else:
            a, s = a - 1, 12
    if (three_used and a > b) or (not three_used and a < b):
        a, b, s = b, a, 12 - s
    if three_used:
        index = 2
    elif s < 2:
        index = 0
    elif s < 6:
        index = 2
    elif s < 10:
        index = 3
    else:
        index = 1
    return a | (b << 16), index * 0x55555555


def shown_colour(endpoints, indices):
    """0xAARRGGBB of texel (0, 0) of a colour part."""
    c0, c1 = endpoints & 0xFFFF, endpoints >> 16
    e0, e1 = expand565(c0), expand565(c1)
    index = indices & 3
    alpha = 255
    if index == 0:
        rgb = e0
    elif index == 1:
        rgb = e1
    elif c0 > c1:
        rgb = [((2 * p + q + 1) // 3) if index == 2 else ((p + 2 * q + 1) // 3) for p, q in zip(e0, e1)]
    else:
        rgb = [(p + q + 1) // 2 for p, q in zip(e0, e1)]
        alpha = 255 if index == 2 else 0
    return (alpha << 24) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]


UNIFORM8 = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D, 0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF}


def alpha8_uniform(w0, w1):
    return w1 in UNIFORM8 and (w0 >> 16) == ((w1 >> 8) & 0xFFFF)


def alpha8_value(w0):
    k, a0, a1 = (w0 >> 16) & 7, w0 & 255, (w0 >> 8) & 255
    if k == 0:
        return a0
    if k == 1:
        return a1
    if a0 > a1:
        return ((8 - k) * a0 + (k - 1) * a1 + 3) // 7
    if k == 6:
        return 0
    if k == 7:
        return 255
    return ((6 - k) * a0 + (k - 1) * a1 + 2) // 5


def alpha4_uniform(part):
    """The alpha of an explicit part whose sixteen alphas are equal, else None."""
    value = part & 15
    return value if part == value * 0x1111111111111111 else None


# ---------------------------------------------------------------- bits

class BitWriter:
    def __init__(self):
        self.words = []
        self.word = 0
        self.used = 0

    def put(self, value, bits):
        for shift in range(bits - 1, -1, -1):
            self.word = (self.word << 1) | ((value >> shift) & 1)
            self.used += 1
            if self.used == 32:
                self.words.append(self.word)
                self.word, self.used = 0, 0

    def run(self, length):
        if length == 1:
            self.put(1, 1)
        elif length == MAX_RUN:
            self.put(1, 2)
        else:
            self.put(17 - length, 6)

    def flush(self):
        if self.used:
            self.words.append(self.word << (32 - self.used))
            self.word, self.used = 0, 0
        return struct.pack("<%dI" % len(self.words), *self.words)


class BitReader:
    def __init__(self, payload):
        count = len(payload) // 4
        self.words = struct.unpack_from("<%dI" % count, payload)
        self.taken = 0

    def get(self, bits):
        value = 0
        for _ in range(bits):
            word = self.taken // 32
            bit = (self.words[word] >> (31 - self.taken % 32)) & 1 if word < len(self.words) else 0
            value = (value << 1) | bit
            self.taken += 1
        return value

    def run(self):
        if self.get(1):
            return 1
        if self.get(1):
            return MAX_RUN
        return 17 - self.get(4)

    def words_used(self):
        return (self.taken + 31) // 32


def run_bits(length):
    return 1 if length == 1 else 2 if length == MAX_RUN else 6


def kind_bits(kind, three):
    return 2 if three and kind else 1


# ---------------------------------------------------------------- writing

class Level:
    """A level's blocks as words: first parts (two words) and colour parts."""

    def __init__(self, fmt, data):
        size = block_bytes(fmt)
        self.fmt = fmt
        self.count = len(data) // size
        self.first = []
        self.colour = []
        for i in range(self.count):
            block = data[i * size:(i + 1) * size]
            self.first.append(struct.unpack_from("<II", block, 0) if has_first(fmt) else None)
            self.colour.append(struct.unpack_from("<II", block, colour_offset(fmt)) if has_colour(fmt) else None)


def classify(bit, level, marks, part):
    """The pass's side value and each considered block's kind (None for the
    blocks it passes by)."""
    side = 0
    if bit in (ALPHA4, ALPHA8):
        counts, best = {}, 0
        for i in range(level.count):
            if marks[part][i]:
                continue
            w0, w1 = level.first[i]
            if bit == ALPHA4:
                value = alpha4_uniform(w0 | (w1 << 32))
            else:
                value = alpha8_value(w0) if alpha8_uniform(w0, w1) else None
            if value:
                counts[value] = counts.get(value, 0) + 1
                if counts[value] > best:
                    best, side = counts[value], value
    elif bit == SOLID:
        colours = sorted(shown_colour(*level.colour[i]) for i in range(level.count)
                         if not marks[part][i] and level.colour[i][1] in (0, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF)
                         and shown_colour(*level.colour[i]) >> 24)
        longest = 0
        i = 0
        while i < len(colours):
            j = i
            while j < len(colours) and colours[j] == colours[i]:
                j += 1
            if j - i > longest:
                longest, side = j - i, colours[i]
            i = j
    kinds = []
    for i in range(level.count):
        if marks[part][i]:
            kinds.append(None)
            continue
        kind = 0
        if bit == TRANSPARENT:
            ends, index = level.colour[i]
            kind = int(index == 0xFFFFFFFF and (ends & 0xFFFF) <= (ends >> 16))
        elif bit in (ALPHA4, ALPHA8):
            w0, w1 = level.first[i]
            if bit == ALPHA4:
                value = alpha4_uniform(w0 | (w1 << 32))
            else:
                value = alpha8_value(w0) if alpha8_uniform(w0, w1) else None
            if value is not None:
                kind = 1 if value == 0 else 2 if value == side else 0
        else:
            ends, index = level.colour[i]
            kind = int(index in (0, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF) and shown_colour(ends, index) == side)
        kinds.append(kind)
    return side, kinds


def runs(kinds):
    out = []
    for kind in kinds:
        if kind is None:
            continue
        if out and out[-1][0] == kind and out[-1][1] < MAX_RUN:
            out[-1][1] += 1
        else:
            out.append([kind, 1])
    return out


def settle(colour, fmt):
    """A colour (0xRRGGBB) whose single-colour part shows that very colour."""
    colour &= 0xFFFFFF
    settled = colour
    for _ in range(8):
        settled = colour
        shown = shown_colour(*solid_colour(colour, fmt == DXT1)) & 0xFFFFFF
        if shown == colour:
            break
        colour = shown
    return settled


def encode_level(fmt, data, dims, terrain):
    level = Level(fmt, data)
    marks = [[False] * level.count, [False] * level.count]
    flags = 0
    if terrain:
        flags |= TERRAIN
        for i in range(level.count):
            if is_border(i):
                marks[FIRST][i] = marks[COLOUR][i] = True
    writer = BitWriter()
    for bit, part, side_bits, three in PASSES:
        if not pass_applies(bit, fmt):
            continue
        side, kinds = classify(bit, level, marks, part)
        pieces = runs(kinds)
        cost = side_bits + sum(run_bits(n) + kind_bits(k, three) for k, n in pieces)
        saving = 64 * sum(1 for k in kinds if k)
        if cost >= saving:
            continue
        flags |= bit
        if bit == SOLID:
            side = settle(side, fmt)
        writer.put(side, side_bits)
        for kind, length in pieces:
            writer.run(length)
            writer.put((1 + kind) if three and kind else kind, kind_bits(kind, three))
        for i, kind in enumerate(kinds):
            if kind:
                marks[part][i] = True
                if bit == TRANSPARENT:
                    marks[FIRST][i] = True
    payload = bytearray(writer.flush())
    if has_first(fmt):
        for i in range(level.count):
            if not marks[FIRST][i]:
                payload += struct.pack("<II", *level.first[i])
    if has_colour(fmt):
        for w in range(2):
            for i in range(level.count):
                if not marks[COLOUR][i]:
                    payload += struct.pack("<I", level.colour[i][w])
    return struct.pack("<II", 8 + len(payload), flags) + bytes(payload)


def encode(fmt, width, height, levels, tag=TAG_ATEX):
    """The file of the levels (each a bytes object of its blocks)."""
    if fmt not in CODES or width >= 65536 or height >= 65536 or not levels:
        raise ValueError("not an ATEX texture")
    out = bytearray(struct.pack("<IIHH", tag, CODES[fmt], width, height))
    for index, data in enumerate(levels):
        if len(data) != block_count(width, height, index) * block_bytes(fmt):
            raise ValueError("level %d holds %d bytes" % (index, len(data)))
        dims = level_dims(width, height, index)
        out += encode_level(fmt, data, dims, tag == TAG_ATTX and index == 0 and is_terrain(fmt, dims))
    return bytes(out)


# ---------------------------------------------------------------- reading

def mirror(block, left_right, top_bottom):
    rows = list(struct.unpack_from("<4H", block, 0))
    index = list(block[12:16])
    if left_right:
        rows = [sum(((r >> (4 * t)) & 15) << (4 * (3 - t)) for t in range(4)) for r in rows]
        index = [sum(((b >> (2 * t)) & 3) << (2 * (3 - t)) for t in range(4)) for b in index]
    if top_bottom:
        rows.reverse()
        index.reverse()
    return struct.pack("<4H", *rows) + block[8:12] + bytes(index)


def decode_level(fmt, payload, flags, dims, count):
    size = block_bytes(fmt)
    blocks = [bytearray(size) for _ in range(count)]
    marks = [[False] * count, [False] * count]
    terrain = bool(flags & TERRAIN) and is_terrain(fmt, dims)
    if terrain:
        for i in range(count):
            if is_border(i):
                marks[FIRST][i] = marks[COLOUR][i] = True
    reader = BitReader(payload)
    coff = colour_offset(fmt)
    for bit, part, side_bits, three in PASSES:
        if not (flags & bit) or not pass_applies(bit, fmt):
            continue
        side = reader.get(side_bits)
        if bit == SOLID:
            solid = struct.pack("<II", *solid_colour(side, fmt == DXT1))
        i = 0
        while True:
            while i < count and marks[part][i]:
                i += 1
            if i >= count:
                break
            length = reader.run()
            kind = reader.get(1)
            if three and kind:
                kind = 1 + reader.get(1)
            done = 0
            while done < length and i < count:
                if marks[part][i]:
                    i += 1
                    continue
                if kind:
                    if bit == TRANSPARENT:
                        blocks[i][0:8] = struct.pack("<II", 0xFFFFFFFE, 0xFFFFFFFF)
                        marks[FIRST][i] = True
                    elif bit == ALPHA4:
                        blocks[i][0:8] = bytes([side * 0x11 if kind == 2 else 0] * 8)
                    elif bit == ALPHA8:
                        blocks[i][0:8] = bytes([side, side, 0, 0, 0, 0, 0, 0]) if kind == 2 else bytes(8)
                    else:
                        blocks[i][coff:coff + 8] = solid
                    marks[part][i] = True
                done += 1
                i += 1
    words = len(payload) // 4
    at = reader.words_used() if flags else 0

    def word():
        nonlocal at
        value = struct.unpack_from("<I", payload, 4 * at)[0] if at < words else 0
        at += 1
        return value

    if has_first(fmt):
        for i in range(count):
            if not marks[FIRST][i]:
                blocks[i][0:8] = struct.pack("<II", word(), word())
    if has_colour(fmt):
        for w in range(2):
            for i in range(count):
                if not marks[COLOUR][i]:
                    blocks[i][coff + 4 * w:coff + 4 * w + 4] = struct.pack("<I", word())
    if terrain:
        for i in range(count):
            x, y = i % 64, i // 64
            bx, by = (BORDERS >> (x % 32)) & 1, (BORDERS >> (y % 32)) & 1
            if bx or by:
                source = bytes(blocks[(y ^ 3 if by else y) * 64 + (x ^ 3 if bx else x)])
                blocks[i][:] = mirror(source, bx, by)
    return b"".join(bytes(b) for b in blocks)


def decode(data):
    """(format, width, height, levels, tag) of a file; ValueError for data
    that is not one."""
    if len(data) < 20:
        raise ValueError("too short")
    tag, code, width, height = struct.unpack_from("<IIHH", data, 0)
    if tag not in (TAG_ATEX, TAG_ATTX) or code not in FORMATS or not width or not height:
        raise ValueError("not an ATEX file")
    fmt = FORMATS[code]
    levels, at = [], 12
    while at != len(data) and (width >> len(levels) or height >> len(levels)):
        if at + 8 > len(data):
            raise ValueError("level header cut off")
        size, flags = struct.unpack_from("<II", data, at)
        if size <= 8 or at + size > len(data) or flags >= 32:
            raise ValueError("bad level record")
        index = len(levels)
        levels.append(decode_level(fmt, data[at + 8:at + size], flags, level_dims(width, height, index),
                                   block_count(width, height, index)))
        at += size
    if not levels:
        raise ValueError("no levels")
    return fmt, width, height, levels, tag


def main(argv):
    if len(argv) != 4 or argv[1] not in ("encode", "decode"):
        raise SystemExit(__doc__)
    with open(argv[2], "rb") as f:
        data = f.read()
    if argv[1] == "encode":
        fmt, width, height, count, tag = struct.unpack_from("<5I", data, 0)
        levels, at = [], 20
        for index in range(count):
            size = block_count(width, height, index) * block_bytes(fmt)
            levels.append(data[at:at + size])
            at += size
        out = encode(fmt, width, height, levels, tag)
    else:
        fmt, width, height, levels, _ = decode(data)
        out = struct.pack("<4I", fmt, width, height, len(levels)) + b"".join(levels)
    with open(argv[3], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv)
