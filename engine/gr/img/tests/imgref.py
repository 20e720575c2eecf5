#!/usr/bin/env python3
"""Reference model of the image library's rules, written with numpy apart
from the library's own code: channel widening and narrowing, block decoding,
mip filters and rectangle blits with their rebuilt levels.

    imgref.py prec OUT        the 1104-entry widening and narrowing table
    imgref.py dxt IN OUT      blocks decoded to ARGB 8888
    imgref.py mip IN OUT      mip chains generated from their level 0
    imgref.py blt IN OUT      destination chains after rectangle blits
    imgref.py dxtmip IN OUT   the filtered pixels of each next-level block
    imgref.py adj IN OUT      colour matrices applied to pixels
    imgref.py adjmat IN OUT   colour matrices built from adjustment steps

Inputs and outputs are little-endian u32 header fields followed by raw
bytes; see each command.
"""
import sys
from fractions import Fraction
from math import ceil, floor

import numpy as np

U32 = np.dtype('<u4')

ARGB_8888, XRGB_8888, ARGB_4444, ARGB_1555, RGB_888, RGB_565, RGB_555 = range(7)
AL_88, AL_44, AL_8, L_8, A_8 = 8, 9, 10, 11, 12
DXT1, DXT2, DXT3, DXT4, DXT5, DXTA, DXTL, DXTN = range(15, 23)
BYTES = {ARGB_8888: 4, XRGB_8888: 4, ARGB_4444: 2, ARGB_1555: 2, RGB_888: 3, RGB_565: 2, RGB_555: 2,
         AL_88: 2, AL_44: 1, AL_8: 1, L_8: 1, A_8: 1}


class Reader:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        self.pos = 0

    def u32(self, count=1):
        values = np.frombuffer(self.data, U32, count, self.pos).astype(np.int64)
        self.pos += 4 * count
        return values if count > 1 else int(values[0])

    def raw(self, count):
        values = np.frombuffer(self.data, np.uint8, count, self.pos)
        self.pos += count
        return values


# ---------------------------------------------------------------- channels

def up(to, frm, a):
    a = np.asarray(a, np.int64)
    return (a << (to - frm)) | (a >> (2 * frm - to))


def dn(to, frm, a):
    a = np.asarray(a, np.int64)
    return ((a + 1) * ((1 << to) - 1) + (1 << (frm - 1))) >> frm


def prec_table():
    parts = []
    for kind, to, frm in [('u', 5, 4), ('u', 6, 4), ('u', 8, 4), ('d', 4, 5), ('u', 6, 5), ('u', 8, 5),
                          ('d', 4, 6), ('d', 5, 6), ('u', 8, 6), ('d', 4, 8), ('d', 5, 8), ('d', 6, 8)]:
        a = np.arange(1 << frm)
        parts.append(up(to, frm, a) if kind == 'u' else dn(to, frm, a))
    return np.concatenate(parts)


# ------------------------------------------------------------------ blocks

def colors(part, dxt1):
    c0 = int(part[0]) | int(part[1]) << 8
    c1 = int(part[2]) | int(part[3]) << 8

    def rgb(c):
        return np.array([up(8, 5, c >> 11), up(8, 6, (c >> 5) & 63), up(8, 5, c & 31)], np.int64)

    e0, e1 = rgb(c0), rgb(c1)
    if c0 > c1:
        table = [e0, e1, (2 * e0 + e1 + 1) // 3, (e0 + 2 * e1 + 1) // 3]
        alphas = [255] * 4
    else:
        mid = (e0 + e1 + 1) // 2
        table = [e0, e1, mid, mid]
        alphas = [255, 255, 255, 0 if dxt1 else 255]
    word = int.from_bytes(bytes(part[4:8]), 'little')
    idx = [(word >> (2 * i)) & 3 for i in range(16)]
    return np.array([table[i] for i in idx]), np.array([alphas[i] for i in idx])


def interpolated(part):
    a0, a1 = int(part[0]), int(part[1])
    if a0 > a1:
        values = [a0, a1] + [((7 - i) * a0 + i * a1 + 3) // 7 for i in range(1, 7)]
    else:
        values = [a0, a1] + [((5 - i) * a0 + i * a1 + 2) // 5 for i in range(1, 5)] + [0, 255]
    bits = int.from_bytes(bytes(part[2:8]), 'little')
    return np.array([values[(bits >> (3 * i)) & 7] for i in range(16)])


def explicit(part):
    bits = int.from_bytes(bytes(part[:8]), 'little')
    return np.array([((bits >> (4 * i)) & 15) * 17 for i in range(16)])


def unpremultiply(rgb, a):
    out = rgb.copy()
    nz = a > 0
    out[nz] = np.minimum(255, (255 * rgb[nz] + (a[nz] // 2)[:, None]) // a[nz][:, None])
    return out


def decode_block(fmt, block):
    """16 pixels as (rgb[16, 3], alpha[16])."""
    if fmt == DXT1:
        return colors(block[:8], True)
    if fmt == DXTA:
        return np.full((16, 3), 255), interpolated(block[:8])
    rgb, _ = colors(block[8:16], False)
    if fmt in (DXT2, DXT3):
        a = explicit(block)
    else:
        a = interpolated(block)
    if fmt in (DXT2, DXT4):
        return unpremultiply(rgb, a), a
    if fmt in (DXT3, DXT5):
        return rgb, a
    if fmt == DXTL:
        return (rgb * a[:, None] + 128) // 255, np.full(16, 255)
    if fmt == DXTN:
        out = rgb.copy()
        out[:, 0] = a
        return out, np.full(16, 255)
    raise ValueError(fmt)


def pack(rgb, a):
    return (np.asarray(a, np.int64) << 24) | (rgb[..., 0] << 16) | (rgb[..., 1] << 8) | rgb[..., 2]


def block_bytes(fmt):
    return 8 if fmt in (DXT1, DXTA) else 16


def decode_image(fmt, raw, width, height):
    """A block level as ARGB values [height, width] (blocks may overhang)."""
    bw, bh = (width + 3) // 4, (height + 3) // 4
    size = block_bytes(fmt)
    out = np.zeros((bh * 4, bw * 4), np.int64)
    for by in range(bh):
        for bx in range(bw):
            start = (by * bw + bx) * size
            rgb, a = decode_block(fmt, raw[start:start + size])
            out[by * 4:by * 4 + 4, bx * 4:bx * 4 + 4] = pack(rgb, a).reshape(4, 4)
    return out[:height, :width]


# -------------------------------------------------------------------- mips

# (colour channels as (shift, width), alpha channel or None, rule)
FAMILIES = {
    ARGB_8888: ([(0, 8), (8, 8), (16, 8)], (24, 8), 'weighted'),
    XRGB_8888: ([(0, 8), (8, 8), (16, 8)], (24, 8), 'weighted'),
    ARGB_4444: ([(0, 4), (4, 4), (8, 4)], (12, 4), 'weighted'),
    ARGB_1555: ([(0, 5), (5, 5), (10, 5)], (15, 1), 'onebit'),
    RGB_888: ([(0, 8), (8, 8), (16, 8)], None, 'mean'),
    RGB_565: ([(0, 5), (5, 6), (11, 5)], None, 'mean'),
    RGB_555: ([(0, 5), (5, 5), (10, 5)], None, 'mean'),
    AL_88: ([(0, 8)], (8, 8), 'weighted'),
    AL_44: ([(0, 4)], (4, 4), 'weighted'),
    AL_8: ([(0, 8)], None, 'mean'),
    L_8: ([(0, 8)], None, 'mean'),
    A_8: ([(0, 8)], None, 'mean'),
}


def field(p, chan):
    return (p >> chan[0]) & ((1 << chan[1]) - 1)


def shrink(fmt, img):
    """The next level of img [h, w] of raw pixel values."""
    h, w = img.shape
    nh, nw = max(1, h // 2), max(1, w // 2)
    if nw < w and nh < h:
        samples = [img[0::2, 0::2], img[0::2, 1::2], img[1::2, 0::2], img[1::2, 1::2]]
    elif nw < w:
        samples = [img[:, 0::2], img[:, 1::2]]
    else:
        samples = [img[0::2, :], img[1::2, :]]
    s = np.stack(samples).astype(np.int64)
    n = len(samples)
    chans, alpha, rule = FAMILIES[fmt]
    mean = np.zeros((nh, nw), np.int64)
    for c in chans:
        mean |= ((field(s, c).sum(0) + n // 2) // n) << c[0]
    if rule == 'mean':
        return mean
    a = field(s, alpha)
    equal = (a == a[0]).all(0)
    if rule == 'weighted':
        total = a.sum(0)
        safe = np.where(total == 0, 1, total)
        weighted = (total // n) << alpha[0]
        for c in chans:
            weighted |= ((field(s, c) * a).sum(0) // safe) << c[0]
        return np.where(equal, mean | (a[0] << alpha[0]), weighted)
    # one-bit alpha
    k = a.sum(0)
    out = np.where(equal, mean | (a[0] << 15), 0)
    if n == 2:
        opaque = np.where(a[0] == 1, s[0], s[1])
        return np.where(equal, out, opaque)
    safe = np.where(k == 0, 1, k)
    mixed = np.where(k >= 2, 1 << 15, 0)
    for c in chans:
        mixed |= ((field(s, c) * a).sum(0) // safe) << c[0]
    return np.where(equal, out, mixed)


def to_raw(fmt, img):
    n = BYTES[fmt]
    b = np.zeros(img.shape + (n,), np.uint8)
    for i in range(n):
        b[..., i] = (img >> (8 * i)) & 0xFF
    return b.tobytes()


def from_raw(fmt, raw, w, h):
    n = BYTES[fmt]
    b = np.asarray(raw, np.int64).reshape(h, w, n)
    return sum(b[..., i] << (8 * i) for i in range(n))


def cmd_mip(inp, out):
    r = Reader(inp)
    count = r.u32()
    data = b''
    for _ in range(count):
        fmt, w, h, levels = r.u32(4)
        img = from_raw(fmt, r.raw(w * h * BYTES[fmt]), w, h)
        for _ in range(1, levels):
            img = shrink(fmt, img)
            data += to_raw(fmt, img)
    open(out, 'wb').write(data)


# -------------------------------------------------------------- blit model

def to_argb(fmt, raw, w, h):
    if fmt in (DXT1, DXT5):
        return decode_image(fmt, raw, w, h)
    img = from_raw(fmt, raw, w, h)
    if fmt == ARGB_8888:
        return img
    if fmt == RGB_565:
        return (255 << 24) | (up(8, 5, img >> 11) << 16) | (up(8, 6, (img >> 5) & 63) << 8) | up(8, 5, img & 31)
    raise ValueError(fmt)


def from_argb(fmt, img):
    if fmt == ARGB_8888:
        return img
    if fmt == RGB_565:
        return (dn(5, 8, (img >> 16) & 255) << 11) | (dn(6, 8, (img >> 8) & 255) << 5) | dn(5, 8, img & 255)
    raise ValueError(fmt)


def level_dims(w, h, i):
    return max(1, w >> i), max(1, h >> i)


def source_level(fmt, raw, w, h):
    if fmt in (DXT1, DXT5):
        return decode_image(fmt, raw, w, h)
    return from_raw(fmt, raw, w, h)


def cmd_blt(inp, out):
    r = Reader(inp)
    count = r.u32()
    with open(out, 'wb') as f:
        for _ in range(count):
            f.write(blt(r))


def blt(r):
    dfmt, dw, dh, sfmt, sw, sh, px, py, sx0, sy0, sx1, sy1, levels = r.u32(13)
    dest = []
    for i in range(levels):
        w, h = level_dims(dw, dh, i)
        dest.append(from_raw(dfmt, r.raw(w * h * BYTES[dfmt]), w, h))
    src = []
    for i in range(levels):
        w, h = level_dims(sw, sh, i)
        if sfmt in (DXT1, DXT5):
            size = ((w + 3) // 4) * ((h + 3) // 4) * block_bytes(sfmt)
        else:
            size = w * h * BYTES[sfmt]
        src.append(to_argb(sfmt, r.raw(size), w, h))

    sb = 4 if sfmt in (DXT1, DXT5) else 1  # destination formats here are pixel formats
    width = min(sx1 - sx0, dw - px, sw - sx0)
    height = min(sy1 - sy0, dh - py, sh - sy0)
    # Start edges in block units of their own format, as exact fractions.
    d = [Fraction(px), Fraction(py)]
    s = [Fraction(sx0, sb), Fraction(sy0, sb)]
    e = [Fraction(px + width), Fraction(py + height)]

    def rebuild(level, x0, y0, x1, y1):
        pw, ph = level_dims(dw, dh, level - 1)
        rw = max(1, min(2 * (x1 - x0), pw - 2 * x0))
        rh = max(1, min(2 * (y1 - y0), ph - 2 * y0))
        region = dest[level - 1][2 * y0:2 * y0 + rh, 2 * x0:2 * x0 + rw]
        small = shrink(dfmt, region)
        dest[level][y0:y0 + small.shape[0], x0:x0 + small.shape[1]] = small

    level = 0
    while level < levels:
        if level:
            d = [v / 2 for v in d]
            s = [v / 2 for v in s]
            e = [v / 2 for v in e]
            same = True
            for a in range(2):
                # offsets within a pixel, and within the larger block
                same &= (s[a] * sb - d[a]) % 1 == 0 and (s[a] * sb - d[a]) % sb == 0
            if not same:
                break
        start_d, start_s = [], []
        for a in range(2):
            if sb > 1:
                ss = ceil(s[a]) * sb
                start_s.append(ss)
                start_d.append(ss - (s[a] * sb - d[a]))
            else:
                start_d.append(ceil(d[a]))
                start_s.append(start_d[a] + (s[a] - d[a]))
        end_d = [floor(v) for v in e]
        if end_d[0] <= start_d[0] or end_d[1] <= start_d[1]:
            assert level
            break
        x0, y0 = int(start_d[0]), int(start_d[1])
        x1, y1 = end_d
        sx, sy = int(start_s[0]), int(start_s[1])
        dest[level][y0:y1, x0:x1] = from_argb(dfmt, src[level][sy:sy + y1 - y0, sx:sx + x1 - x0])
        if level:
            ox0, oy0 = floor(d[0]), floor(d[1])
            ox1, oy1 = ceil(e[0]), ceil(e[1])
            if y0 > oy0:
                rebuild(level, ox0, oy0, ox1, y0)
            if oy1 > y1:
                rebuild(level, ox0, y1, ox1, oy1)
            if x0 > ox0:
                rebuild(level, ox0, y0, x0, y1)
            if ox1 > x1:
                rebuild(level, x1, y0, ox1, y1)
        level += 1
    while level < levels:
        if level:
            rebuild(level, floor(d[0]), floor(d[1]), ceil(e[0]), ceil(e[1]))
        d = [v / 2 for v in d]
        e = [v / 2 for v in e]
        level += 1

    return b''.join(to_raw(dfmt, img) for img in dest)


def cmd_dxt(inp, out):
    r = Reader(inp)
    fmt, count = r.u32(2)
    pixels = []
    for _ in range(count):
        rgb, a = decode_block(fmt, r.raw(16))
        pixels.append(pack(rgb, a))
    np.array(pixels, U32).tofile(out)


# --------------------------------------------------------- block-format mips

def mip_decode(fmt, block):
    """16 pixels [a, r, g, b] as the block generators decode them."""
    if fmt == DXT1:
        rgb, a = colors(block[:8], True)
    elif fmt == DXTA:
        rgb, a = np.zeros((16, 3), np.int64), interpolated(block[:8])
    else:
        rgb, _ = colors(block[8:16], False)
        a = explicit(block) if fmt in (DXT2, DXT3) else interpolated(block)
        if fmt in (DXT2, DXT4):
            nz = a > 0
            rgb = rgb.copy()
            rgb[nz] = np.minimum(255, rgb[nz] * 255 // a[nz][:, None])
    return [[int(a[i])] + [int(v) for v in rgb[i]] for i in range(16)]


def mip_filter(fmt, samples, both):
    n = len(samples)
    if fmt == DXTL:
        return [(sum(s[c] for s in samples) + n // 2) // n for c in range(4)]
    if fmt == DXTA:
        return [(sum(s[0] for s in samples) + n // 2) // n, 0, 0, 0]
    alphas = [s[0] for s in samples]
    if len(set(alphas)) == 1:
        return [alphas[0]] + [(sum(s[c] for s in samples) + n // 2) // n for c in (1, 2, 3)]
    if fmt == DXT1:
        opaque = [s for s in samples if s[0]]
        if not both:
            return list(opaque[0])
        k = len(opaque)
        return [255 if k >= 2 else 0] + [sum(s[c] for s in opaque) // k for c in (1, 2, 3)]
    total = sum(alphas)
    return [total // n] + [sum(s[c] * s[0] for s in samples) // total for c in (1, 2, 3)]


def cmd_dxtmip(inp, out):
    r = Reader(inp)
    count = r.u32()
    data = []
    for _ in range(count):
        fmt, w, h = r.u32(3)
        size = block_bytes(fmt)
        bw, bh = (w + 3) // 4, (h + 3) // 4
        raw = r.raw(bw * bh * size)
        nw, nh = max(1, w // 2), max(1, h // 2)

        def block(x, y):
            start = (y * bw + x) * size
            return mip_decode(fmt, raw[start:start + size])

        for by in range((nh + 3) // 4):
            for bx in range((nw + 3) // 4):
                px = [None] * 16
                last = None
                if nw < w and nh < h:
                    for qy in range(2):
                        for qx in range(2):
                            if 4 * bx + 2 * qx < nw and 4 * by + 2 * qy < nh:
                                last = block(2 * bx + qx, 2 * by + qy)
                            for j in range(2):
                                for i in range(2):
                                    s = [last[4 * (2 * j + dy) + 2 * i + dx] for dy in (0, 1) for dx in (0, 1)]
                                    px[4 * (2 * qy + j) + 2 * qx + i] = mip_filter(fmt, s, True)
                elif nw < w:
                    for hx in range(2):
                        if hx == 0 or 4 * bx + 2 < nw:
                            last = block(2 * bx + hx, by)
                        for y in range(4):
                            for i in range(2):
                                s = [last[4 * y + 2 * i], last[4 * y + 2 * i + 1]]
                                px[4 * y + 2 * hx + i] = mip_filter(fmt, s, False)
                else:
                    for hy in range(2):
                        if hy == 0 or 4 * by + 2 < nh:
                            last = block(bx, 2 * by + hy)
                        for j in range(2):
                            for x in range(4):
                                s = [last[8 * j + x], last[8 * j + 4 + x]]
                                px[4 * (2 * hy + j) + x] = mip_filter(fmt, s, False)
                data += [(a << 24) | (rr << 16) | (g << 8) | b for a, rr, g, b in px]
    np.array(data, U32).tofile(out)


# ------------------------------------------------------ colour adjustment

def widen(v, bits):
    if bits == 8:
        return v
    return (v << (8 - bits)) | (v >> (2 * bits - 8))


def narrow(v, bits):
    if bits == 8:
        return v
    return (v - (v >> bits) + (1 << (7 - bits))) >> (8 - bits)


def cmd_adj(inp, out):
    """Packed pixels of a format through a fixed-point matrix (12 i32)."""
    r = Reader(inp)
    fmt, count = r.u32(2)
    m = [v - (1 << 32) if v >= 1 << 31 else v for v in r.u32(12)]
    pixels = r.u32(count) if count > 1 else [r.u32()]
    layout = {ARGB_8888: (8, 8, 8, 16, 8, 0), XRGB_8888: (8, 8, 8, 16, 8, 0), ARGB_4444: (4, 4, 4, 8, 4, 0),
              ARGB_1555: (5, 5, 5, 10, 5, 0), RGB_888: (8, 8, 8, 16, 8, 0), RGB_565: (5, 6, 5, 11, 5, 0),
              RGB_555: (5, 5, 5, 10, 5, 0)}
    result = []
    for p in pixels:
        p = int(p)
        if fmt in layout:
            rb, gb, bb, rs, gs, bs = layout[fmt]
            rgb = [widen((p >> bs) & ((1 << bb) - 1), bb), widen((p >> gs) & ((1 << gb) - 1), gb),
                   widen((p >> rs) & ((1 << rb) - 1), rb)]
        else:
            lum = p & (0xF if fmt == AL_44 else 0xFF)
            lum = widen(lum, 4) if fmt == AL_44 else lum
            rgb = [lum, lum, lum]
        new = []
        for row in range(3):
            v = m[4 * row] * rgb[0] + m[4 * row + 1] * rgb[1] + m[4 * row + 2] * rgb[2] + m[4 * row + 3]
            new.append((min(max(v, 0), 0xFFFFFF) >> 16) & 0xFF)
        b, g, rr = new
        if fmt in layout:
            rb, gb, bb, rs, gs, bs = layout[fmt]
            mask = ((1 << rb) - 1) << rs | ((1 << gb) - 1) << gs | ((1 << bb) - 1) << bs
            v = (p & ~mask) | (narrow(rr, rb) << rs) | (narrow(g, gb) << gs) | (narrow(b, bb) << bs)
        else:
            lum = (rr * 14443 + g * 46649 + b * 4701) >> 16
            if fmt == AL_44:
                v = (p & 0xF0) | narrow(lum, 4)
            elif fmt == AL_88:
                v = (p & 0xFF00) | lum
            else:
                v = lum
        result.append(v & 0xFFFFFFFF)
    np.array(result, U32).tofile(out)


def cmd_adjmat(inp, out):
    """Steps (kind, 4 f32) applied from the identity; 12 f32 per case."""
    r = Reader(inp)
    count = r.u32()
    result = []
    for _ in range(count):
        steps = r.u32()
        m = np.vstack([np.eye(3, 4), [0, 0, 0, 1]])
        for _ in range(steps):
            kind = r.u32()
            a, b, c, d = np.frombuffer(r.raw(16), '<f4').astype(np.float64)
            step = np.eye(4)
            if kind == 0:    # balance
                for row, shift in enumerate((a, b, c)):
                    step[row, row] = d
                    step[row, 3] = (shift * 2 + 1 - d) * 128
            elif kind == 1:  # channels
                step[0, 0], step[1, 1], step[2, 2] = a, b, c
            else:            # hue, saturation, value about the grey axis
                basis = np.array([[1 / np.sqrt(2), 0, -1 / np.sqrt(2)],
                                  [-1 / np.sqrt(6), 2 / np.sqrt(6), -1 / np.sqrt(6)],
                                  [1 / np.sqrt(3)] * 3])
                turn = np.array([[b * np.cos(a), b * np.sin(a), 0], [-b * np.sin(a), b * np.cos(a), 0], [0, 0, c]])
                step[:3, :3] = basis.T @ turn @ basis
            m = step @ m
        result += list(m[:3].reshape(-1))
    np.array(result, '<f4').tofile(out)


def main():
    cmd = sys.argv[1]
    if cmd == 'prec':
        prec_table().astype(U32).tofile(sys.argv[-1])
    elif cmd == 'dxt':
        cmd_dxt(sys.argv[2], sys.argv[3])
    elif cmd == 'mip':
        cmd_mip(sys.argv[2], sys.argv[3])
    elif cmd == 'blt':
        cmd_blt(sys.argv[2], sys.argv[3])
    elif cmd == 'dxtmip':
        cmd_dxtmip(sys.argv[2], sys.argv[3])
    elif cmd == 'adj':
        cmd_adj(sys.argv[2], sys.argv[3])
    elif cmd == 'adjmat':
        cmd_adjmat(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main()
