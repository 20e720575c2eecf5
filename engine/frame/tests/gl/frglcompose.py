#!/usr/bin/python3
"""What a frame with a label and an image should look like, composed with
numpy from the local world's files: the glyph records of a world font range
and a placeholder art file, read here and laid out by the rules of glyph
records, the pen, the colour ramp and the "ARGB 4444" glyph pages, apart
from the C++.

Usage: frglcompose.py TOOLS OUT FACE HEIGHT FIRST TEXT COLOUR TX TY
                      ART INDEX SIDE IX IY WIDTH HEIGHT BACKGROUND

Writes into the folder OUT the world's range file (font.bin), the art file
at its first level (art.atex) and the composed picture (want.bin: WIDTH x
HEIGHT little-endian words, rows top first, each 0xRRGGBB or 1 where a pixel
may take either of two colours and is not compared). TEXT is its codes in
hex, joined by commas; the label's glyph raster has its top-left pixel at
(TX, TY), the image (cell INDEX of SIDE x SIDE pixels, added to what lies
under it) at (IX, IY). Colours are hexadecimal ARGB. Prints the label's
raster width and height.
"""

import os
import sys

import numpy as np

COVERAGE = [0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255]
UNSURE = 1


# ---- glyph records ------------------------------------------------------
class Nibbles:
    def __init__(self, data, offset):
        self.data, self.at = data, 2 * offset

    def get(self):
        b = self.data[self.at // 2]
        v = b & 15 if self.at % 2 == 0 else b >> 4
        self.at += 1
        return v

    def small(self):
        v = self.get()
        return v if v < 8 else (v & 7) | (self.get() << 3)

    def run(self):
        v = self.get()
        if v < 15:
            return v + 1
        count = 16
        while True:
            v = self.get()
            count += v
            if v < 15:
                return count

    def end(self):
        return (self.at + 1) // 2


def records(data, first, term):
    """code -> (top, width, height, coverage rows) for the codes of a range."""
    out, offset = {}, 0
    for code in range(first, term):
        if offset >= len(data):
            break
        n = Nibbles(data, offset)
        top, width, height = n.small(), n.small() + 1, n.small() + 1
        kind = n.get()
        pixels = []
        if kind in (0, 15):
            value = 255 if kind == 15 else 0
            while len(pixels) < width * height:
                pixels += [value] * n.run()
                value = 255 - value
        else:
            while len(pixels) < width * height:
                code_ = n.get()
                if code_ in (0, 15):
                    pixels += [COVERAGE[code_]] * n.run()
                else:
                    pixels.append(COVERAGE[code_])
        out[code] = (top, width, height, np.array(pixels[:width * height], dtype=np.int64).reshape(height, width))
        offset = n.end()
    return out


# ---- layout -------------------------------------------------------------
def is_letter(c):
    return 65 <= c <= 90 or 97 <= c <= 122 or 192 <= c <= 383


def profile(glyph, cell, cutoff, letter):
    """(valid, left[4], width[4]): the ink of each quarter of the cell."""
    top, width, height, cov = glyph
    if not letter:
        return False, [0] * 4, [width] * 4
    total = max(top + height, cell)
    left, right = [None] * 4, [None] * 4
    for r in range(height):
        q = 4 * (top + r) // total
        xs = [x for x in range(width) if cov[r, x] >= cutoff]
        if xs:
            left[q] = min(xs) if left[q] is None else min(left[q], min(xs))
            right[q] = max(xs) if right[q] is None else max(right[q], max(xs))
    return True, [l or 0 for l in left], [0 if l is None else right[q] - l + 1 for q, l in enumerate(left)]


class Pen:
    def __init__(self):
        self.origin, self.edge = 0, [0] * 4

    def skip(self, gap):
        m = max([self.origin] + self.edge)
        self.origin, self.edge = m + gap, [m + gap] * 4
        return m

    def place(self, prof, spacing):
        valid, left, width = prof
        if valid:
            reach = 0
            for q in range(4):
                if width[q]:
                    c = self.edge[q] - left[q] if left[q] <= self.edge[q] else self.edge[q]
                    self.origin = max(self.origin, c)
                    reach = max(reach, left[q] + width[q])
            self.origin += spacing
            b = reach // 3
            for e in self.edge:
                if e >= b:
                    self.origin = max(self.origin, e - b)
        else:
            self.origin = max([self.origin] + self.edge) + spacing
        return self.origin

    def advance(self, prof):
        valid, left, width = prof
        if valid:
            for q in range(4):
                ink = self.origin + left[q] + width[q] if width[q] else self.origin
                self.edge[q] = max(ink, self.edge[q])
            return max([self.origin] + self.edge)
        e = max(self.origin + width[0], max(self.edge))
        self.edge = [e] * 4
        return e


def label_raster(glyphs, text, cell, bold=False, underline=False):
    """The coverage of a line of text: cell rows, as wide as its reach. Bold
    text keeps one more pixel between glyphs (its ink spreads one pixel to
    the right, see embolden); an underline inks the raster's last row."""
    cutoff, spacing, space = 127, (cell + 23) // 24 + (1 if bold else 0), (cell + 3) // 4
    pen, width, placed = Pen(), 0, []
    for c in text:
        glyph = glyphs.get(c) if c != 32 else None
        if glyph:
            prof = profile(glyph, cell, cutoff, is_letter(c))
            origin = pen.place(prof, spacing)
            reach = pen.advance(prof)
            placed.append((origin, glyph))
        else:
            reach = pen.skip(space) + space
        width = max(width, reach)
    raster = np.zeros((cell, width), dtype=np.int64)
    for origin, (top, w, h, cov) in placed:
        rows = min(h, max(0, cell - top))
        cols = min(w, width - origin)
        if rows > 0 and cols > 0:
            view = raster[top:top + rows, origin:origin + cols]
            np.maximum(view, cov[:rows, :cols], out=view)
    if underline:
        raster[cell - 1, :] = 255
    return raster


def embolden(raster):
    """The bold page: each pixel the larger of its own coverage and that of
    its left neighbour; the first column keeps its own."""
    out = raster.copy()
    np.maximum(out[:, 1:], raster[:, :-1], out=out[:, 1:])
    return out


def narrow(v):
    """A channel in four bits by the image library's rule, widened back."""
    v = np.asarray(v)
    return ((v - (v >> 4) + 8) >> 4) * 17


def page_texels(raster, colour):
    """The glyph page's texels (alpha, red, green, blue as 0-255 floats) of a
    raster in a colour: the ramp's alpha is coverage times the colour's
    alpha, its colour the text's, each stored in four bits."""
    a, r, g, b = colour >> 24, colour >> 16 & 255, colour >> 8 & 255, colour & 255
    alpha = np.where(raster >= 255, a, raster * a // 255)
    return [narrow(alpha), narrow(np.full_like(raster, r)), narrow(np.full_like(raster, g)),
            narrow(np.full_like(raster, b))]


# Text effects the glyph page's converters draw, and those they have.
BOLD, INVERSE, OUTLINE, SHADOW, SHADOW_INVERSE, SOFT_SHADOW = 0x1, 0x4, 0x8, 0x10, 0x20, 0x40
CONVERTED = 0x7D
CONVERTERS = (0, BOLD, INVERSE, OUTLINE, SHADOW, SHADOW_INVERSE, SOFT_SHADOW)


def effect_texels(raster, colour, effects):
    """The glyph page's texels (alpha, red, green, blue as 0-255) of a band
    holding RASTER, drawn with EFFECTS in COLOUR. RASTER is what the band's
    quad shows, so it includes the band's empty column before the line.
    Each pixel takes its coverage's entry of the colour ramp, plain or over
    black of one of 16 strengths as the effect's rule picks (nothing lies
    beyond the band); a combination of effects that no converter draws is
    drawn plainly. The fonts' levels leave the ramp linear: alpha is
    coverage times the colour's alpha, the colour the text's."""
    a8, text = colour >> 24, [colour >> 16 & 255, colour >> 8 & 255, colour & 255]
    h, w = raster.shape
    effect = effects & CONVERTED
    if effect not in CONVERTERS:
        effect = 0
    padded = np.pad(raster, 2)

    def around(d):
        s = np.zeros_like(raster)
        for dy in range(2 - d, 3 + d):
            for dx in range(2 - d, 3 + d):
                s += padded[dy:dy + h, dx:dx + w]
        return s

    def at(dx, dy):
        return padded[2 + dy:2 + dy + h, 2 + dx:2 + dx + w]

    cov, row = raster, np.full_like(raster, -1)
    if effect == BOLD:
        cov = np.maximum(raster, np.pad(raster, ((0, 0), (1, 0)))[:, :w])
    elif effect == INVERSE:
        cov = 255 - raster
    elif effect == OUTLINE:
        s = around(1)
        row = np.where(s >= 512, 15, np.where(s >= 2, s // 32, -1))
    elif effect in (SHADOW, SHADOW_INVERSE):
        b = at(-1, -1) if effect == SHADOW else at(1, 1)
        row = np.where(b > 0, b // 16, -1)
    elif effect == SOFT_SHADOW:
        t = around(2) // 12
        row = np.where(t >= 256, 15, np.where(t > 0, t // 16, -1))

    def alpha(v):
        return np.where(v >= 255, a8, v * a8 // 255)

    own = alpha(cov)
    black = alpha(16 * np.maximum(row, 0))
    cover = 255 - (255 - black) * (255 - own) // 255
    over = row >= 0
    out_a = np.where(over, cover, own)
    chans = [np.where(over & (cover > 0), c * own // np.maximum(cover, 1), c) for c in text]
    return [narrow(out_a)] + [narrow(c) for c in chans]


# ---- art ------------------------------------------------------------------
def art_pixels(tools, base_id):
    """The placeholder's first level as its blocks show, and its file."""
    sys.path.insert(0, tools)
    from worldlib import atex, textures
    _, _, fmt, side, frame = next(t for t in textures.TEXTURES if t[0] == base_id)
    assert frame is None and fmt == atex.DXT1
    across = side // 4
    background = textures.colour_of(base_id)
    ink = textures.ink_of(background)
    digits = textures.digit_blocks(str(base_id), across, across)
    rgb = np.zeros((side, side, 3), dtype=np.int64)
    for y in range(across):
        for x in range(across):
            colour = ink if (x, y) in digits else background
            ends, index = textures.colour_part(colour, fmt)
            shown = atex.shown_colour(ends, index)
            rgb[4 * y:4 * y + 4, 4 * x:4 * x + 4] = [shown >> 16 & 255, shown >> 8 & 255, shown & 255]
    return rgb, textures.placeholder(base_id, fmt, side, frame)


def main(argv):
    (tools, out, face, height, first, text, colour, tx, ty, art, index, side, ix, iy, width, rows,
     background) = argv[1:]
    height, first, tx, ty, art, index, side, ix, iy, width, rows = (
        int(v) for v in (height, first, tx, ty, art, index, side, ix, iy, width, rows))
    colour, background = int(colour, 16), int(background, 16)
    codes = [int(c, 16) for c in text.split(",")]
    sys.path.insert(0, tools)
    from worldlib import fonts

    entry = next(f for f in fonts.files() if f[1] == face and f[2] == height and f[3] == first)
    data = entry[5]()
    with open(os.path.join(out, "font.bin"), "wb") as f:
        f.write(data)
    rgb_art, art_file = art_pixels(tools, art)
    with open(os.path.join(out, "art.atex"), "wb") as f:
        f.write(art_file)

    picture = np.zeros((rows, width, 3), dtype=np.float64)
    picture[:, :] = [background >> 16 & 255, background >> 8 & 255, background & 255]
    unsure = np.zeros((rows, width), dtype=bool)

    # The image: texel for pixel but for the half-texel inset of its texture
    # coordinates, so a pixel beside a change of colour may show either.
    per_row = rgb_art.shape[1] // side
    cx, cy = index % per_row * side, index // per_row * side
    cell = rgb_art[cy:cy + side, cx:cx + side]
    # Added to what lies under it (the list's texture op).
    picture[iy:iy + side, ix:ix + side] = np.minimum(picture[iy:iy + side, ix:ix + side] + cell, 255)
    for axis in (0, 1):
        changed = np.any(np.diff(cell, axis=axis) != 0, axis=2)
        pad = [(0, 0), (0, 0)]
        pad[axis] = (1, 0)
        before = np.pad(changed, pad)
        pad[axis] = (0, 1)
        after = np.pad(changed, pad)
        unsure[iy:iy + side, ix:ix + side] |= before | after

    # The label: raster column k shows at pixel TX + k, inside the text's
    # box (TX to TX + its width); nothing of it shows beside the box.
    raster = label_raster(records(data, first, entry[4]), codes, height)
    a, r, g, b = page_texels(raster, colour)
    h, w = a.shape
    alpha = (a / 255.0)[:, :, None]
    text_rgb = np.stack([r, g, b], axis=2).astype(np.float64)
    under = picture[ty:ty + h, tx:tx + w]
    picture[ty:ty + h, tx:tx + w] = text_rgb * alpha + under * (1 - alpha)

    words = np.rint(picture).astype(np.uint32)
    result = words[:, :, 0] << 16 | words[:, :, 1] << 8 | words[:, :, 2]
    result[unsure] = UNSURE
    with open(os.path.join(out, "want.bin"), "wb") as f:
        f.write(result.astype("<u4").tobytes())
    print(w, h)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
