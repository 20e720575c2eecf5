#!/usr/bin/env python3
"""Model of the blend rule, written with numpy apart from the library:
a 4-bit alpha level weights the source over the destination per channel,
the larger alpha stays; each format reads and writes its channels.

    imgblend.py IN OUT

IN: u32 destination format, u32 source format, u32 count, the destination
pixels, the source pixels and, where "P 8" takes part, the source palette,
the destination palette (1024 bytes each) and the inverse palette (65537
bytes). OUT: the destination pixels after blending.
"""
import sys

import numpy as np

ARGB_8888, XRGB_8888, ARGB_4444, ARGB_1555, RGB_888, RGB_565, RGB_555 = range(7)
AL_88, AL_44, AL_8, L_8, A_8, P_8 = 8, 9, 10, 11, 12, 13
SIZE = {ARGB_8888: 4, XRGB_8888: 4, ARGB_4444: 2, ARGB_1555: 2, RGB_888: 3, RGB_565: 2, RGB_555: 2,
        AL_88: 2, AL_44: 1, AL_8: 1, L_8: 1, A_8: 1, P_8: 1}


def weight(level, value):
    """value x level / 15, rounded so that level and 15 - level add up."""
    level = np.asarray(level, np.int64)
    value = np.asarray(value, np.int64)
    low = np.minimum(level, 15 - level)
    part = (value * low + 8) // 15
    return np.where(level <= 7, part, value - part)


def level(alpha):
    return (np.asarray(alpha, np.int64) * 15 + 128) // 255


def up(bits, v):
    v = np.asarray(v, np.int64)
    return (v << (8 - bits)) | (v >> (2 * bits - 8))


def down(bits, v):
    v = np.asarray(v, np.int64)
    return (v - (v >> bits) + (1 << (7 - bits))) >> (8 - bits)


def lum(r, g, b):
    return (14443 * r + 46649 * g + 4701 * b) >> 16


def blend(s, d):
    """s and d: (a, r, g, b) arrays; answers the blended (a, r, g, b)."""
    k = level(s[0])
    colour = [weight(k, s[i]) + weight(15 - k, d[i]) for i in (1, 2, 3)]
    return [np.maximum(s[0], d[0])] + colour


def load(data, size):
    v = np.zeros(len(data) // size, np.int64)
    for i in range(size):
        v |= data[i::size].astype(np.int64) << (8 * i)
    return v


def store(v, size):
    out = np.zeros(len(v) * size, np.uint8)
    for i in range(size):
        out[i::size] = (v >> (8 * i)) & 0xFF
    return out


def channels32(v):
    return [(v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255]


def pack32(c):
    return (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3]


def read(fmt, v):
    """A destination or same-format source as (a, r, g, b)."""
    if fmt in (ARGB_8888, XRGB_8888):
        return channels32(v)
    if fmt == ARGB_4444:
        return [up(4, (v >> s) & 15) for s in (12, 8, 4, 0)]
    if fmt == ARGB_1555:
        return [np.where(v & 0x8000, 255, 0)] + [up(5, (v >> s) & 31) for s in (10, 5, 0)]
    if fmt == RGB_888:
        return [np.zeros_like(v)] + [(v >> s) & 255 for s in (16, 8, 0)]
    if fmt == RGB_565:
        return [np.zeros_like(v), up(5, v >> 11), up(6, (v >> 5) & 63), up(5, v & 31)]
    if fmt == RGB_555:
        return [np.zeros_like(v)] + [up(5, (v >> s) & 31) for s in (10, 5, 0)]
    if fmt == AL_88:
        return [v >> 8] + [v & 255] * 3
    if fmt == AL_44:
        return [up(4, v >> 4)] + [up(4, v & 15)] * 3
    if fmt in (AL_8, L_8):
        return [np.zeros_like(v)] + [v] * 3
    if fmt == A_8:
        return [v, np.full_like(v, 255), np.full_like(v, 255), np.full_like(v, 255)]
    raise ValueError(fmt)


def write(fmt, c):
    a, r, g, b = c
    if fmt in (ARGB_8888, XRGB_8888):
        return pack32(c)
    if fmt == ARGB_4444:
        return (down(4, a) << 12) | (down(4, r) << 8) | (down(4, g) << 4) | down(4, b)
    if fmt == ARGB_1555:
        return np.where(a >= 128, 0x8000, 0) | (down(5, r) << 10) | (down(5, g) << 5) | down(5, b)
    if fmt == RGB_888:
        return (r << 16) | (g << 8) | b
    if fmt == RGB_565:
        return (down(5, r) << 11) | (down(6, g) << 5) | down(5, b)
    if fmt == RGB_555:
        return (down(5, r) << 10) | (down(5, g) << 5) | down(5, b)
    if fmt == AL_88:
        return (a << 8) | lum(r, g, b)
    if fmt == AL_44:
        return (down(4, a) << 4) | down(4, lum(r, g, b))
    if fmt in (AL_8, L_8):
        return lum(r, g, b)
    raise ValueError(fmt)


def index(inverse, c):
    a, r, g, b = c
    key = (down(5, r) << 11) | (down(6, g) << 5) | down(5, b)
    return np.where(a >= 128, inverse[key], inverse[65536]).astype(np.int64)


def same(fmt, s, d, extra):
    if fmt in (ARGB_8888, XRGB_8888, ARGB_4444):
        return write(fmt, blend(read(fmt, s), read(fmt, d)))
    if fmt == ARGB_1555:
        return np.where(s & 0x8000, s, d)
    if fmt == AL_88:
        k = level(s >> 8)
        return (np.maximum(s >> 8, d >> 8) << 8) | (weight(k, s & 255) + weight(15 - k, d & 255))
    if fmt == AL_44:
        k = s >> 4
        l8 = weight(k, up(4, s & 15)) + weight(15 - k, up(4, d & 15))
        return (np.maximum(s >> 4, d >> 4) << 4) | down(4, l8)
    if fmt == AL_8:
        k = level(s)
        return weight(k, s) + weight(15 - k, d)
    if fmt == A_8:
        return np.maximum(s, d)
    if fmt == P_8:
        spal, dpal, inverse = extra
        sc, dc = spal[s], dpal[d]
        chosen = np.where((sc >> 24) >= 128, sc, dc)
        return index(inverse, channels32(chosen))
    raise ValueError(fmt)


def over(fmt, s, d, extra):
    sc = channels32(s)
    if fmt == P_8:
        _, dpal, inverse = extra
        return index(inverse, blend(sc, channels32(dpal[d])))
    if fmt == A_8:
        return np.maximum(sc[0], d)
    return write(fmt, blend(sc, read(fmt, d)))


def main():
    data = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8)
    dest_fmt, src_fmt, count = (int(x) for x in np.frombuffer(data[:12].tobytes(), '<u4'))
    pos = 12
    d = load(data[pos:pos + count * SIZE[dest_fmt]], SIZE[dest_fmt])
    pos += count * SIZE[dest_fmt]
    s = load(data[pos:pos + count * SIZE[src_fmt]], SIZE[src_fmt])
    pos += count * SIZE[src_fmt]
    extra = None
    if P_8 in (dest_fmt, src_fmt):
        spal = load(data[pos:pos + 1024], 4)
        dpal = load(data[pos + 1024:pos + 2048], 4)
        inverse = data[pos + 2048:pos + 2048 + 65537].astype(np.int64)
        extra = (spal, dpal, inverse)
    result = same(dest_fmt, s, d, extra) if dest_fmt == src_fmt else over(dest_fmt, s, d, extra)
    open(sys.argv[2], 'wb').write(store(np.asarray(result, np.int64), SIZE[dest_fmt]).tobytes())


if __name__ == '__main__':
    main()
