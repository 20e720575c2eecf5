"""The world's terrain tiles: grass, rock and earth, each a 256 x 256 DXT3
ATTX image of level 0 only, as a map's tiles arrive. The client completes
the chain and rewrites each as a tile file the first time the terrain loads
it. Every 4 x 4 block is one colour, the tile's own shaded a little by a
fixed pattern so that the ground shows its texture; the four 128 x 128
quadrants (the tile's four variations) differ slightly in shade. Alpha is
full: where tiles meet, the one drawn later covers."""

from . import atex, models, textures

SIDE = 256

# (base id, name, colour 0xRRGGBB), in the order the terrain's tile ids use.
TILES = [
    (10074, "terrain-grass", 0x5A8A3C),
    (10075, "terrain-rock", 0x8C8478),
    (10076, "terrain-earth", 0x8A6A44),
]

# The terrain chunk's dependency names: the tiles by archive name.
NAMES = [models.archive_path(base_id) for base_id, _, _ in TILES]


def shade(colour, factor):
    channels = [(colour >> s) & 255 for s in (16, 8, 0)]
    channels = [max(0, min(255, int(round(c * factor)))) for c in channels]
    return (channels[0] << 16) | (channels[1] << 8) | channels[2]


def tile(colour):
    """The ATTX file of one tile."""
    across = SIDE // 4
    out = bytearray()
    for y in range(across):
        for x in range(across):
            quadrant = (x * 2 // across) + 2 * (y * 2 // across)
            grain = ((x * 7 + y * 13 + (x * y) % 5) % 9) / 8.0
            out += textures.block(atex.DXT3, shade(colour, 0.85 + 0.04 * quadrant + 0.15 * grain), 255)
    return atex.encode(atex.DXT3, SIDE, SIDE, [bytes(out)], tag=atex.TAG_ATTX)


def content():
    """(base id, name, writer, base ids it needs) of the tiles."""
    return [(base_id, name, (lambda c=colour: tile(c)), []) for base_id, name, colour in TILES]
