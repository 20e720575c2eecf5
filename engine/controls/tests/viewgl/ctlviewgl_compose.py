#!/usr/bin/python3
"""What a frame of buttons and a list in a scrolling view should look like,
composed with numpy from the world's font records and the controls' looks,
and compared with a capture of the window.

Usage: ctlviewgl_compose.py FRAMEGL TOOLS font OUT FACE HEIGHT FIRST
       ctlviewgl_compose.py FRAMEGL TOOLS check CAPTURE.ppm SPEC

FRAMEGL is the folder of the frame tests' composer (glyph records, the pen
and the glyph pages' colour ramp come from there). "font" writes the world's
range file of the face into OUT. "check" composes the picture SPEC describes
and compares it with CAPTURE (a binary PPM); it prints the first faults and
exits 1 when a pixel differs by more than 2/255 in a channel. Pixels at a
glyph's edge (partial coverage) are left out. SPEC lines, pixel rectangles
as x0 y0 x1 y1 (top-left origin, ends excluded), colours hexadecimal ARGB:
  font FACE HEIGHT FIRST         the face whose records the texts use
  bg COLOUR                      the clear colour
  solid X0 Y0 X1 Y1 COLOUR       a solid quad
  bar X0 Y0 X1 Y1 PAGE MIN MAX POS
                                 a vertical scroll bar's default look: two
                                 arrows of the bar's thickness, the track
                                 between them, the thumb over it
  text X Y CX0 CY0 CX1 CY1 COLOUR CODES [WIDTH]
                                 a line whose glyph raster has its top-left
                                 pixel at (X, Y), clipped to the rectangle;
                                 with a width, only the characters that fit
                                 in it
  centred X0 Y0 X1 Y1 COLOUR CODES
                                 a line centred both ways in a frame's
                                 rectangle
CODES are the text's characters in hex, joined by commas.
"""

import os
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
    return np.frombuffer(data[at:at + w * h * 3], np.uint8).reshape(h, w, 3).astype(np.int64)


def world_range(tools, face, height, first):
    sys.path.insert(0, tools)
    from worldlib import fonts
    entry = next(f for f in fonts.files() if f[1] == face and f[2] == height and f[3] == first)
    return entry[5](), entry[4]


def rgb(colour):
    return np.array([colour >> 16 & 255, colour >> 8 & 255, colour & 255], np.float64)


def round_half_up(v):
    return int(np.floor(v + 0.5))


class Picture:
    def __init__(self, h, w):
        self.rgb = np.zeros((h, w, 3), np.float64)
        self.unsure = np.zeros((h, w), bool)
        self.h, self.w = h, w

    def solid(self, x0, y0, x1, y1, colour):
        self.rgb[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)] = rgb(colour)

    def text(self, compose, glyphs, height, x, y, clip, colour, codes):
        raster = compose.label_raster(glyphs, codes, height)
        a, r, g, b = compose.page_texels(raster, colour)
        h, w = raster.shape
        cx0, cy0, cx1, cy1 = clip
        # The raster's part inside both the clip and the picture.
        left, top = max(x, cx0, 0), max(y, cy0, 0)
        right, bottom = min(x + w, cx1, self.w), min(y + h, cy1, self.h)
        if right <= left or bottom <= top:
            return w, h
        cut = (slice(top - y, bottom - y), slice(left - x, right - x))
        cov = raster[cut]
        inked = cov != 0
        alpha = a[cut][..., None] / 255.0
        ink = np.stack([r[cut], g[cut], b[cut]], axis=-1).astype(np.float64)
        shown = self.rgb[top:bottom, left:right]
        shown[inked] = (ink * alpha + shown * (1 - alpha))[inked]
        self.unsure[top:bottom, left:right] |= inked & (cov < 255)
        return w, h


def bar(picture, x0, y0, x1, y1, page, low, high, pos):
    thickness, length = x1 - x0, y1 - y0
    arrow = min(thickness, length / 2)
    track = max(0.0, length - 2 * arrow)
    n = high - low + 1
    picture.solid(x0, round_half_up(y0 + arrow), x1, round_half_up(y1 - arrow), 0xFFC8C8C8)
    picture.solid(x0, y0, x1, round_half_up(y0 + arrow), 0xFF606060)
    picture.solid(x0, round_half_up(y1 - arrow), x1, y1, 0xFF606060)
    if page < n:
        thumb = track * page / n
        if thumb < 32:
            thumb = min(track / 2, 32)
        start = (pos - low) * (track - thumb) / (n - page)
    else:
        thumb, start = track, 0.0
    top, bottom = y0 + arrow + start, y0 + arrow + start + thumb
    picture.solid(x0, round_half_up(top), x1, round_half_up(bottom), 0xFF808080)
    # A thumb end between pixels may show either colour.
    for edge in (top, bottom):
        if edge != int(edge):
            picture.unsure[int(np.floor(edge)):int(np.floor(edge)) + 1, x0:x1] = True


def check(compose, tools, capture, spec):
    shown = read_ppm(capture)
    h, w, _ = shown.shape
    picture = Picture(h, w)
    glyphs, height = None, 0
    for line in open(spec):
        f = line.split()
        if not f:
            continue
        if f[0] == "font":
            height, first = int(f[2]), int(f[3])
            data, term = world_range(tools, f[1], height, first)
            glyphs = compose.records(data, first, term)
        elif f[0] == "bg":
            picture.solid(0, 0, w, h, int(f[1], 16))
        elif f[0] == "solid":
            picture.solid(*(int(v) for v in f[1:5]), int(f[5], 16))
        elif f[0] == "bar":
            bar(picture, *(int(v) for v in f[1:9]))
        elif f[0] == "text":
            x, y, cx0, cy0, cx1, cy1 = (int(v) for v in f[1:7])
            codes = [int(c, 16) for c in f[8].split(",")]
            if len(f) > 9:
                # One line, cut after the last character that fits.
                room = float(f[9])
                while codes and compose.label_raster(glyphs, codes, height).shape[1] > room:
                    codes = codes[:-1]
                while codes and codes[-1] == 32:
                    codes = codes[:-1]
                if not codes:
                    continue
            picture.text(compose, glyphs, height, x, y, (cx0, cy0, cx1, cy1), int(f[7], 16), codes)
        elif f[0] == "centred":
            x0, y0, x1, y1 = (int(v) for v in f[1:5])
            codes = [int(c, 16) for c in f[6].split(",")]
            width = compose.label_raster(glyphs, codes, height).shape[1]
            # Within the frame, to the nearest whole unit, ties to even.
            x = x0 + round((x1 - x0) / 2 - width / 2)
            y = y0 + round((y1 - y0) / 2 - height / 2)
            picture.text(compose, glyphs, height, x, y, (0, 0, w, h), int(f[5], 16), codes)
    want = np.rint(picture.rgb).astype(np.int64)
    diff = np.abs(shown - want).max(axis=2)
    wrong = (diff > TOLERANCE) & ~picture.unsure
    for y, x in np.argwhere(wrong)[:12]:
        print("at %d,%d: shown %s, composed %s" % (x, y, shown[y, x], want[y, x]))
    print("compared", int((~picture.unsure).sum()), "wrong", int(wrong.sum()))
    return 1 if wrong.any() else 0


def main(argv):
    sys.path.insert(0, argv[1])
    import frglcompose as compose
    tools = argv[2]
    if argv[3] == "font":
        out, face, height, first = argv[4], argv[5], int(argv[6]), int(argv[7])
        data, _ = world_range(tools, face, height, first)
        with open(os.path.join(out, "font.bin"), "wb") as f:
            f.write(data)
        return 0
    return check(compose, tools, argv[4], argv[5])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
