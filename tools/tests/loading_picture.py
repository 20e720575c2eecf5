"""The loading screen as the world's art and forms make it, composed for the
window tests: the picture of the map's region fills the screen (its
aspect kept, cut at the sides); the band across the top (its art
stretched whole, with the progress bar and its texts on it) and the band
along the bottom (its art in three quads: two caps, the right one mirrored,
and one stretched column between them; the map's name and the server's
address on it) are drawn over it. The screen must equal the picture and
both bands' art within the tests' tolerance everywhere but where the bar,
the texts and the root's window buttons stand; there something of their
own must show. The texts themselves are not composed.

The bands sample their art as the device does: pixel k of a quad at the
quad's k (no half-pixel step), bilinear between the four nearest texels,
in y from the quad's bottom edge, whose place is rounded down to a whole
pixel."""

import os
import struct
import sys

import numpy

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
from worldlib import atex, gamedata, gameforms, loadingart  # noqa: E402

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
# top, a share of its height); the boxes around the bar with its texts and
# around the window buttons, where the composed art does not hold.
BAR_WIDTH_SHARE = 0.8
BAR_TOP_SHARE = 1.0 / 48
BAR_BOX = (8, 6, 50)  # beyond the bar's sides, above its top, below it
BUTTONS_BOX = (80, 32)  # from the right edge, from the top
# Rounding, borders and filtering at the bands' edges.
MARGIN = 4


def art(base_id):
    """The art of BASE_ID as its blocks show (h, w, 3): every block of the
    world's placeholders is opaque and of one colour."""
    data = next(writer() for b, _, writer in loadingart.writers() if b == base_id)
    fmt, width, height, levels, _ = atex.decode(data)
    assert fmt == atex.DXT5, fmt
    across = width // 4
    out = numpy.zeros((height, width, 3), dtype=numpy.float64)
    for i in range(across * (height // 4)):
        block = levels[0][16 * i:16 * i + 16]
        assert block[0] == 255 and block[2:8] == bytes(6), "block %d not opaque" % i
        ends, indices = struct.unpack_from("<II", block, 8)
        assert indices in (0, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF), "block %d not of one colour" % i
        shown = atex.shown_colour(ends, indices)
        y, x = 4 * (i // across), 4 * (i % across)
        out[y:y + 4, x:x + 4] = [shown >> 16 & 255, shown >> 8 & 255, shown & 255]
    return out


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


def compose(width, height, map_id):
    """The picture of map MAP_ID, the rows (y0, y1) where only it shows, and the bands'
    rectangles (x0, y0, x1, y1), where something of their own must show.
    The forms must put the map's name and the address on the bottom band."""
    forms = {name: (size, controls) for name, size, controls in gameforms.FORMS}
    (screen_w, screen_h), loading = forms["Loading"]
    top = int(numpy.ceil(height * BAND_TOP_SHARE))
    bottom = height - BAND_BOTTOM
    for name, x, y, w, h, letters, _, _ in loading:
        assert "B" in letters and "T" not in letters, (name, letters)
        assert screen_h - y <= BAND_BOTTOM, (name, y)
    picture = stretched(art(region_art(map_id)), width, height)
    upper = band_top(width, height)
    picture[:upper.shape[0]] = upper
    picture[bottom:] = band_bottom(width)
    # The controls' boxes (x0, y0, x1, y1 from the top left): the bar with
    # its texts, the window buttons, and the bottom band's two texts placed
    # by the form (anchored to the bottom, the map's name centred, the
    # address to the right).
    bar_x0 = int(numpy.floor(width * (1 - BAR_WIDTH_SHARE) / 2)) - BAR_BOX[0]
    bar_x1 = int(numpy.ceil(width * (1 + BAR_WIDTH_SHARE) / 2)) + BAR_BOX[0]
    bar_top = int(numpy.floor(height * BAR_TOP_SHARE))
    own = [(bar_x0, bar_top - BAR_BOX[1], bar_x1, bar_top + BAR_BOX[2]),
           (width - BUTTONS_BOX[0], 0, width, BUTTONS_BOX[1])]
    for name, x, y, w, h, letters, _, _ in loading:
        x0 = width - (screen_w - x) if "R" in letters else (x if "L" in letters else (width - w) // 2)
        y0 = height - (screen_h - y)
        own.append((x0 - MARGIN, y0 - MARGIN, x0 + w + MARGIN, y0 + h + MARGIN))
    rows = (top + MARGIN, bottom - MARGIN)
    return (numpy.rint(picture).astype(numpy.int16), rows, own, (upper.shape[0] - 1, bottom))


def _held(expected):
    """Where the composed picture must hold: everything but the controls'
    boxes and the rows where a band's edge meets the picture."""
    composed, _, own, (upper_edge, lower_edge) = expected
    mask = numpy.ones(composed.shape[:2], dtype=bool)
    for x0, y0, x1, y1 in own:
        mask[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)] = False
    mask[max(upper_edge - MARGIN, 0):upper_edge + MARGIN + 1] = False
    mask[max(lower_edge - MARGIN, 0):lower_edge + MARGIN] = False
    return mask


def matches(picture, expected, tolerance):
    composed, _, own, _ = expected
    if picture is None or picture.shape != composed.shape:
        return False
    differs = numpy.abs(picture - composed).max(axis=2) > tolerance
    if differs[_held(expected)].any():
        return False
    # Each control shows something of its own.
    return all(differs[max(y0, 0):y1, max(x0, 0):x1].any() for x0, y0, x1, y1 in own)


def describe(picture, expected, tolerance):
    composed, _, own, _ = expected
    if picture is None or picture.shape != composed.shape:
        print("picture %s, composed %s" % (None if picture is None else picture.shape, composed.shape))
        return
    differs = (numpy.abs(picture - composed).max(axis=2) > tolerance) & _held(expected)
    found = numpy.argwhere(differs)
    print("%d pixels differ from the composed art" % len(found))
    if len(found):
        y, x = found[0]
        print("first at", (int(x), int(y)), "shown", picture[y, x].tolist(), "composed", composed[y, x].tolist())
    for box in own:
        x0, y0, x1, y1 = box
        if not (numpy.abs(picture - composed).max(axis=2)[max(y0, 0):y1, max(x0, 0):x1] > tolerance).any():
            print("nothing of its own in", box)
