"""The loading screen as the world's art and forms make it, composed for the
window tests: the picture of the map's region fills the screen (its
aspect kept, cut at the sides); the band
across the top (with the progress bar and its texts on it) and the band
along the bottom (with the map's name and the server's address on it) are
drawn over it. Where only the picture shows, the screen must equal it
within the tests' tolerance; each band must show something of its own."""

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
    return (numpy.rint(picture).astype(numpy.int16), (top + MARGIN, bottom - MARGIN),
            [(0, 0, width, top), (0, bottom, width, height)])


def matches(picture, expected, tolerance):
    composed, (y0, y1), bands = expected
    if picture is None or picture.shape != composed.shape:
        return False
    if int(numpy.abs(picture[y0:y1] - composed[y0:y1]).max()) > tolerance:
        return False
    return all(int(numpy.abs(picture[b0:b1, a0:a1] - composed[b0:b1, a0:a1]).max()) > tolerance
               for a0, b0, a1, b1 in bands)


def describe(picture, expected, tolerance):
    composed, (y0, y1), bands = expected
    if picture is None or picture.shape != composed.shape:
        print("picture %s, composed %s" % (None if picture is None else picture.shape, composed.shape))
        return
    differs = numpy.argwhere(numpy.abs(picture[y0:y1] - composed[y0:y1]).max(axis=2) > tolerance)
    print("rows %d..%d: %d pixels differ" % (y0, y1, len(differs)))
    if len(differs):
        y, x = differs[0]
        print("first at", (int(x), int(y + y0)), "shown", picture[y + y0, x].tolist(),
              "composed", composed[y + y0, x].tolist())
