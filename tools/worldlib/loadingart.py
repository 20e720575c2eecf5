"""The loading screen's art and texts: a picture for each region (the
loading art of regions 1 to 26 and the default), the band across the top
the band along the bottom, and the action bar's four skins (its progress
bar), as the interface skin paints them (uiskin.py), small, as the screen
stretches them."""

from . import atex, textures, uiart

REGION_DEFAULT = 266000
REGION_FIRST = 266001
REGIONS = 26
BAND_TOP = 266030
BAND_BOTTOM = 266031
REGION_SIZE = (128, 64)

# (base id, name, width, height)
ART = [(REGION_DEFAULT, "loading-region-default") + REGION_SIZE] + [
    (REGION_FIRST + r, "loading-region-%d" % (r + 1)) + REGION_SIZE for r in range(REGIONS)] + [
    (BAND_TOP, "loading-band-top", 256, 32),
    (BAND_BOTTOM, "loading-band-bottom", 512, 128),
] + [(205419 + n, "progress-action-skin-%d" % n, 256, 16) for n in range(4)]

# The action bar's frame, drawn over its fill and percentage: a ring one
# block wide in the art's colour around a clear middle.
FRAME = 205424
FRAME_SIZE = 32
FRAME_RING = 4


def frame():
    """The ATEX file of the action bar's frame: opaque ring, clear middle.
    The clear blocks keep the ring's colour, so filtering blends alpha only."""
    colour = textures.colour_of(FRAME)
    blocks = FRAME_SIZE // 4
    out = bytearray()
    for y in range(blocks):
        for x in range(blocks):
            ring = x in (0, blocks - 1) or y in (0, blocks - 1)
            out += textures.block(atex.DXT5, colour, 255 if ring else 0)
    return atex.encode(atex.DXT5, FRAME_SIZE, FRAME_SIZE, [bytes(out)])


# The status texts under the progress bar.
TEXTS = {
    680: "Waiting for the server...",
    681: "%num1% KB received (%num2% KB/s)",
    682: "%num1%.%num2% MB received (%num3% KB/s)",
    683: "Preparing the map...",
    684: "Entering the map...",
    685: "Download paused",
    686: "Files left: %num1%",
}


def writers():
    """(base id, name, writer) of every piece of the loading screen's art."""
    return [(base_id, name, (lambda b=base_id, w=width, h=height: uiart.skin(b, w, h)))
            for base_id, name, width, height in ART] + [(FRAME, "progress-action-frame", frame)]
