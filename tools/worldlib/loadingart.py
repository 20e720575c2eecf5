"""The loading screen's art and texts: a picture for each region (the
loading art of regions 1 to 26 and the default), the band across the top
the band along the bottom, and the action bar's four skins (its progress
bar). Placeholders in their art's own colour by
id (uiart.placeholder), small, as the screen stretches them."""

from . import uiart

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
    return [(base_id, name, (lambda b=base_id, w=width, h=height: uiart.placeholder(b, w, h)))
            for base_id, name, width, height in ART]
