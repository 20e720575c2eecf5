"""The world map's Water chunk (chunk 6): u32 version 1 and u8 reflection
quality (0 low, else high), the same in both stages. Its Dependencies hold
the 32 noise frames the water loops through every three seconds; the
world's eight placeholder frames (textures.py) go round four times."""
import struct

try:
    from . import models
except ImportError:  # run as a script from this folder
    import models

WATER = 6
VERSION = 1
HIGH_QUALITY = 1
NOISE_FRAMES = 32

# The placeholder noise frames and the pattern the Environment chunk names
# (envwriter.py), by base id.
WORLD_NOISE_TEXTURES = tuple(range(10193, 10201))
WORLD_PATTERN_TEXTURE = 10192


def water(quality=HIGH_QUALITY, version=VERSION):
    return struct.pack("<IB", version, quality)


def world_noise_names():
    return [models.archive_path(WORLD_NOISE_TEXTURES[i % len(WORLD_NOISE_TEXTURES)]) for i in range(NOISE_FRAMES)]


def world_chunks():
    """(chunk type, Stripped bytes, Bloated bytes, names) of the world map."""
    data = water()
    return [(WATER, data, data, world_noise_names())]
