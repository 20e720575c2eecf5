#!/usr/bin/python3
"""Texts as the frame system lays them out in a rectangle and the device
shows them, composed from the world's glyph files for the screen tests.

A text is broken into lines that fit the rectangle's width (at a space or
line break, or where a wide character allows; a word too long for the width
is cut), the lines are placed across (left, centred, right) and down (top,
centred, bottom) with a gap of 2 between them, each line's place rounded to
the pixel (ties to even), as many lines as the height holds. Each line is
one glyph raster, laid out by the pen (glyph records, kerning profiles of
letters, spacing and space width from the font's height, frglcompose.py),
its coverage turned into the glyph page's "ARGB 4444" texels in the text's
colour and blended over what lies under it. Raster column k shows at pixel
x + k and row r of the font's cell at the line's top row + r: the text
quads sample the page texel for pixel.

Coordinates are those of the frame system: x to the right, y upwards, in
pixels (the frame unit is one pixel at the screens the tests use).

Effect flags (bold, inverse, outline, the shadows) are drawn as the glyph
page's converters draw them (frglcompose.effect_texels); of bold, outline,
shadow and soft shadow one survives, as the frame system keeps it.

Usage (for the OpenGL tests): text_picture.py TOOLS OUT WIDTH HEIGHT
    BACKGROUND FACE FONTHEIGHT [SPACING] -- then per text: X0 Y0 X1 Y1 FLAGS
    COLOUR CODES (hex, joined by commas; "-" for none); FLAGS may be
    LAYOUT:EFFECTS
writes OUT/font.bin (the face's first range at the height) and OUT/want.bin
(WIDTH x HEIGHT little-endian words 0xRRGGBB, rows top first). SPACING, when
given, replaces the font's gap between glyphs (a deliberately wrong
composition, so that a test can show it would be caught).
"""

import os
import sys

import numpy as np

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.join(os.path.dirname(TOOLS), "engine", "frame", "tests", "gl"))
import frglcompose  # noqa: E402

F = np.float32

# Layout flags.
CENTRE, RIGHT, VCENTRE, BOTTOM, SINGLE = 0x1, 0x2, 0x4, 0x8, 0x10
# Lines stand this far apart.
LINE_GAP = 2

# Characters that may not begin a line, that may not end one, and the wide
# ones, between which a line may break anywhere.
NOT_FIRST = frozenset([
    0x21, 0x22, 0x25, 0x27, 0x29, 0x2C, 0x2E, 0x3A, 0x3B, 0x3F, 0x5D, 0x7D, 0xB0, 0xB7, 0x2013, 0x2014,
    0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D,
    0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
    0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC,
    0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70,
    0xFF9E, 0xFF9F, 0xFFE0])
NOT_LAST = frozenset([
    0x28, 0x5B, 0x5C, 0x7B, 0xA5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
    0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6])
WIDE = ((0x3000, 0x9FAF), (0xAC00, 0xD7A3), (0xF900, 0xFAFF), (0xFF00, 0xFFDC))


def wide(c):
    return any(a <= c <= b for a, b in WIDE)


class Font:
    """A face at a pixel height: its glyphs of one range of the world's
    files, its gap between glyphs and its space width."""

    def __init__(self, glyphs, height, spacing=None):
        self.glyphs, self.height = glyphs, height
        self.spacing = (height + 23) // 24 if spacing is None else spacing
        self.space = (height + 3) // 4
        self._profiles = {}

    @classmethod
    def world(cls, face, height, first=33, spacing=None):
        from worldlib import fonts
        entry = next(f for f in fonts.files() if f[1] == face and f[2] == height and f[3] == first)
        data = entry[5]()
        font = cls(frglcompose.records(data, first, entry[4]), height, spacing)
        font.data = data
        return font

    def _walk(self, codes, limit=None):
        """(characters taken, width reached, [(origin, glyph)]) as the pen
        lays CODES out, stopping before a character that would pass LIMIT."""
        pen, width, placed, taken = frglcompose.Pen(), 0, [], 0
        for c in codes:
            if c == 0:
                break
            glyph = self.glyphs.get(c) if c != 32 else None
            trial = frglcompose.Pen()
            trial.origin, trial.edge = pen.origin, list(pen.edge)
            if glyph:
                prof = self._profiles.get(c)
                if prof is None:
                    prof = self._profiles[c] = frglcompose.profile(glyph, self.height, 127,
                                                                    frglcompose.is_letter(c))
                origin = trial.place(prof, self.spacing)
                reach = trial.advance(prof)
            else:
                origin, reach = None, trial.skip(self.space) + self.space
            if limit is not None and reach > limit:
                break
            pen = trial
            width = max(width, reach)
            taken += 1
            if glyph:
                placed.append((origin, glyph))
        return taken, width, placed

    def measure(self, codes, limit=None):
        taken, width, _ = self._walk(codes, limit)
        return taken, width

    def raster(self, codes):
        """The line's coverage: the cell's rows, as wide as the pen reached."""
        _, width, placed = self._walk(codes)
        raster = np.zeros((self.height, width), dtype=np.int64)
        for origin, (top, w, h, cov) in placed:
            rows, cols = min(h, max(0, self.height - top)), min(w, width - origin)
            if rows > 0 and cols > 0:
                view = raster[top:top + rows, origin:origin + cols]
                np.maximum(view, cov[:rows, :cols], out=view)
        return raster


_STYLES = []
_FONT_ROWS = []


def style_font(style):
    """(Font, colour) of a text style of the constant style table, with the
    font of its number at the first scale step, language 0."""
    import genconsttables
    from worldlib import fonts, gamedata
    if not _STYLES:
        _STYLES.extend(genconsttables.build()["textStyle"])
        _FONT_ROWS.extend(gamedata.constant_ids()["fonts"])
    number, _, red, green, blue = _STYLES[style]
    row = next(f for f in _FONT_ROWS if f["language"] == 0 and f["step"] == 0 and f["font"] == number)
    face = next(name for name, _, numbers in fonts.FACES if number in numbers)
    key = (face, row["height"])
    if key not in _FONTS:
        _FONTS[key] = Font.world(face, row["height"])
    return _FONTS[key], 0xFF000000 | red << 16 | green << 8 | blue


_FONTS = {}


def _break_allowed(codes, p, s):
    c = codes[p] if p < len(codes) else 0
    if p == s:
        return c <= 32
    before = codes[p - 1]
    if c > 32 and not wide(c) and not wide(before):
        return False
    return c not in NOT_FIRST and before not in NOT_LAST


def lines(font, codes, rect, flags):
    """The lines of CODES in RECT (x0, y0, x1, y1; y up): (first, count
    drawn, x, y of the line's bottom, width) each, placed and rounded."""
    x0, y0, x1, y1 = (F(v) for v in rect)
    fh = font.height
    width, height = (x1 - x0, y1 - y0) if x0 <= x1 and y0 <= y1 else (F(0), F(0))
    if flags & SINGLE:
        most = 1
    elif height > 4194303:
        most = 1000
    else:
        most = max(1, round(float((height + 2) / F(fh + 2))))
    codes = list(codes)
    remaining, at, found = len(codes), 0, []
    while len(found) < most and remaining > 0 and at < len(codes) and codes[at] != 0:
        start = at
        # The pixel limit the graphics core takes from a width in frame units.
        n, w = font.measure(codes[start:start + remaining], int((fh * float(width) + fh / 2) / fh))
        if flags & SINGLE:
            found.append((start, n, w))
            remaining -= n
            at = start + n
            continue
        e = next((i for i in range(start, start + n) if codes[i] == 10), start + n)
        if e >= len(codes) or codes[e] == 0 or e - start >= remaining:
            drawn_end, nxt = e, e
        else:
            p = next((q for q in range(e, start - 1, -1) if _break_allowed(codes, q, start)), None)
            if p is not None:
                nxt = p + 1 if codes[p] <= 32 else p
                drawn_end = p
                while drawn_end > start and codes[drawn_end - 1] <= 32:
                    drawn_end -= 1
            else:
                drawn_end, nxt = e, e
        if drawn_end - start < n:
            n, w = font.measure(codes[start:drawn_end])
        found.append((start, n, w))
        remaining -= nxt - start
        at = nxt
    count = len(found)
    step = F(fh + LINE_GAP)
    if flags & BOTTOM:
        y = y0 + F(count - 1) * step
    elif flags & VCENTRE:
        y = (y0 + y1) / F(2) + (F(count) * step - F(2)) / F(2) - F(fh)
    else:
        y = y1 - F(fh)
    y = min(y, y1)
    out = []
    for start, n, w in found:
        w = F(w)
        x = x1 - w if flags & RIGHT else ((x0 + x1) / F(2) - w / F(2) if flags & CENTRE else x0)
        out.append((start, n, int(round(float(x))), int(round(float(y))), int(w)))
        y = y - step
    return out


def reduce_effects(effects):
    """Of bold, outline, shadow and soft shadow at most one survives: bold,
    else outline, else soft shadow."""
    exclusive = frglcompose.BOLD | frglcompose.OUTLINE | frglcompose.SHADOW | frglcompose.SOFT_SHADOW
    if bin(effects & exclusive).count("1") < 2:
        return effects
    keep = frglcompose.BOLD if effects & frglcompose.BOLD else (
        frglcompose.OUTLINE if effects & frglcompose.OUTLINE else frglcompose.SOFT_SHADOW)
    return effects & ~exclusive | keep


def draw(picture, font, codes, rect, flags, colour, screen_h=None, at=(0, 0), effects=0):
    """CODES laid out in RECT drawn over PICTURE (float rgb, rows top
    first) with EFFECTS, changed in place; the lines (as `lines` gives
    them). PICTURE may be a part of a screen SCREEN_H high whose top left is
    at AT (x, y from the top left)."""
    screen_h = picture.shape[0] if screen_h is None else screen_h
    codes = list(codes)
    effects = reduce_effects(effects)
    if effects & frglcompose.BOLD:
        # Bold keeps one more pixel between glyphs.
        font = Font(font.glyphs, font.height, font.spacing + 1)
    placed = lines(font, codes, rect, flags)
    for start, n, x, y, _ in placed:
        raster = font.raster(codes[start:start + n])
        if not raster.size:
            continue
        if effects & frglcompose.CONVERTED:
            # The band's column before the line shows too, and an effect
            # may ink it.
            raster = np.pad(raster, ((0, 0), (1, 0)))
            x -= 1
            a, r, g, b = frglcompose.effect_texels(raster, colour, effects)
        else:
            a, r, g, b = frglcompose.page_texels(raster, colour)
        alpha = (a / 255.0)[:, :, None]
        ink = np.stack([r, g, b], axis=2).astype(np.float64)
        h, w = raster.shape
        x, top = x - at[0], screen_h - (y + font.height) - at[1]
        l, t = max(x, 0), max(top, 0)
        rr, bb = min(x + w, picture.shape[1]), min(top + h, picture.shape[0])
        if rr <= l or bb <= t:
            continue
        cut = (slice(t - top, bb - top), slice(l - x, rr - x))
        under = picture[t:bb, l:rr]
        picture[t:bb, l:rr] = ink[cut] * alpha[cut] + under * (1 - alpha[cut])
    return placed


def main(argv):
    tools, out, width, height, background, face, font_height = argv[1:8]
    rest = argv[8:]
    spacing = None
    if rest and rest[0] != "--":
        spacing, rest = int(rest[0]), rest[1:]
    assert rest and rest[0] == "--", argv
    rest = rest[1:]
    width, height, font_height = int(width), int(height), int(font_height)
    background = int(background, 16)
    sys.path.insert(0, tools)
    font = Font.world(face, font_height, spacing=spacing)
    with open(os.path.join(out, "font.bin"), "wb") as f:
        f.write(font.data)
    picture = np.zeros((height, width, 3), dtype=np.float64)
    picture[:, :] = [background >> 16 & 255, background >> 8 & 255, background & 255]
    assert len(rest) % 7 == 0, rest
    for i in range(0, len(rest), 7):
        x0, y0, x1, y1 = (float(v) for v in rest[i:i + 4])
        flags, _, effects = rest[i + 4].partition(":")
        flags, effects, colour = int(flags, 0), int(effects or "0", 0), int(rest[i + 5], 16)
        codes = [] if rest[i + 6] == "-" else [int(c, 16) for c in rest[i + 6].split(",")]
        draw(picture, font, codes, (x0, y0, x1, y1), flags, colour, effects=effects)
    words = np.rint(picture).astype(np.uint32)
    result = words[:, :, 0] << 16 | words[:, :, 1] << 8 | words[:, :, 2]
    with open(os.path.join(out, "want.bin"), "wb") as f:
        f.write(result.astype("<u4").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
