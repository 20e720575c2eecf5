"""The loading screen as the world's art and forms make it, composed for the
window tests: the picture of the map's region fills the screen (its
aspect kept, cut at the sides); the band across the top (its art
stretched whole, with the progress bar and its texts on it) and the band
along the bottom (its art in three quads: two caps, the right one mirrored,
and one stretched column between them; the map's name and the server's
address on it) are drawn over it; over the top band stand the progress
bar (the action look: skin 1 stretched over the filled share of its
client rectangle, the "N%" text centred on it with its soft shadow, its
frame over both; the fill's end is read from the screen and composed to
the pixel, N is the whole percentage that end stands for) and the
root's window buttons (their art at rest, as run_window_test composes
them). The screen must equal the picture within the tests' tolerance
everywhere. The texts are composed too, from the world's glyph files as
the frame system lays them out (frglcompose.py): the map's name and the
server's address as they must read, the status texts under the bar read
back from the screen within what their texts allow (their numbers change
from run to run), each held to the same tolerance.

The bands sample their art as the device does: pixel k of a quad at the
quad's k (no half-pixel step), bilinear between the four nearest texels,
in y from the quad's bottom edge, whose place is rounded down to a whole
pixel."""

import os
import re
import struct
import sys

import numpy

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.join(os.path.dirname(TOOLS), "engine", "frame", "tests", "gl"))
import frglcompose  # noqa: E402
import run_window_test  # noqa: E402
import text_picture  # noqa: E402
import genconsttables  # noqa: E402
from worldlib import atex, fonts, fontwrite, gamedata, gameforms, loadingart, skinpaint  # noqa: E402

# The top band's share of the screen's height; the bottom band's height.
BAND_TOP_SHARE = 0.13020833
BAND_BOTTOM = 128
# The bottom band's caps (pixels) and where their art ends (u of 0..1); the
# band's texture coordinates as the band's code gives them.
BAND_CAP = 384
BAND_CAP_U = 0.75
BAND_U0 = 1.0 / 1024
BAND_V0, BAND_V_SPAN = 1.0 / 256, 254.0 / 256
# The progress bar's share of the width and its top (from the screen's
# top, a share of its height).
BAR_WIDTH_SHARE = 0.8
BAR_TOP_SHARE = 1.0 / 48
# The action look: its client border (left, bottom, right, top) and its
# frame (art 205424) over the client rectangle grown by (left, bottom,
# right, top), above the fill and the text, blended by its art's alpha and
# laid out in thirds of the art. The loading screen's bar shows skin 1 over
# its filled share and the share as "N%" centred in the frames' own style,
# in its own colour, one line, with the soft shadow (effect 0x40) besides
# the effects of the style and its font.
ACTION_CLIENT = (4, 2, 4, 2)
ACTION_FRAME_GROW = (3, 3, 4, 2)
ACTION_FRAME_ART, ACTION_FRAME_SIZE = 205424, 32
ACTION_SKIN_ART = 205420
ACTION_TEXT_COLOUR, ACTION_TEXT_EFFECTS = 0xFFF0F0F0, 0x40
# Rounding, borders and filtering at the bands' edges.
MARGIN = 4
# The texts: text styles of the map's name, the status texts and the bar
# (the frames' own, 0), of the server's address; the colours the screen
# sets; the gap between the bar and the status texts. The world's game
# server is its authentication host. Fonts at the interface's first scale
# step, language 0; glyphs of the first character range.
MISSION_STYLE, STATUS_STYLE, BAR_STYLE, SERVER_STYLE = 8, 8, 0, 2
MISSION_COLOUR, SERVER_COLOUR = 0xFFFFFFFF, 0xFF7F7F7F
STATUS_GAP = 4
# The action bar's client border: 2 at its top and 2 at its bottom.
BAR_BORDER = 4
GAME_SERVER = "127.0.0.1"
GLYPHS_FIRST, GLYPHS_TERM = 33, 127
LD_TEXT_FILES_LEFT = 686
# Layout flags: centred across, centred down, to the right.
CENTRE, VCENTRE, RIGHT = 0x1, 0x4, 0x2


def art(base_id):
    """The art of BASE_ID as its file stores it (h, w, 3); the pictures are
    opaque, each block showing its end colours exactly."""
    data = next(writer() for b, _, writer in loadingart.writers() if b == base_id)
    pixels = skinpaint.decode_file(data)
    assert (pixels[:, :, 3] == 255).all(), "art %d not opaque" % base_id
    return pixels[:, :, :3].astype(numpy.float64)


def region_art(map_id):
    """The loading art of map MAP_ID: its region's own for regions 1 to 26,
    else the default."""
    region = gamedata.constant_ids()["missions"][map_id]["region"]
    if 1 <= region <= loadingart.REGIONS:
        return loadingart.REGION_FIRST + region - 1
    return loadingart.REGION_DEFAULT


def stretched(image, width, height):
    """IMAGE filling WIDTH x HEIGHT pixels with its aspect kept, cut evenly
    on the sides that stand over, filtered between the four nearest
    texels. Its texture coordinates run from half a texel in to a whole
    texel short of the far sides, and pixel k's middle lies k from the
    quad's edge: along an axis of n pixels and `size` texels of which the
    share s shows, pixel k shows texel (size - 1.5) x ((1 - s) / 2 + s x k
    / n), in texel middles."""
    rows_h, cols_w = image.shape[0], image.shape[1]
    aspect, screen = cols_w / rows_h, width / height
    share_x, share_y = (screen / aspect, 1.0) if aspect >= screen else (1.0, aspect / screen)

    def axis(pixels, size, share):
        t = (size - 1.5) * ((1 - share) / 2 + share * numpy.arange(pixels) / pixels)
        low = numpy.floor(t).astype(int)
        return low, numpy.minimum(low + 1, size - 1), t - low
    ylo, yhi, fy = axis(height, rows_h, share_y)
    xlo, xhi, fx = axis(width, cols_w, share_x)
    rows = image[ylo] * (1 - fy)[:, None, None] + image[yhi] * fy[:, None, None]
    return rows[:, xlo] * (1 - fx)[None, :, None] + rows[:, xhi] * fx[None, :, None]


def sample(image, tx, ty):
    """IMAGE at texel coordinates TX (columns) and TY (rows), bilinear,
    clamped at the edges."""
    rows_h, cols_w = image.shape[0], image.shape[1]
    tx = numpy.clip(tx, 0, cols_w - 1)
    ty = numpy.clip(ty, 0, rows_h - 1)
    x0, y0 = numpy.floor(tx).astype(int), numpy.floor(ty).astype(int)
    x1, y1 = numpy.minimum(x0 + 1, cols_w - 1), numpy.minimum(y0 + 1, rows_h - 1)
    fx, fy = (tx - x0)[None, :, None], (ty - y0)[:, None, None]
    top = image[y0][:, x0] * (1 - fx) + image[y0][:, x1] * fx
    low = image[y1][:, x0] * (1 - fx) + image[y1][:, x1] * fx
    return top * (1 - fy) + low * fy


def band_top(width, height):
    """The top band's rows: its art stretched over the whole width and the
    band's height, the band's lower edge rounded down."""
    image = art(loadingart.BAND_TOP)
    rows = height - int(numpy.floor(height - height * BAND_TOP_SHARE))
    k = numpy.arange(rows, dtype=numpy.float64)
    x = numpy.arange(width, dtype=numpy.float64)
    return sample(image, x / width * image.shape[1] - 0.5, (k + 1) / rows * image.shape[0] - 0.5)


def band_bottom(width):
    """The bottom band's rows: the left cap from the art's left edge to
    BAND_CAP_U, one column of the art stretched between the caps, the right
    cap mirrored; on a screen too narrow for both caps each takes half, cut
    short at the caps' own scale."""
    image = art(loadingart.BAND_BOTTOM)
    cap, cap_u = float(BAND_CAP), BAND_CAP_U
    if width - BAND_CAP < BAND_CAP:
        cap = width / 2.0
        cap_u = BAND_CAP_U * cap / BAND_CAP
    x1, x2 = round(cap), round(width - cap)
    x = numpy.arange(width, dtype=numpy.float64)
    u = numpy.where(x < x1, BAND_U0 + (cap_u - BAND_U0) * x / x1,
                    numpy.where(x < x2, cap_u, cap_u - cap_u * (x - x2) / max(width - x2, 1)))
    k = numpy.arange(BAND_BOTTOM, dtype=numpy.float64)
    v = BAND_V0 + BAND_V_SPAN * k / BAND_BOTTOM
    return sample(image, u * image.shape[1] - 0.5, v * image.shape[0] - 0.5)


def four_bits(v):
    """A channel as the glyph pages keep it, narrowed to four bits by the
    device's rule and widened back."""
    return frglcompose.narrow(v)


_STYLES = []


def style_font(style):
    """(Font, colour) of a text style at the first scale step, language 0."""
    return style_text(style)[:2]


def style_text(style):
    """(Font, colour, effects of the style and its font) of a text style at
    the first scale step, language 0."""
    if not _STYLES:
        _STYLES.extend(genconsttables.build()["textStyle"])
    number, effects, red, green, blue = _STYLES[style]
    row = next(f for f in gamedata.constant_ids()["fonts"]
               if f["language"] == 0 and f["step"] == 0 and f["font"] == number)
    face = next(name for name, _, numbers in fonts.FACES if number in numbers)
    return Font(face, row["height"]), 0xFF000000 | red << 16 | green << 8 | blue, effects | row["flags"]


class Font:
    """A face at a height from the world's glyph file of the first range;
    a line's coverage as the frame system's pen lays it out."""
    _made = {}

    def __new__(cls, face, height):
        if (face, height) not in cls._made:
            font = super().__new__(cls)
            path = next(p for name, p, _ in fonts.FACES if name == face)
            font.height = height
            font.glyphs = frglcompose.records(fontwrite.render_cell(path, height, GLYPHS_FIRST, GLYPHS_TERM),
                                              GLYPHS_FIRST, GLYPHS_TERM)
            cls._made[(face, height)] = font
        return cls._made[(face, height)]

    def raster(self, text):
        assert all(c == " " or GLYPHS_FIRST <= ord(c) < GLYPHS_TERM for c in text), text
        raster = frglcompose.label_raster(self.glyphs, [ord(c) for c in text], self.height)
        # The glyph page's band holds an empty column left of the line.
        return numpy.pad(raster, ((0, 0), (1, 0)))


def line_at(font, raster, rect, flags, height):
    """Where (x, y from the top left) a line's raster stands in RECT (x0,
    y0, x1, y1 from the top left) as the frame system places it: across by
    FLAGS, down at the top or centred, each rounded to the pixel in its own
    upward y as the program rounds a float: halves to even (a centred line
    of an odd width stands on a half)."""
    x0, y0, x1, y1 = rect
    reach = raster.shape[1] - 1
    x = x1 - reach if flags & RIGHT else ((x0 + x1) / 2 - reach / 2 if flags & CENTRE else x0)
    low, high = height - y1, height - y0
    y = (low + high) / 2 - font.height / 2 if flags & VCENTRE else high - font.height
    return pixel(x) - 1, height - (pixel(y) + font.height)


def pixel(v):
    """V rounded to the pixel as the program does it: in single precision,
    halves to even."""
    return int(numpy.rint(numpy.float32(v)))


def draw_line(picture, font, colour, text, rect, flags, upto=None):
    """TEXT drawn over PICTURE (float rgb, changed in place) in COLOUR; the
    pixel box (x0, y0, x1, y1) it covers, the first UPTO columns when
    given."""
    raster = font.raster(text)
    x, y = line_at(font, raster, rect, flags, picture.shape[0])
    cover = raster[:, :upto] if upto is not None else raster
    a = colour >> 24
    alpha = four_bits(numpy.where(cover >= 255, a, cover * a // 255)) / 255.0
    ink = numpy.array([four_bits(colour >> shift & 255) for shift in (16, 8, 0)], dtype=numpy.float64)
    h, w = cover.shape
    left, top = max(x, 0), max(y, 0)
    right, bottom = min(x + w, picture.shape[1]), min(y + h, picture.shape[0])
    if right > left and bottom > top:
        a_cut = alpha[top - y:bottom - y, left - x:right - x][..., None]
        under = picture[top:bottom, left:right]
        picture[top:bottom, left:right] = ink * a_cut + under * (1 - a_cut)
    return x, y, x + w, y + h


# Number fields of the status texts; how many characters after a number
# tell where it ends.
FIELD = re.compile(r"%num\d+%")
LOOKAHEAD = 2
# Columns at the right end of a partial line that a later glyph may still
# reach into.
SHAVE = 3


def read_line(shown, art, font, colour, rect, flags, formats, tolerance):
    """The text of one of FORMATS (world texts with number fields) that
    SHOWN (the screen) shows in RECT over ART, or None. A left-aligned
    line is read one digit at a time (each partial reading composed and
    compared as far as it reaches); a line placed by its width is tried
    whole with numbers up to 999."""
    def shows(text, partial):
        picture = art.astype(numpy.float64)
        upto = None
        if partial:
            upto = max(font.raster(text).shape[1] - SHAVE, 1)
        x0, y0, x1, y1 = draw_line(picture, font, colour, text, rect, flags, upto)
        x0, y0 = max(x0, 0), max(y0, 0)
        if x1 <= x0 or y1 <= y0:
            return False
        return bool(numpy.abs(shown[y0:y1, x0:x1] - numpy.rint(picture[y0:y1, x0:x1])).max() <= tolerance)

    for fmt in formats:
        parts = FIELD.split(fmt)
        if len(parts) == 1:
            if shows(fmt, False):
                return fmt
            continue
        if flags & (RIGHT | CENTRE):
            assert len(parts) == 2, fmt
            found = next((t for t in (parts[0] + str(n) + parts[1] for n in range(1000)) if shows(t, False)), None)
            if found is not None:
                return found
            continue
        text = parts[0]
        for literal in parts[1:]:
            number = ""
            while text is not None:
                if number and shows(text + number + literal[:LOOKAHEAD], True):
                    text, number = text + number + literal, None
                    break
                digits = [d for d in "0123456789" if len(number) < 10 and shows(text + number + d, True)]
                if len(digits) != 1:
                    text = None
                else:
                    number += digits[0]
            if text is None:
                break
        if text is not None and shows(text, False):
            return text
    return None


def frame_art():
    """The action frame's art as (colour rgb, alpha (32, 32) of 0..1): the
    world writes it in one colour, opaque or clear by block."""
    data = next(writer() for b, _, writer in loadingart.writers() if b == ACTION_FRAME_ART)
    fmt, width, height, levels, _ = atex.decode(data)
    assert fmt == atex.DXT5 and width == height == ACTION_FRAME_SIZE, (fmt, width, height)
    across = width // 4
    alpha = numpy.zeros((height, width), dtype=numpy.float64)
    colours = set()
    for i in range(across * (height // 4)):
        block = levels[0][16 * i:16 * i + 16]
        assert block[0] == block[1] and block[2:8] == bytes(6), "block %d not of one alpha" % i
        ends, indices = struct.unpack_from("<II", block, 8)
        colours.add(atex.shown_colour(ends, indices) & 0xFFFFFF)
        y, x = 4 * (i // across), 4 * (i % across)
        alpha[y:y + 4, x:x + 4] = block[0] / 255.0
    assert len(colours) == 1, colours
    shown = colours.pop()
    return numpy.array([shown >> 16 & 255, shown >> 8 & 255, shown & 255], dtype=numpy.float64), alpha


def _covered(edge, far):
    """The device's pixels over [EDGE, FAR): pixel k where edge <= k < far."""
    return numpy.arange(int(numpy.ceil(edge)), int(numpy.ceil(far)), dtype=numpy.float64)


def _third_lines(a0, a1, inset, size):
    """Positions and texture coordinates of one axis of an art laid out in
    thirds from A0 to A1 (rising): when the rectangle is too short for both
    insets they meet where the insets' shares put them."""
    half = 0.5 / size
    lo, hi = a0 + inset, a1 - inset
    if hi > lo:
        t_lo = half + (1 - 2 * half) * inset / size
        t_hi = half + (1 - 2 * half) * (1 - inset / size)
        return [(a0, half), (lo, t_lo)], [(hi, t_hi), (a1, 1 - half)], (lo, t_lo, hi, t_hi)
    split = a0 + 0.5 * (a1 - a0)
    return [(a0, half), (split, abs(split - a0) / size)], [(split, 1 - abs(a1 - split) / size), (a1, 1 - half)], None


def _axis(k, a0, a1, inset, size):
    """Texture coordinate (0..1 from the a0 side) at pixel positions K."""
    first, last, middle = _third_lines(a0, a1, inset, size)
    (p0, t0), (p1, t1) = first
    (q0, s0), (q1, s1) = last
    out = numpy.empty_like(k)
    low = k < p1
    high = k >= q0
    out[low] = t0 + (t1 - t0) * (k[low] - p0) / (p1 - p0)
    out[high] = s0 + (s1 - s0) * (k[high] - q0) / (q1 - q0)
    mid = ~low & ~high
    if mid.any():
        lo, t_lo, hi, t_hi = middle
        out[mid] = t_lo + (t_hi - t_lo) * (k[mid] - lo) / (hi - lo)
    return out


def _bar_rows(bar, height):
    """The client rectangle of BAR as (x0, x1, low, high) in upward y."""
    x0, top_down_low, x1, top_down_high = bar[0]
    return x0, x1, height - top_down_low, height - top_down_high


def _snapped(edge):
    return numpy.floor(edge + 0.5)


def draw_fill(picture, bar, end):
    """The skin stretched over the client rectangle from its left edge to
    END (changed in place), snapped to whole pixels and sampled as the
    frame is."""
    x0, _, low, high = _bar_rows(bar, picture.shape[0])
    x0, end, low, high = _snapped(x0), _snapped(end), _snapped(low), _snapped(high)
    cols, rows = _covered(x0, end), _covered(low, high)
    if end <= x0 or not len(cols) or not len(rows):
        return
    skin = art(ACTION_SKIN_ART)
    h, w = skin.shape[0], skin.shape[1]
    u = 0.5 / w + (1 - 1.0 / w) * (cols - x0) / (end - x0)
    # v runs from the art's top at the rectangle's top.
    v = 0.5 / h + (1 - 1.0 / h) * (high - (rows + 1)) / (high - low)
    part = sample(skin, u * w - 0.5, v * h - 0.5)
    r0 = picture.shape[0] - 1 - int(rows[-1])
    picture[r0:r0 + len(rows), int(cols[0]):int(cols[0]) + len(cols)] = part[::-1]


def draw_frame(picture, bar):
    """The frame over the client rectangle grown (changed in place); its
    pixel box (x0, y0, x1, y1 from the top left)."""
    height = picture.shape[0]
    x0, x1, low, high = _bar_rows(bar, height)
    colour, alpha = frame_art()
    gl, gb, gr, gt = ACTION_FRAME_GROW
    # The frame's rectangle is snapped to whole pixels; the device samples
    # pixel (k, r) at k across and r down from the top.
    ox0, ox1 = _snapped(x0 - gl), _snapped(x1 + gr)
    olow, ohigh = _snapped(low - gb), _snapped(high + gt)
    cols, rows = _covered(ox0, ox1), _covered(olow, ohigh)
    inset = ACTION_FRAME_SIZE / 3.0
    u = _axis(cols, ox0, ox1, inset, ACTION_FRAME_SIZE)
    # Upward: the art's bottom row at the rectangle's bottom.
    v = 1 - _axis(rows + 1, olow, ohigh, inset, ACTION_FRAME_SIZE)
    a = sample(alpha[..., None], u * ACTION_FRAME_SIZE - 0.5, v * ACTION_FRAME_SIZE - 0.5)[::-1]
    r0, c0 = height - 1 - int(rows[-1]), int(cols[0])
    under = picture[r0:r0 + len(rows), c0:c0 + len(cols)]
    picture[r0:r0 + len(rows), c0:c0 + len(cols)] = colour * a + under * (1 - a)
    return c0, r0, c0 + len(cols), r0 + len(rows)


def draw_percent(picture, bar, n):
    """The bar's text "N%" (changed in place): one line centred both ways
    in the client rectangle, in its colour and effects, the band's column
    before the line included."""
    height = picture.shape[0]
    x0, x1, low, high = _bar_rows(bar, height)
    _, font, colour, effects = bar
    raster = font.raster("%d%%" % n)
    x, y = line_at(font, raster, (x0, height - high, x1, height - low), CENTRE | VCENTRE, height)
    a, r, g, b = frglcompose.effect_texels(raster, colour, effects)
    alpha = (a / 255.0)[..., None]
    ink = numpy.stack([r, g, b], axis=2).astype(numpy.float64)
    h, w = raster.shape
    under = picture[y:y + h, x:x + w]
    picture[y:y + h, x:x + w] = ink * alpha + under * (1 - alpha)


def draw_bar(picture, bar, end, n):
    """The bar filled to END with the text "N%": the fill, the text over
    it, the frame over both (changed in place); the frame's pixel box."""
    draw_fill(picture, bar, end)
    draw_percent(picture, bar, n)
    return draw_frame(picture, bar)


def text_box(bar, height, percents):
    """The pixel box (x0, y0, x1, y1 from the top left) the bar's "N%"
    text takes for any of PERCENTS, centred in the client rectangle."""
    x0, x1, low, high = _bar_rows(bar, height)
    font = bar[1]
    boxes = []
    for n in percents:
        raster = font.raster("%d%%" % n)
        x, y = line_at(font, raster, (x0, height - high, x1, height - low), CENTRE | VCENTRE, height)
        boxes.append((x, y, x + raster.shape[1], y + raster.shape[0]))
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))


def percents_of(bar, end):
    """The whole percentages N whose fill ends at pixel END once snapped.
    The loading screen sets the bar's value to the download's whole
    percentage and leaves its maximum at 100, so the fill ends at
    snapped(x0 + width x N / 100) and the text reads "N%"; a pixel either
    way allows for the program's float arithmetic (a percentage is some 10
    pixels wide, so N stays one)."""
    x0, x1, _, _ = _bar_rows(bar, 0)
    width = x1 - x0
    return [n for n in range(101) if abs(_snapped(x0 + width * n / 100.0) - end) <= 1]


def read_bar(shown, composed, bar, tolerance):
    """(fill end, percentage) of the bar SHOWN shows over COMPOSED, or None:
    the skin from the client's left edge to the end, the percentage that
    end stands for as "N%" over it, the frame over both, held everywhere."""
    height = composed.shape[0]
    x0, x1, low, high = _bar_rows(bar, height)
    sx0, sx1 = int(_snapped(x0)), int(_snapped(x1))
    empty = composed.copy()
    fx0, fy0, fx1, fy1 = draw_frame(empty, bar)
    # Where the fill ends: the last column of the client (off the text)
    # that differs from the frame over nothing; under the text, every
    # column of the text's box.
    every = text_box(bar, height, range(101))
    differs = numpy.abs(shown[fy0:fy1, sx0:sx1] - numpy.rint(empty[fy0:fy1, sx0:sx1])).max(axis=2) > tolerance
    columns = numpy.arange(sx0, sx1)
    off_text = (columns < every[0]) | (columns >= every[2])
    filled = columns[differs.any(axis=0) & off_text]
    last = int(filled.max()) + 1 if len(filled) else sx0
    candidates = set(range(last - 2, last + 3))
    if every[0] - 2 <= last <= every[2] + 2:
        candidates |= set(range(every[0] - 2, every[2] + 3))
    for end in sorted(candidates):
        if not sx0 <= end <= sx1:
            continue
        for n in percents_of(bar, end):
            # The bar draws only within the frame's box.
            picture = empty
            picture[fy0:fy1, fx0:fx1] = composed[fy0:fy1, fx0:fx1]
            draw_bar(picture, bar, end, n)
            held = numpy.abs(shown[fy0:fy1, fx0:fx1] - numpy.rint(picture[fy0:fy1, fx0:fx1])).max(axis=2)
            if (held <= tolerance).all():
                return end, n
    return None


def compose(width, height, map_id):
    """What the loading screen of map MAP_ID must show: the picture with the
    bands' art, the bottom band's texts, the progress bar and the window
    buttons, the rows (y0, y1) where only the region's picture shows, the
    boxes (x0, y0, x1, y1 from the top left) where something of its own
    must show instead (none now), the rows of the bands' edges, and the status lines to read back:
    (font, colour, rect, flags, formats) each. The forms must put the map's
    name and the address on the bottom band."""
    forms = {name: (size, controls) for name, size, controls in gameforms.FORMS}
    (screen_w, screen_h), loading = forms["Loading"]
    top = int(numpy.ceil(height * BAND_TOP_SHARE))
    bottom = height - BAND_BOTTOM
    for name, x, y, w, h, letters, _, _ in loading:
        assert "B" in letters and "T" not in letters, (name, letters)
        assert screen_h - y <= BAND_BOTTOM, (name, y)
    picture = stretched(art(region_art(map_id)), width, height)
    upper = band_top(width, height)
    # The device covers the rows at or above the band's lower edge; the
    # art is still laid from that edge rounded down.
    covered = height - int(numpy.ceil(height - height * BAND_TOP_SHARE))
    picture[:covered] = upper[:covered]
    picture[bottom:] = band_bottom(width)
    # The bottom band's texts where the form places them (anchored to the
    # bottom, the map's name centred, the address to the right): the map's
    # name centred both ways in white, the address at the top left in grey.
    game = gamedata.Game()
    name_text = gamedata.constant_ids()["missions"][map_id]["name"]
    assert name_text in game.texts, "the world has no name for map %d" % map_id
    texts = {"Mission": (MISSION_STYLE, MISSION_COLOUR, CENTRE | VCENTRE, game.texts[name_text]),
             "ServerIp": (SERVER_STYLE, SERVER_COLOUR, 0, GAME_SERVER)}
    for name, x, y, w, h, letters, _, _ in loading:
        x0 = width - (screen_w - x) if "R" in letters else (x if "L" in letters else (width - w) // 2)
        y0 = height - (screen_h - y)
        style, colour, flags, text = texts.pop(name)
        draw_line(picture, style_font(style)[0], colour, text, (x0, y0, x0 + w, y0 + h), flags)
    assert not texts, "the form places no %s" % list(texts)
    # The bar: its top a share of the height down, as high as its own
    # style's text and 2 within its client border; the status texts 4
    # below it in their style, one at its left end, one at its right end.
    bar_font, _, bar_effects = style_text(BAR_STYLE)
    bar_left, bar_right = width * (1 - BAR_WIDTH_SHARE) / 2, width * (1 + BAR_WIDTH_SHARE) / 2
    bar_top = height * BAR_TOP_SHARE
    bar_bottom = bar_top + bar_font.height + 2 + BAR_BORDER
    status_font, status_colour = style_font(STATUS_STYLE)
    line_top = bar_bottom + STATUS_GAP
    line = (bar_left, line_top, bar_right, line_top + status_font.height)
    left_formats = [loadingart.TEXTS[t] for t in sorted(loadingart.TEXTS) if t != LD_TEXT_FILES_LEFT]
    lines = [(status_font, status_colour, line, 0, left_formats),
             (status_font, status_colour, line, RIGHT, [loadingart.TEXTS[LD_TEXT_FILES_LEFT], ""])]
    # The bar's frame: the client rectangle grown; the device covers pixel
    # k where edge <= k < far edge, rows in its upward y.
    client = (bar_left + ACTION_CLIENT[0], bar_bottom - ACTION_CLIENT[1],
              bar_right - ACTION_CLIENT[2], bar_top + ACTION_CLIENT[3])
    # The bar shows its text only where 0.85 of the text's height fits.
    assert 0.85 * bar_font.height <= client[1] - client[3], client
    bar = (client, bar_font, ACTION_TEXT_COLOUR, text_picture.reduce_effects(ACTION_TEXT_EFFECTS | bar_effects))
    # The root's window buttons over everything, at rest.
    faces, buttons, _, _ = run_window_test.compose(width, height)
    for bx0, by0, bx1, by1 in buttons.values():
        picture[by0:by1, bx0:bx1] = faces[by0:by1, bx0:bx1]
    own = []
    rows = (top + MARGIN, bottom - MARGIN)
    return (picture, rows, own, (upper.shape[0] - 1, bottom), lines, bar)


def _held(expected):
    """Where the composed picture must hold: everything but the controls'
    boxes (none now)."""
    composed, own = expected[0], expected[2]
    mask = numpy.ones(composed.shape[:2], dtype=bool)
    for x0, y0, x1, y1 in own:
        mask[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)] = False
    return mask


def whole(picture, expected, tolerance):
    """The composed screen with the status texts PICTURE shows, and those
    texts (None for one that no text of its line reads as)."""
    composed, lines = expected[0], expected[4]
    art_only = numpy.rint(composed)
    full = composed.copy()
    read = []
    bar = expected[5]
    found = read_bar(picture, art_only, bar, tolerance)
    read.append(None if found is None else "fill to %d, %d%%" % found)
    if found is not None:
        draw_bar(full, bar, *found)
    for font, colour, rect, flags, formats in lines:
        text = read_line(picture, art_only, font, colour, rect, flags, formats, tolerance)
        read.append(text)
        if text is not None:
            draw_line(full, font, colour, text, rect, flags)
    return numpy.rint(full).astype(numpy.int16), read


def matches(picture, expected, tolerance):
    composed, own = expected[0], expected[2]
    if picture is None or picture.shape != composed.shape:
        return False
    full, read = whole(picture, expected, tolerance)
    if None in read:
        return False
    differs = numpy.abs(picture - full).max(axis=2) > tolerance
    if differs[_held(expected)].any():
        return False
    # Each control shows something of its own.
    return all(differs[max(y0, 0):y1, max(x0, 0):x1].any() for x0, y0, x1, y1 in own)


def wrong_bars_passing(picture, expected, tolerance):
    """The bars PICTURE would still pass with, its bar redrawn wrongly: the
    text one percent off either way, without its effect or with another,
    in white. PICTURE must match EXPECTED; the answer should be empty."""
    composed, bar = expected[0], expected[5]
    found = read_bar(picture, numpy.rint(composed), bar, tolerance)
    assert found is not None
    end, n = found
    client, font, colour, effects = bar
    wrong = [("%d%%" % (n - 1), bar, n - 1), ("%d%%" % (n + 1), bar, n + 1),
             ("no effect", (client, font, colour, 0), n),
             ("the plain shadow", (client, font, colour, 0x10), n),
             ("white", (client, font, 0xFFFFFFFF, effects), n)]
    full, fake = composed.copy(), picture.copy()
    fx0, fy0, fx1, fy1 = draw_frame(full, bar)
    box = (slice(fy0, fy1), slice(fx0, fx1))
    passing = []
    for label, drawn, shown_n in wrong:
        if not 0 <= shown_n <= 100:
            continue
        full[box] = composed[box]
        draw_bar(full, drawn, end, shown_n)
        fake[box] = numpy.rint(full[box])
        # Only the frame's box differs from PICTURE, and the bar's reading
        # holds all of it.
        if read_bar(fake, numpy.rint(composed), bar, tolerance) is not None:
            passing.append(label)
    return passing


def describe(picture, expected, tolerance):
    composed, own = expected[0], expected[2]
    if picture is None or picture.shape != composed.shape:
        print("picture %s, composed %s" % (None if picture is None else picture.shape, composed.shape))
        return
    full, read = whole(picture, expected, tolerance)
    print("status texts read:", read)
    differs = (numpy.abs(picture - full).max(axis=2) > tolerance) & _held(expected)
    found = numpy.argwhere(differs)
    print("%d pixels differ from the composed art and texts" % len(found))
    if len(found):
        y, x = found[0]
        print("first at", (int(x), int(y)), "shown", picture[y, x].tolist(), "composed", full[y, x].tolist())
    for box in own:
        x0, y0, x1, y1 = box
        if not (numpy.abs(picture - full).max(axis=2)[max(y0, 0):y1, max(x0, 0):x1] > tolerance).any():
            print("nothing of its own in", box)
