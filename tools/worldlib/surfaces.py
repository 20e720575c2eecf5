"""The world's surface textures, painted as what they show: weathered stone,
mottled leaf, clouded glass, a striped banner, the pond's rippled pattern
and its drifting noise. Each keeps the format, size and frame of its
placeholder (textures.TEXTURES) and a colour of its own whose shades vary in
brightness only, so that a lit surface keeps its hue.

Every 4 x 4 block shows its two end colours only (skinpaint's blocks), so
what a block holds is what any decoder shows. numpy is imported where the
art is drawn: the world's servers read the names here under any Python."""

from . import atex, skyart, textures

STONE, LEAF, GLASS, BANNER = 10050, 10051, 10052, 10053
WATER_PATTERN = 10192
WATER_NOISE = tuple(range(10193, 10201))

# Base colours (0xRRGGBB): a blue-grey slate, a fresh leaf green, a teal
# glass, a green banner with dark stripes, the pond's green-grey ripples and
# a neutral grey for the noise.
COLOURS = {STONE: 0x6C7494, LEAF: 0x93A843, GLASS: 0x446551, BANNER: 0x75A15F, WATER_PATTERN: 0x90AB67}
COLOURS.update({n: 0x808080 for n in WATER_NOISE})
# Brightness of a surface's shades, darkest to brightest (its cracks,
# veins and stripes are darker still).
SHADES = (0.8, 1.1)


def base_colour(base_id):
    """(red, green, blue) of the colour a surface's shades vary."""
    c = COLOURS[base_id]
    return (c >> 16 & 255, c >> 8 & 255, c & 255)


def _shaded(base_id, brightness, alpha=255):
    import numpy
    h, w = brightness.shape
    picture = numpy.zeros((h, w, 4))
    picture[:, :, :3] = numpy.clip(numpy.asarray(base_colour(base_id), float)[None, None, :] *
                                   brightness[:, :, None], 0, 255)
    picture[:, :, 3] = alpha
    return picture


def _between(noise, low=SHADES[0], high=SHADES[1]):
    return low + (high - low) * noise


def stone(side):
    """Mottled stone crossed by dark cracks: where a second noise runs near
    its middle value."""
    import numpy
    mottle = skyart.tiling_noise(side, 4, 4, STONE)
    veins = skyart.tiling_noise(side, 3, 3, STONE + 1)
    b = _between(mottle)
    b = numpy.where(numpy.abs(veins - 0.5) < 0.025, 0.55, b)
    return _shaded(STONE, b)


def leaf(side):
    """A leaf's green, lighter and darker in patches, with the veins of a
    leaf running diagonally."""
    import numpy
    patches = skyart.tiling_noise(side, 4, 3, LEAF)
    y, x = numpy.mgrid[0:side, 0:side]
    veins = (x + y) % (side // 4) < 2
    # Narrower than the other surfaces' shades: the plants are not lit as
    # the ground is, and their leaves should keep their green at a distance.
    b = numpy.where(veins, 0.78, _between(patches, 0.85, 1.05))
    return _shaded(LEAF, b)


def glass(side):
    """Glass clouded towards its edges, a bright streak across it."""
    import numpy
    y, x = numpy.mgrid[0:side, 0:side]
    r = numpy.hypot(x + 0.5 - side / 2, y + 0.5 - side / 2) / (side / 2)
    b = _between(numpy.clip(1 - r, 0, 1))
    streak = numpy.abs((x - y) - side // 4) < side // 16
    return _shaded(GLASS, numpy.where(streak, SHADES[1] + 0.1, b))


def banner(side):
    """Cloth in broad stripes, its weave a faint noise, a disc in the middle
    as its emblem."""
    import numpy
    y, x = numpy.mgrid[0:side, 0:side]
    weave = skyart.tiling_noise(side, 8, 2, BANNER)
    b = _between(weave, 0.9, 1.05)
    stripes = (x // (side // 8)) % 2 == 1
    b = numpy.where(stripes, b * 0.7, b)
    disc = numpy.hypot(x + 0.5 - side / 2, y + 0.5 - side / 2) < side / 6
    return _shaded(BANNER, numpy.where(disc, 1.15, b))


def water_pattern(side):
    """Ripples: bands along a noise's contours."""
    import numpy
    n = skyart.tiling_noise(side, 3, 4, WATER_PATTERN)
    return _shaded(WATER_PATTERN, _between(0.5 + 0.5 * numpy.sin(n * 40.0)))


def water_noise(side, frame):
    """One frame of the noise the water drifts through: the same noise
    moved a step further each frame, so the loop runs smoothly."""
    import numpy
    n = skyart.tiling_noise(side, 4, 4, WATER_NOISE[0])
    step = side // len(WATER_NOISE)
    n = numpy.roll(numpy.roll(n, frame * step, axis=1), frame * step // 2, axis=0)
    return _shaded(WATER_NOISE[frame], 0.5 + n)


PAINTERS = {STONE: stone, LEAF: leaf, GLASS: glass, BANNER: banner, WATER_PATTERN: water_pattern}
PAINTERS.update({n: (lambda side, f=k: water_noise(side, f)) for k, n in enumerate(WATER_NOISE)})


def framed(picture, fmt, frame):
    """The picture with its outer ring of blocks as the placeholder's frame
    says: None (as painted), "clear" or an alpha (DXT3's stored in four
    bits, as textures.placeholder writes it)."""
    out = picture.copy()
    if frame is None:
        return out
    alpha = 0 if frame == "clear" else frame * 0x11 if fmt in (atex.DXT2, atex.DXT3) else frame
    inner = out[4:-4, 4:-4, 3].copy()
    out[:, :, 3] = alpha
    out[4:-4, 4:-4, 3] = inner
    return out


def encode(picture, fmt):
    """The level-0 bytes of a picture in FMT: skinpaint's two-colour blocks,
    their alpha as the format keeps it (DXT1: a clear block is fully
    transparent, DXT3: four bits a pixel)."""
    import numpy
    from . import skinpaint
    blocks = numpy.frombuffer(skinpaint.dxt5_blocks(picture), numpy.uint8).reshape(-1, 16)
    if fmt == atex.DXT5:
        return blocks.tobytes()
    h, w = picture.shape[:2]
    alphas = numpy.rint(picture[:, :, 3]).astype(int).reshape(h // 4, 4, w // 4, 4).transpose(0, 2, 1, 3)
    out = bytearray()
    for block, a in zip(blocks, alphas.reshape(-1, 16)):
        colour = bytes(block[8:])
        if fmt == atex.DXT1:
            out += textures.block(atex.DXT1, 0, 0) if a.max() == 0 else colour
        else:
            nibbles = [int(v) >> 4 for v in a]
            out += bytes(nibbles[k] | nibbles[k + 1] << 4 for k in range(0, 16, 2)) + colour
    return bytes(out)


def painted(base_id):
    """The ATEX file of a surface, in its placeholder's format, size and
    frame."""
    _, _, fmt, side, frame = next(t for t in textures.TEXTURES if t[0] == base_id)
    return atex.encode(fmt, side, side, [encode(framed(PAINTERS[base_id](side), fmt, frame), fmt)])


def writers():
    """(base id, name, writer) of every surface."""
    return [(base_id, name, (lambda b=base_id: painted(b))) for base_id, name, _, _, _ in textures.TEXTURES]
