#!/usr/bin/python3
"""Checks a captured markup frame against the picture its layout implies.

Usage: ctltextmlgl_check.py CAPTURE.ppm SPEC

CAPTURE is a binary PPM of the window. SPEC has one item a line, pixel
rectangles as x0 y0 x1 y1 (top-left origin, ends excluded):
  bg R G B                   the clear colour
  art X0 Y0 X1 Y1 FILE       an uncompressed 32-bit DDS stretched over the
                             rectangle (its first level)
  font FILE FIRST TERM CELL  the glyph records of a font range, its codes
                             FIRST to TERM, CELL pixels high
  text X Y WIDTH ARGB EFFECTS CODES
                             a line of text in that font: its glyph raster's
                             top-left pixel, its box's width in pixels, its
                             colour and effect bits (hexadecimal) and its
                             codes (hexadecimal, joined by commas)

Composed picture: the clear colour everywhere, each art stretched over its
rectangle, sampled at whole pixel coordinates (where the device interface
puts pixel centres); each line of text laid out, emboldened and underlined
by the glyph composer of the frame tests (frglcompose.py), put through the
text colour's 4-bit page texels and blended over what lies under it, inside
its box. Where bilinear filtering could mix texels (the four nearest texels
differ) or within a pixel of an art's border, the pixel is not compared.
Every other pixel, text included, must match within 2/255 a channel. Prints
"text N INK" for each line (its composed pixels that differ from what lies
under them) and exits 1 with the first faults printed on a mismatch.
"""

import os
import struct
import sys

import numpy as np

TOLERANCE = 2
BOLD, UNDERLINE = 0x1, 0x100

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "frame", "tests", "gl"))
import frglcompose  # noqa: E402


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data[at:at + w * h * 3], np.uint8).reshape(h, w, 3).astype(np.int32)


def read_dds(path):
    """The first level of an uncompressed 32-bit DDS as rows of (r, g, b)."""
    data = open(path, "rb").read()
    if data[:4] != b"DDS ":
        raise ValueError("not a DDS file")
    height, width = struct.unpack_from("<II", data, 12)
    flags, fourcc, bits = struct.unpack_from("<I4sI", data, 80)
    if fourcc != b"\0\0\0\0" or bits != 32:
        raise ValueError("not an uncompressed 32-bit DDS")
    masks = struct.unpack_from("<4I", data, 92)
    words = np.frombuffer(data[128:128 + width * height * 4], "<u4").reshape(height, width)
    out = np.zeros((height, width, 3), np.int32)
    for c, mask in enumerate(masks[:3]):
        shift = (mask & -mask).bit_length() - 1
        out[:, :, c] = (words & mask) >> shift
    return out


def main(argv):
    shown = read_ppm(argv[1])
    h, w, _ = shown.shape
    want = np.zeros(shown.shape, np.float64)
    compare = np.ones((h, w), bool)
    glyphs, cell = None, 0
    faults, inks = [], []
    for line in open(argv[2]):
        f = line.split()
        if not f:
            continue
        if f[0] == "bg":
            want[:, :] = [int(v) for v in f[1:4]]
        elif f[0] == "art":
            x0, y0, x1, y1 = (int(v) for v in f[1:5])
            art = read_dds(f[5])
            th, tw, _ = art.shape
            for y in range(y0, y1):
                for x in range(x0, x1):
                    if x in (x0, x1 - 1) or y in (y0, y1 - 1):
                        compare[y, x] = False
                        continue
                    # Pixel centres on whole coordinates, as the device
                    # interface has them.
                    u = (x - x0) / (x1 - x0) * tw - 0.5
                    v = (y - y0) / (y1 - y0) * th - 0.5
                    us = {min(max(int(np.floor(u)), 0), tw - 1), min(max(int(np.floor(u)) + 1, 0), tw - 1)}
                    vs = {min(max(int(np.floor(v)), 0), th - 1), min(max(int(np.floor(v)) + 1, 0), th - 1)}
                    texels = {tuple(art[j, i]) for i in us for j in vs}
                    if len(texels) == 1:
                        want[y, x] = texels.pop()
                    else:
                        compare[y, x] = False
        elif f[0] == "font":
            first, term, cell = int(f[2]), int(f[3]), int(f[4])
            glyphs = frglcompose.records(open(f[1], "rb").read(), first, term)
        elif f[0] == "text":
            x, y, width = int(f[1]), int(f[2]), int(f[3])
            colour, effects = int(f[4], 16), int(f[5], 16)
            codes = [int(c, 16) for c in f[6].split(",")]
            raster = frglcompose.label_raster(glyphs, codes, cell, effects & BOLD, effects & UNDERLINE)
            if raster.shape[1] != width:
                faults.append("text %d: laid out %d wide, composed %d" % (len(inks), width, raster.shape[1]))
            if effects & BOLD:
                raster = frglcompose.embolden(raster)
            # Only the box shows.
            raster = raster[:, :width]
            a, r, g, b = frglcompose.page_texels(raster, colour)
            alpha = (a / 255.0)[:, :, None]
            rows, cols = a.shape
            under = want[y:y + rows, x:x + cols].copy()
            want[y:y + rows, x:x + cols] = np.stack([r, g, b], axis=2) * alpha + under * (1 - alpha)
            inks.append(int((np.abs(np.rint(want[y:y + rows, x:x + cols]) - under).max(axis=2) > TOLERANCE).sum()))
    want = np.rint(want).astype(np.int32)
    diff = np.abs(shown - want).max(axis=2)
    wrong = compare & (diff > TOLERANCE)
    for y, x in np.argwhere(wrong)[:12]:
        faults.append("at %d,%d: shown %s, composed %s" % (x, y, shown[y, x], want[y, x]))
    for n, ink in enumerate(inks):
        print("text", n, ink)
    print("compared", int(compare.sum()), "wrong", int(wrong.sum()))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
