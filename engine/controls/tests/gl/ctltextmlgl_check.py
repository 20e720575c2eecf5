#!/usr/bin/python3
"""Checks a captured markup frame against the picture its layout implies.

Usage: ctltextmlgl_check.py CAPTURE.ppm SPEC

CAPTURE is a binary PPM of the window. SPEC has one item a line, pixel
rectangles as x0 y0 x1 y1 (top-left origin, ends excluded):
  bg R G B                   the clear colour
  art X0 Y0 X1 Y1 FILE       an uncompressed 32-bit DDS stretched over the
                             rectangle (its first level)
  area X0 Y0 X1 Y1           where text may be drawn
  ink NAME R G B X0 Y0 X1 Y1 a text colour, and where its full-coverage
                             pixels must lie (all of them, and some)

Composed picture: the clear colour everywhere, each art stretched over its
rectangle, sampled at whole pixel coordinates (where the device interface
puts pixel centres). Where bilinear filtering could mix texels (the four nearest
texels differ) or within a pixel of an art's border, the pixel is not
compared. Inside text areas a pixel may be the clear colour or any blend of
it towards one text colour (glyph edges); pixels of a full text colour must
lie in that colour's rectangles. Prints "NAME COUNT" for every ink (its
full-coverage pixels) and exits 1 with the first faults printed on a
mismatch. Tolerance: 2/255 a channel.
"""

import struct
import sys

import numpy as np

TOLERANCE = 2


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
    want = np.zeros_like(shown)
    compare = np.ones((h, w), bool)
    text = np.zeros((h, w), bool)
    inks = []
    bg = None
    arts = np.zeros((h, w), bool)
    for line in open(argv[2]):
        f = line.split()
        if not f:
            continue
        if f[0] == "bg":
            bg = np.array([int(v) for v in f[1:4]])
            want[:, :] = bg
        elif f[0] == "art":
            x0, y0, x1, y1 = (int(v) for v in f[1:5])
            art = read_dds(f[5])
            arts[y0:y1, x0:x1] = True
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
        elif f[0] == "area":
            x0, y0, x1, y1 = (int(v) for v in f[1:5])
            text[y0:y1, x0:x1] = True
        elif f[0] == "ink":
            rects = [tuple(int(v) for v in f[i:i + 4]) for i in range(5, len(f), 4)]
            inks.append((f[1], np.array([int(v) for v in f[2:5]]), rects))
    # Pictures cover the text area.
    text &= ~arts
    faults = []
    diff = np.abs(shown - want).max(axis=2)
    plain = compare & ~text
    for y, x in np.argwhere(plain & (diff > TOLERANCE))[:8]:
        faults.append("at %d,%d: shown %s, composed %s" % (x, y, shown[y, x], want[y, x]))
    bad = int((plain & (diff > TOLERANCE)).sum())
    # Text: the clear colour or a blend towards one ink.
    blend = np.zeros((h, w), bool)
    for _, color, _ in inks:
        d = (color - bg).astype(np.float64)
        t = ((shown - bg) * d).sum(axis=2) / max((d * d).sum(), 1)
        t = np.clip(t, 0, 1)
        nearest = bg + t[:, :, None] * d
        blend |= np.abs(shown - nearest).max(axis=2) <= TOLERANCE + 1
    stray = text & ~blend
    for y, x in np.argwhere(stray)[:8]:
        faults.append("at %d,%d: %s blends towards no ink" % (x, y, shown[y, x]))
    bad += int(stray.sum())
    for name, color, rects in inks:
        full = text & (np.abs(shown - color).max(axis=2) <= TOLERANCE)
        inside = np.zeros((h, w), bool)
        for x0, y0, x1, y1 in rects:
            inside[y0:y1, x0:x1] = True
            if not full[y0:y1, x0:x1].any():
                faults.append("%s: no ink in %d,%d-%d,%d" % (name, x0, y0, x1, y1))
                bad += 1
        outside = full & ~inside
        for y, x in np.argwhere(outside)[:4]:
            faults.append("%s: ink at %d,%d outside its runs" % (name, x, y))
        bad += int(outside.sum())
        print(name, int(full.sum()))
    print("compared", int(plain.sum()), "text", int(text.sum()))
    for f in faults:
        print(f)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
