#!/usr/bin/env python3
"""Model of blending one block format over another, written with numpy
apart from the library: source blocks are sorted into clear, opaque and
mixed by their alpha shapes; clear ones leave the destination, opaque ones
are copied where the copy shows the same, mixed ones are decoded and blended
pixel by pixel (then encoded again by the library's encoder in the test).

    imgblockover.py IN OUT

IN: u32 destination format, source format, flags, block count, then the
destination blocks and the source blocks. OUT per block: u32 what happens
(0 nothing, 1 the source block is copied, 2 the source's colour part goes
over the destination's colour part, 3 the source's alpha part over the
destination's alpha part, 4 the 16 pixels are encoded, 5 the 8 bytes given
are the block), 16 u32 "ARGB 8888" pixels, 8 bytes.
"""
import sys

import numpy as np

DXT1, DXT2, DXT3, DXT4, DXT5 = 15, 16, 17, 18, 19
BYTES = {DXT1: 8, DXT2: 16, DXT3: 16, DXT4: 16, DXT5: 16}
BLEND, KEEP_ALPHA, KEEP_RGB = 1, 2, 4
KEEP, COPY_BLOCK, COPY_COLOR, COPY_ALPHA, ENCODE, BYTES_GIVEN = range(6)


def weight(level, value):
    """value x level / 15, rounded so that level and 15 - level add up."""
    level = np.asarray(level, np.int64)
    value = np.asarray(value, np.int64)
    low = np.minimum(level, 15 - level)
    part = (value * low + 8) // 15
    return np.where(level <= 7, part, value - part)


def level(alpha):
    return (np.asarray(alpha, np.int64) * 15 + 128) // 255


def u16(b, at):
    return int(b[at]) | int(b[at + 1]) << 8


def u32(b, at):
    return u16(b, at) | u16(b, at + 2) << 16


def widen565(c):
    r, g, b = c >> 11, (c >> 5) & 63, c & 31
    return np.array([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], np.int64)


def palette(part):
    """Four (r, g, b) rows and whether the part is in four-colour mode."""
    c0, c1 = u16(part, 0), u16(part, 2)
    e0, e1 = widen565(c0), widen565(c1)
    if c0 > c1:
        return np.array([e0, e1, (2 * e0 + e1 + 1) // 3, (e0 + 2 * e1 + 1) // 3]), True
    mid = (e0 + e1 + 1) // 2
    return np.array([e0, e1, mid, mid]), False


def colour_indices(part):
    word = u32(part, 4)
    return np.array([(word >> (2 * i)) & 3 for i in range(16)])


def explicit_alpha(part):
    bits = u32(part, 0) | u32(part, 4) << 32
    return np.array([((bits >> (4 * i)) & 15) * 17 for i in range(16)], np.int64)


def alpha_values(a0, a1):
    if a0 > a1:
        return [a0, a1] + [((7 - i) * a0 + i * a1 + 3) // 7 for i in range(1, 7)]
    return [a0, a1] + [((5 - i) * a0 + i * a1 + 2) // 5 for i in range(1, 5)] + [0, 255]


def alpha_indices(part):
    bits = 0
    for i in range(6):
        bits |= int(part[2 + i]) << (8 * i)
    return [(bits >> (3 * i)) & 7 for i in range(16)]


def interpolated_alpha(part):
    values = alpha_values(int(part[0]), int(part[1]))
    return np.array([values[i] for i in alpha_indices(part)], np.int64)


def decode(fmt, block):
    """(a, r, g, b) arrays of 16 pixels; colour as stored."""
    colour_part = block[8:] if BYTES[fmt] == 16 else block
    pal, four = palette(colour_part)
    idx = colour_indices(colour_part)
    rgb = pal[idx]
    if fmt == DXT1:
        a = np.where((idx == 3) & (not four), 0, 255)
    elif fmt in (DXT2, DXT3):
        a = explicit_alpha(block)
    else:
        a = interpolated_alpha(block)
    return [np.asarray(a, np.int64), rgb[:, 0], rgb[:, 1], rgb[:, 2]]


def unpremultiply(p):
    a = p[0]
    safe = np.maximum(a, 1)
    return [a] + [np.where(a > 0, np.minimum(255, (255 * c + a // 2) // safe), c) for c in p[1:]]


def classify(fmt, block):
    if fmt == DXT1:
        if u16(block, 0) > u16(block, 2):
            return 'opaque'
        return 'clear' if u32(block, 4) == 0xFFFFFFFF else 'mixed'
    if fmt in (DXT2, DXT3):
        bits = u32(block, 0) | u32(block, 4) << 32
        return 'opaque' if bits == (1 << 64) - 1 else 'clear' if bits == 0 else 'mixed'
    a0, a1, idx = int(block[0]), int(block[1]), alpha_indices(block)
    if (a0 == 255 and all(i == 0 for i in idx)) or (a0 <= a1 and all(i == 7 for i in idx)):
        return 'opaque'
    if (a1 == 0 and all(i == 1 for i in idx)) or (a0 == 0 and all(i == 0 for i in idx)):
        return 'clear'
    return 'mixed'


def fits_dxt1(part):
    """The colour part shows no pixel clear when read as "DXT1"."""
    return u16(part, 0) > u16(part, 2) or not (colour_indices(part) == 3).any()


def blend_colour(s, d):
    k = level(s[0])
    return [weight(k, s[i]) + weight(15 - k, d[i]) for i in (1, 2, 3)]


def premul_colour(s, d):
    k = level(s[0])
    return [np.minimum(255, s[i] + weight(15 - k, d[i])) for i in (1, 2, 3)]


def pick(mask, a, b):
    return [np.where(mask, x, y) for x, y in zip(a, b)]


def per_pixel(dest_fmt, src_fmt, flags, s, d):
    premul = src_fmt in (DXT2, DXT4)
    if dest_fmt == DXT1 and src_fmt == DXT1:
        clear = s[0] == 0
        if flags == BLEND:
            return pick(clear, d, s)
        return pick(clear, d, [d[0]] + s[1:])
    if flags == BLEND | KEEP_RGB:
        return [np.maximum(s[0], d[0])] + d[1:]
    colour = premul_colour(s, d) if premul else blend_colour(s, d)
    if dest_fmt == DXT1 and flags == BLEND:
        return [s[0] | d[0]] + colour
    if flags & KEEP_ALPHA:
        return [d[0]] + colour
    return [np.maximum(s[0], d[0])] + colour


def opaque_action(dest_fmt, src_fmt, flags, dest, src):
    if dest_fmt == DXT1 and src_fmt != DXT1:
        # Only where the colour part means the same in "DXT1"; over a
        # destination's own alphas only when it is opaque throughout.
        if not fits_dxt1(src[8:]):
            return None
        if flags & KEEP_ALPHA and not u16(dest, 0) > u16(dest, 2):
            return None
        return COPY_COLOR
    if dest_fmt == DXT1 and flags & KEEP_ALPHA:
        return None
    if flags == BLEND:
        return COPY_BLOCK
    if flags & KEEP_ALPHA:
        return COPY_COLOR
    return COPY_ALPHA


def dxt1_alpha_only(dest, src):
    s0, s1, d0, d1 = u16(src, 0), u16(src, 2), u16(dest, 0), u16(dest, 2)
    sw, dw = u32(src, 4), u32(dest, 4)
    if s0 < s1 and d0 < d1 and sw == 0xFFFFFFFF and dw == 0xFFFFFFFF:
        return KEEP, None
    # Opaque at every pixel over opaque at every pixel: no alpha changes.
    source_clear = (colour_indices(src) == 3) & (s0 <= s1)
    if d0 > d1 and not source_clear.any():
        return KEEP, None
    lo, hi = min(d0, d1), max(d0, d1)
    new = bytes([lo & 255, lo >> 8, hi & 255, hi >> 8, 0, 0, 0, 0])
    before, _ = palette(dest)
    after, _ = palette(new)
    shown = before[colour_indices(dest)]
    # Distance of each pixel's colour to the three opaque entries; the
    # first of equals wins.
    dist = ((shown[:, None, :] - after[None, :3, :]) ** 2).sum(axis=2)
    nearest = dist.argmin(axis=1)
    clear = (colour_indices(src) == 3) & (s0 <= s1)
    idx = np.where(clear, 3, nearest)
    word = sum(int(v) << (2 * i) for i, v in enumerate(idx))
    return BYTES_GIVEN, new[:4] + bytes([(word >> (8 * i)) & 255 for i in range(4)])


def main():
    data = open(sys.argv[1], 'rb').read()
    dest_fmt, src_fmt, flags, count = (int(x) for x in np.frombuffer(data[:16], '<u4'))
    db, sb = BYTES[dest_fmt], BYTES[src_fmt]
    dests = [data[16 + i * db:16 + (i + 1) * db] for i in range(count)]
    base = 16 + count * db
    srcs = [data[base + i * sb:base + (i + 1) * sb] for i in range(count)]
    out = bytearray()
    for dest, src in zip(dests, srcs):
        pixels = np.zeros(16, np.int64)
        given = bytes(8)
        if flags == KEEP_RGB:
            what, block = dxt1_alpha_only(dest, src)
            given = block or given
        else:
            kind = classify(src_fmt, src)
            what = KEEP if kind == 'clear' else None
            if kind == 'opaque':
                what = opaque_action(dest_fmt, src_fmt, flags, dest, src)
            if what is None:
                what = ENCODE
                s = decode(src_fmt, src)
                d = decode(dest_fmt, dest)
                if dest_fmt in (DXT2, DXT4):
                    d = unpremultiply(d)
                a, r, g, b = per_pixel(dest_fmt, src_fmt, flags, s, d)
                pixels = (a << 24) | (r << 16) | (g << 8) | b
        out += np.array([what], '<u4').tobytes() + pixels.astype('<u4').tobytes() + given
    open(sys.argv[2], 'wb').write(bytes(out))


if __name__ == '__main__':
    main()
