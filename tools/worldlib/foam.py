"""The world's shore foam (shoresound.FOAM_TEXTURE): a DXT5 texture of
white foam whose alpha runs in broken bands along u, the way the shore's
strips run, dense at v 0 (the water line) and gone by v 1 (the strip's edge
out on the water).
Plainly generated: every 4 x 4 block is one colour and one alpha, as the
placeholders are (textures.block), sent as an ATEX file of level 0 that the
client completes to a full chain."""

import math

from . import atex, textures

SIDE = 64
FOAM_COLOUR = 0xF4FAFF


def foam_alpha(bx, by, across):
    """The alpha of block (bx, by) of a level across x across blocks."""
    u, v = (bx + 0.5) / across, (by + 0.5) / across
    wave = 0.5 + 0.5 * math.sin(2 * math.pi * (3 * u + 0.35 * math.sin(2 * math.pi * 2 * v)))
    edge = math.sqrt(1.0 - v)
    return max(0, min(255, int(round(255 * edge * (0.55 + 0.45 * wave)))))


def foam_texture():
    across = SIDE // 4
    out = bytearray()
    for by in range(across):
        for bx in range(across):
            out += textures.block(atex.DXT5, FOAM_COLOUR, foam_alpha(bx, by, across))
    return atex.encode(atex.DXT5, SIDE, SIDE, [bytes(out)])
