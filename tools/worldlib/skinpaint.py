"""Painting and storing the world's interface art with numpy: pictures are
float arrays (rows top first, then columns, then red, green, blue, alpha in
0..255), drawn by the helpers below and stored as DXT5 ATEX files whose
blocks use their two end colours only.

A block of two end colours shows exactly the colours its bytes hold on any
decoder (the interpolated ones are rounded differently by each), so the
road tests compose the art from the file's bytes to the pixel. The painter
keeps that in mind: fine detail is a line or an edge between two colours
within a 4 x 4 block, and gradients change from block to block."""

import numpy

from . import atex

F = numpy.float64


def rgb(colour):
    """0xRRGGBB as an array of three."""
    return numpy.array([colour >> 16 & 255, colour >> 8 & 255, colour & 255], F)


def canvas(width, height, colour=0x000000, alpha=255):
    out = numpy.zeros((height, width, 4), F)
    out[:, :, :3] = rgb(colour)
    out[:, :, 3] = alpha
    return out


def vgradient(picture, top, bottom, box=None):
    """A vertical gradient from TOP to BOTTOM (0xRRGGBB) over BOX (x0, y0,
    x1, y1; the whole picture unless given), opaque."""
    h, w = picture.shape[:2]
    x0, y0, x1, y1 = box or (0, 0, w, h)
    rows = y1 - y0
    t = (numpy.arange(rows, dtype=F) / max(rows - 1, 1))[:, None, None]
    picture[y0:y1, x0:x1, :3] = rgb(top) * (1 - t) + rgb(bottom) * t
    picture[y0:y1, x0:x1, 3] = 255


# A 4 x 4 ordered dither, in steps of a sixteenth.
BAYER = numpy.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]], F) / 16 - 15 / 32


def dither(picture, box=None):
    """Spreads a gradient over the 565 steps the blocks store: each pixel
    moved by up to half a step (8 levels of red and blue, 4 of green) in
    an ordered pattern, so that a band shows two neighbouring steps mixed
    rather than a hard edge between them."""
    h, w = picture.shape[:2]
    x0, y0, x1, y1 = box or (0, 0, w, h)
    ys, xs = numpy.mgrid[y0:y1, x0:x1]
    offset = BAYER[ys % 4, xs % 4][:, :, None] * numpy.array([8.2, 4.05, 8.2])
    picture[y0:y1, x0:x1, :3] = numpy.clip(picture[y0:y1, x0:x1, :3] + offset, 0, 255)


def fill(picture, box, colour, alpha=255):
    x0, y0, x1, y1 = box
    picture[y0:y1, x0:x1, :3] = rgb(colour)
    picture[y0:y1, x0:x1, 3] = alpha


def ring(picture, box, colour, width=1):
    """A rectangle's outline WIDTH pixels wide inside BOX."""
    x0, y0, x1, y1 = box
    for n in range(width):
        fill(picture, (x0 + n, y0 + n, x1 - n, y0 + n + 1), colour)
        fill(picture, (x0 + n, y1 - n - 1, x1 - n, y1 - n), colour)
        fill(picture, (x0 + n, y0 + n, x0 + n + 1, y1 - n), colour)
        fill(picture, (x1 - n - 1, y0 + n, x1 - n, y1 - n), colour)


def bevel(picture, box, light, dark):
    """Light along the top and left edge, dark along the bottom and right
    (raised; swap them for sunken)."""
    x0, y0, x1, y1 = box
    fill(picture, (x0, y0, x1, y0 + 1), light)
    fill(picture, (x0, y0, x0 + 1, y1), light)
    fill(picture, (x0, y1 - 1, x1, y1), dark)
    fill(picture, (x1 - 1, y0, x1, y1), dark)


def mask_fill(picture, mask, colour, alpha=255):
    picture[mask, :3] = rgb(colour)
    picture[mask, 3] = alpha


def grid(width, height):
    """Pixel centres: (x, y) arrays."""
    ys, xs = numpy.mgrid[0:height, 0:width].astype(F)
    return xs + 0.5, ys + 0.5


def luminance(colours):
    """Relative luminance of sRGB colours (..., 3) in 0..255."""
    c = numpy.asarray(colours, F) / 255.0
    lin = numpy.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    return lin[..., 0] * 0.2126 + lin[..., 1] * 0.7152 + lin[..., 2] * 0.0722


def contrast(a, b):
    """The contrast ratio of two sRGB colours (arrays of three), 1 to 21."""
    la, lb = luminance(a), luminance(b)
    return (numpy.maximum(la, lb) + 0.05) / (numpy.minimum(la, lb) + 0.05)


# ---------------------------------------------------------------- storing

def _to565(colours):
    c = numpy.clip(numpy.rint(colours), 0, 255).astype(numpy.int64)
    return (c[..., 0] * 31 + 127) // 255 << 11 | (c[..., 1] * 63 + 127) // 255 << 5 | (c[..., 2] * 31 + 127) // 255


def expand565(words):
    """565 words to 8-bit channels by bit replication (..., 3)."""
    r, g, b = words >> 11 & 31, words >> 5 & 63, words & 31
    return numpy.stack([r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2], axis=-1)


def dxt5_blocks(picture):
    """The DXT5 blocks of a picture (its sides multiples of 4), each block's
    pixels split into its darker and lighter half (by luminance, alpha
    apart) and shown as the mean of each."""
    h, w = picture.shape[:2]
    assert h % 4 == 0 and w % 4 == 0, (w, h)
    blocks = picture.reshape(h // 4, 4, w // 4, 4, 4).transpose(0, 2, 1, 3, 4).reshape(-1, 16, 4)
    n = len(blocks)
    # Alpha: its two ends, each pixel the nearer.
    alpha = numpy.clip(numpy.rint(blocks[:, :, 3]), 0, 255).astype(numpy.int64)
    a_hi, a_lo = alpha.max(axis=1), alpha.min(axis=1)
    a_index = numpy.where(numpy.abs(alpha - a_hi[:, None]) <= numpy.abs(alpha - a_lo[:, None]), 0, 1)
    a_index[a_hi == a_lo] = 0
    # Colour: split at the middle of the block's luminance range.
    lum = blocks[:, :, 0] * 3 + blocks[:, :, 1] * 6 + blocks[:, :, 2]
    middle = (lum.max(axis=1) + lum.min(axis=1)) / 2
    high = lum > middle[:, None]
    weights = [(~high).astype(F), high.astype(F)]
    means = []
    for wgt in weights:
        count = numpy.maximum(wgt.sum(axis=1), 1)[:, None]
        means.append((blocks[:, :, :3] * wgt[:, :, None]).sum(axis=1) / count)
    c0, c1 = _to565(means[0]), _to565(means[1])
    # Where no pixel is lighter, the block is one colour.
    single = ~high.any(axis=1)
    c1 = numpy.where(single, c0, c1)
    index = numpy.where(high, 1, 0)
    index[c0 == c1] = 0
    a_bits = (a_index.astype(numpy.uint64) << (3 * numpy.arange(16, dtype=numpy.uint64))).sum(axis=1)
    c_bits = (index.astype(numpy.uint64) << (2 * numpy.arange(16, dtype=numpy.uint64))).sum(axis=1)
    out = numpy.zeros((n, 16), numpy.uint8)
    out[:, 0], out[:, 1] = a_hi, a_lo
    for k in range(6):
        out[:, 2 + k] = (a_bits >> numpy.uint64(8 * k)) & numpy.uint64(255)
    for k, word in ((8, c0), (10, c1)):
        out[:, k], out[:, k + 1] = word & 255, word >> 8
    for k in range(4):
        out[:, 12 + k] = (c_bits >> numpy.uint64(8 * k)) & numpy.uint64(255)
    return out.tobytes()


def atex_file(picture):
    """The ATEX file of a picture: DXT5, level 0."""
    h, w = picture.shape[:2]
    return atex.encode(atex.DXT5, w, h, [dxt5_blocks(picture)])


def decode_blocks(data, width, height):
    """The pixels (h, w, 4) of DXT5 blocks, by the format's rule for every
    index (the thirds rounded down, as the end colours are exact anyway)."""
    blocks = numpy.frombuffer(data, numpy.uint8).reshape(-1, 16).astype(numpy.int64)
    n = len(blocks)
    a0, a1 = blocks[:, 0], blocks[:, 1]
    a_bits = sum(blocks[:, 2 + k] << (8 * k) for k in range(6))
    a_index = numpy.stack([(a_bits >> (3 * p)) & 7 for p in range(16)], axis=1)
    eight = (a0 > a1)[:, None]
    k = a_index
    mixed8 = ((8 - k) * a0[:, None] + (k - 1) * a1[:, None]) // 7
    mixed6 = ((6 - k) * a0[:, None] + (k - 1) * a1[:, None]) // 5
    alpha = numpy.where(k == 0, a0[:, None], numpy.where(k == 1, a1[:, None], numpy.where(
        eight, mixed8, numpy.where(k == 6, 0, numpy.where(k == 7, 255, mixed6)))))
    c0 = expand565(blocks[:, 8] | blocks[:, 9] << 8)
    c1 = expand565(blocks[:, 10] | blocks[:, 11] << 8)
    c_bits = sum(blocks[:, 12 + k] << (8 * k) for k in range(4))
    palette = numpy.stack([c0, c1, (2 * c0 + c1) // 3, (c0 + 2 * c1) // 3], axis=1)
    c_index = numpy.stack([(c_bits >> (2 * p)) & 3 for p in range(16)], axis=1)
    colours = palette[numpy.arange(n)[:, None], c_index]
    pixels = numpy.concatenate([colours, alpha[:, :, None]], axis=2)
    return pixels.reshape(height // 4, width // 4, 4, 4, 4).transpose(0, 2, 1, 3, 4).reshape(height, width, 4)


def decode_file(data):
    """The level-0 pixels (h, w, 4) of a DXT5 ATEX file."""
    fmt, width, height, levels, _ = atex.decode(data)
    assert fmt == atex.DXT5, fmt
    return decode_blocks(levels[0], width, height)
