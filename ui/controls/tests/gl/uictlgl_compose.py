#!/usr/bin/python3
"""What a game dialog should look like, composed with numpy from the local
world's interface art and font records, and compared with a capture of
the window.

Usage: uictlgl_compose.py FRAMEGL TOOLS world OUT FACE HEIGHT FIRST
       uictlgl_compose.py FRAMEGL TOOLS check CAPTURE.ppm SPEC [CAPTURE.ppm SPEC ...]

FRAMEGL is the folder of the frame tests' composer (glyph records, the pen
and the glyph pages' colour ramp come from there). "world" writes the
world's range file of the face as OUT/font.bin (the code after its last
in OUT/font.txt) and each piece of the looks' art as OUT/<id>.atex, as the
world holds them. "check" composes each picture a SPEC describes and
compares it with the CAPTURE before it (a binary PPM), writing the
composition beside it as CAPTURE-composed.ppm; it prints the first faults
of each and exits 1 when a pixel of any differs by more than 2/255 in a
channel. Pixels at a glyph's edge (partial coverage) are left out, and so
are those where the art's texture filter may mix two colours.

SPEC lines, rectangles in pixels x0 y0 x1 y1 (top-left origin, ends
excluded), colours hexadecimal ARGB, CODES a text's characters in hex
joined by commas:
  font FILE HEIGHT FIRST TERM the world's range file the texts use, its
                              codes FIRST to TERM (excluded)
  bg COLOUR                   the clear colour
  solid X0 Y0 X1 Y1 COLOUR    a solid quad
  thirds X0 Y0 X1 Y1 ART W H  art ART (W x H) as a nine-part border whose
                              corners are a third of the art
  image X0 Y0 X1 Y1 ART W H IX IY IW IH
                              the IW x IH image at (IX, IY) of the art
  label X0 Y0 X1 Y1 FLAGS COLOUR EFFECTS CODES
                              one line laid out in the rectangle (FLAGS:
                              1 centred across, 4 centred down), EFFECTS
                              0x40 the soft shadow
  caret X0 Y0 X1 Y1 AT COLOUR [CODES]
                              an edit's caret before character AT of the
                              text, two pixels wide, kept inside the
                              rectangle
  selection X0 Y0 X1 Y1 FIRST LAST COLOUR CODES
                              an edit's selection of characters FIRST to
                              LAST (excluded), a translucent quad over the
                              text
"""

import os
import sys

import numpy as np

TOLERANCE = 2
SOFT_SHADOW = 0x40
CENTRE, VCENTRE = 0x1, 0x4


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
    """The world's range file of a face, as its font list writes it (the
    list itself checks every face against the constant font table, which
    takes seconds)."""
    sys.path.insert(0, tools)
    from worldlib import fonts, fontwrite
    path = next(p for name, p, _ in fonts.FACES if name == face)
    term = next(b for a, b in fonts.RANGES if a == first)
    return fontwrite.render_cell(path, height, first, term), term


def art_rgb(tools, base_id):
    """The art's pixels as the world's file stores them, rows top first
    (every block of the skin shows its two end colours exactly)."""
    sys.path.insert(0, tools)
    from worldlib import loadingart, skinpaint, uiart, uiforms
    _, _, width, height = next(a for a in uiart.ART + loadingart.ART + uiforms.ART if a[0] == base_id)
    return skinpaint.decode_file(uiart.skin(base_id, width, height))[:, :, :3].astype(np.float64)


def rgb(colour):
    return np.array([colour >> 16 & 255, colour >> 8 & 255, colour & 255], np.float64)


def four(v):
    """A channel stored in four bits by the image library's rule (127 keeps
    8 of 15), read back."""
    return ((v - (v >> 4) + 8) >> 4) * 17


def shadow_texels(raster, colour):
    """The glyph page of a raster in a colour with the soft shadow: the
    coverage summed over the 5 x 5 pixels around each pixel (nothing beyond
    the raster), a twelfth of it picks one of 16 strengths of black under
    the text. The font's levels leave the ramp linear: alpha is coverage
    times the colour's alpha, the colour the text's."""
    a, text = colour >> 24, [colour >> 16 & 255, colour >> 8 & 255, colour & 255]
    h, w = raster.shape
    padded = np.pad(raster, 2)
    s = np.zeros_like(raster)
    for dy in range(5):
        for dx in range(5):
            s += padded[dy:dy + h, dx:dx + w]
    t = s // 12
    row = np.where(t >= 256, 15, t // 16)
    alpha = np.where(raster >= 255, a, raster * a // 255)
    black = np.where(row >= 0, (16 * row) * a // 255, 0)
    behind = (255 - black) * (255 - alpha) // 255
    cover = 255 - behind
    shadowed = t > 0
    out_a = np.where(shadowed, cover, alpha)
    chans = []
    for c in text:
        mixed = np.where(cover > 0, c * alpha // np.maximum(cover, 1), c)
        chans.append(np.where(shadowed, mixed, c))
    return four(out_a), four(chans[0]), four(chans[1]), four(chans[2])


class Picture:
    def __init__(self, h, w):
        self.rgb = np.zeros((h, w, 3), np.float64)
        self.unsure = np.zeros((h, w), bool)
        self.h, self.w = h, w

    def solid(self, x0, y0, x1, y1, colour):
        self.rgb[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)] = rgb(colour)
        self.unsure[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)] = False

    def blend(self, x0, y0, x1, y1, colour):
        """A translucent solid quad over what lies under it."""
        a = (colour >> 24) / 255.0
        under = self.rgb[y0:y1, x0:x1]
        self.rgb[y0:y1, x0:x1] = rgb(colour) * a + under * (1 - a)

    def texels(self, x0, y0, x1, y1, art, us, vs):
        """A quad of the art: us and vs map pixel positions to texel
        coordinates (piecewise linear knots). Where no texel is smaller than
        a pixel the filter is bilinear on the full-size art and the colour
        follows; where the art shrinks, a smaller mip level serves, and a
        pixel whose footprint holds one colour shows it, others may show a
        mix."""
        x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, self.w), min(y1, self.h)
        if x1 <= x0 or y1 <= y0:
            return
        ah, aw, _ = art.shape
        # The device samples a pixel at its top-left corner.
        u = np.interp(np.arange(x0, x1), *zip(*us))
        v = np.interp(np.arange(y0, y1), *zip(*vs))
        step = max(float(np.abs(np.diff(u)).max(initial=0)), float(np.abs(np.diff(v)).max(initial=0)))
        if step <= 1:
            iu, iv = np.floor(u - 0.5).astype(int), np.floor(v - 0.5).astype(int)
            fu, fv = (u - 0.5 - iu)[None, :, None], (v - 0.5 - iv)[:, None, None]
            cu0, cu1 = np.clip(iu, 0, aw - 1), np.clip(iu + 1, 0, aw - 1)
            cv0, cv1 = np.clip(iv, 0, ah - 1), np.clip(iv + 1, 0, ah - 1)
            top = art[cv0][:, cu0] * (1 - fu) + art[cv0][:, cu1] * fu
            bottom = art[cv1][:, cu0] * (1 - fu) + art[cv1][:, cu1] * fu
            self.rgb[y0:y1, x0:x1] = top * (1 - fv) + bottom * fv
            self.unsure[y0:y1, x0:x1] = False
            return
        # Trilinear over two levels reaches three steps each way.
        reach = 3 * step
        cols = [np.arange(int(np.floor(c - reach - 0.5)), int(np.floor(c + reach - 0.5)) + 2) % aw for c in u]
        rows = [np.arange(int(np.floor(r - reach - 0.5)), int(np.floor(r + reach - 0.5)) + 2) % ah for r in v]
        colmin = np.stack([art[:, c].min(axis=1) for c in cols], axis=1)
        colmax = np.stack([art[:, c].max(axis=1) for c in cols], axis=1)
        lo = np.stack([colmin[r].min(axis=0) for r in rows])
        hi = np.stack([colmax[r].max(axis=0) for r in rows])
        self.rgb[y0:y1, x0:x1] = lo
        self.unsure[y0:y1, x0:x1] = np.any(hi - lo > TOLERANCE, axis=2)

    def text(self, raster, texels, x, y):
        a, r, g, b = texels
        h, w = raster.shape
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, self.w), min(y + h, self.h)
        if right <= left or bottom <= top:
            return
        cut = (slice(top - y, bottom - y), slice(left - x, right - x))
        alpha = a[cut][..., None] / 255.0
        ink = np.stack([r[cut], g[cut], b[cut]], axis=-1).astype(np.float64)
        shown = self.rgb[top:bottom, left:right]
        drawn = a[cut] > 0
        shown[drawn] = (ink * alpha + shown * (1 - alpha))[drawn]
        cov = raster[cut]
        self.unsure[top:bottom, left:right] |= (cov > 0) & (cov < 255)


def thirds_knots(a0, a1, size):
    """Texel coordinates along one axis of a nine-part border: corners a
    third of the art at their own scale, the middle stretched; a side too
    short for both corners splits them in the middle."""
    inset = size / 3
    if a1 - a0 > 2 * inset:
        lo, hi = a0 + inset, a1 - inset
        tlo = 0.5 + (size - 1) * inset / size
        thi = 0.5 + (size - 1) * (1 - inset / size)
    else:
        lo = hi = (a0 + a1) / 2
        tlo = lo - a0
        thi = size - (a1 - hi)
    return [(a0, 0.5), (lo, tlo), (hi, thi), (a1, size - 0.5)]


def world(tools, out, face, height, first):
    sys.path.insert(0, tools)
    from worldlib import uiart
    data, term = world_range(tools, face, height, first)
    with open(os.path.join(out, "font.bin"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, "font.txt"), "w") as f:
        f.write("%d\n" % term)
    for base_id, _, writer in uiart.writers():
        with open(os.path.join(out, "%d.atex" % base_id), "wb") as f:
            f.write(writer())


def check(compose, tools, capture, spec, arts):
    """The faults of one picture against its composition; 0 when none."""
    shown = read_ppm(capture)
    h, w, _ = shown.shape
    picture = Picture(h, w)
    glyphs, height = None, 0

    def art(base_id):
        if base_id not in arts:
            arts[base_id] = art_rgb(tools, base_id)
        return arts[base_id]

    def reach(codes):
        return compose.label_raster(glyphs, codes, height).shape[1] if codes else 0

    for line in open(spec):
        f = line.split()
        if not f:
            continue
        if f[0] == "font":
            height, first, term = int(f[2]), int(f[3]), int(f[4])
            glyphs = compose.records(open(f[1], "rb").read(), first, term)
        elif f[0] == "bg":
            picture.solid(0, 0, w, h, int(f[1], 16))
        elif f[0] == "solid":
            picture.solid(*(int(v) for v in f[1:5]), int(f[5], 16))
        elif f[0] == "thirds":
            x0, y0, x1, y1, base_id, aw, ah = (int(v) for v in f[1:8])
            picture.texels(x0, y0, x1, y1, art(base_id), thirds_knots(x0, x1, aw), thirds_knots(y0, y1, ah))
        elif f[0] == "image":
            x0, y0, x1, y1, base_id, aw, ah, ix, iy, iw, ih = (int(v) for v in f[1:12])
            picture.texels(x0, y0, x1, y1, art(base_id), [(x0, ix + 0.5), (x1, ix + iw - 0.5)],
                           [(y0, iy + 0.5), (y1, iy + ih - 0.5)])
        elif f[0] == "label":
            x0, y0, x1, y1 = (float(v) for v in f[1:5])
            flags, colour, effects = int(f[5], 16), int(f[6], 16), int(f[7], 16)
            codes = [int(c, 16) for c in f[8].split(",")]
            raster = compose.label_raster(glyphs, codes, height)
            width = raster.shape[1]
            # The layout's own rules, bottom-up: the line's left (or its
            # centre) and its bottom, each rounded to the pixel.
            x = (x0 + x1) / 2 - width / 2 if flags & CENTRE else x0
            bottom_up = (h - y1 + h - y0) / 2 - height / 2 if flags & VCENTRE else h - y0 - height
            tx, ty = round(x), h - (round(bottom_up) + height)
            # The glyph page's band holds an empty column on each side; the
            # text's quad shows the left one, where a shadow may fall.
            raster = np.pad(raster, ((0, 0), (1, 0)))
            tx -= 1
            texels = shadow_texels(raster, colour) if effects & SOFT_SHADOW else compose.page_texels(raster, colour)
            picture.text(raster, texels, tx, ty)
        elif f[0] == "caret":
            x0, y0, x1, y1, at = (int(v) for v in f[1:6])
            codes = [int(c, 16) for c in f[7].split(",")] if len(f) > 7 else []
            x = x0 + reach(codes[:at])
            left = min(max(x - 1, x0), x1 - 2)
            picture.solid(left, y0, left + 2, y1, int(f[6], 16))
        elif f[0] == "selection":
            x0, y0, x1, y1, first, last = (int(v) for v in f[1:7])
            codes = [int(c, 16) for c in f[8].split(",")]
            picture.blend(max(x0 + reach(codes[:first]), x0), y0, min(x0 + reach(codes[:last]), x1), y1,
                          int(f[7], 16))
    want = np.rint(picture.rgb).astype(np.int64)
    diff = np.abs(shown - want).max(axis=2)
    wrong = (diff > TOLERANCE) & ~picture.unsure
    for y, x in np.argwhere(wrong)[:12]:
        print("at %d,%d: shown %s, composed %s" % (x, y, shown[y, x], want[y, x]))
    print(os.path.basename(capture), "compared", int((~picture.unsure).sum()), "wrong", int(wrong.sum()))
    out = np.where(picture.unsure[..., None], 255 - want // 2, want).astype(np.uint8)
    with open(capture[:-4] + "-composed.ppm", "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h))
        f.write(out.tobytes())
    return int(wrong.sum())


def main(argv):
    sys.path.insert(0, argv[1])
    import frglcompose as compose
    tools = argv[2]
    if argv[3] == "world":
        world(tools, argv[4], argv[5], int(argv[6]), int(argv[7]))
        return 0
    arts, wrong = {}, 0
    for capture, spec in zip(argv[4::2], argv[5::2]):
        wrong += check(compose, tools, capture, spec, arts)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
