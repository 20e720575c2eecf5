"""The world map's sky art: the sky's colour, a cloud layer of soft noise,
the sun's disc with its glow, and the night sky over the dusk (envwriter.py
names them). Each is one
colour whose alpha gives its shape, so that what the sky blends shows that
colour and nothing else: the clouds' alpha is a tiling sum of noise
octaves, the sun's a bright disc fading through a glow to nothing at the
texture's edge. They arrive as the world's other textures do: ATEX files
of level 0 only.

numpy is imported where the art is drawn: the world's servers read the
names and colours here under any Python."""

from . import atex, textures

SKY, CLOUDS, SUN = 10036, 10037, 10038
NIGHT_SKY = 10039
# (red, green, blue).
SKY_COLOUR = (0x6C, 0x9C, 0xD4)
CLOUD_COLOUR = (0xF4, 0xF4, 0xF8)
SUN_COLOUR = (0xFF, 0xF0, 0xC8)
CLOUD_SIDE, SUN_SIDE = 128, 64
# The sun's disc and glow as fractions of the texture's half side.
SUN_DISC, SUN_GLOW = 0.45, 0.95
# The clouds' noise: octaves from a lattice of this many cells, each twice
# as fine and half as strong; the share of the sky they leave clear.
CLOUD_CELLS, CLOUD_OCTAVES, CLOUD_CLEAR = 3, 5, 0.35
SEED = 10037


def packed(rgb):
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]


def alpha_block(alphas):
    """The eight alpha bytes of a DXT5 block for 16 alphas (row by row):
    the block's largest and smallest as its ends, each pixel the nearest of
    the eight levels between them."""
    a0, a1 = int(max(alphas)), int(min(alphas))
    if a0 == a1:
        return bytes([a0, a1]) + bytes(6)
    levels = [a0, a1] + [((7 - i) * a0 + i * a1) // 7 for i in range(1, 7)]
    bits = 0
    for k, a in enumerate(alphas):
        index = min(range(8), key=lambda i: abs(levels[i] - int(a)))
        bits |= index << (3 * k)
    return bytes([a0, a1]) + bits.to_bytes(6, "little")


def dxt5(colour, alpha):
    """A DXT5 level of one colour whose alpha is the array ALPHA (rows x
    columns, 0 to 255)."""
    ends, index = textures.colour_part(packed(colour), atex.DXT5)
    colour_bytes = ends.to_bytes(4, "little") + index.to_bytes(4, "little")
    h, w = alpha.shape
    out = bytearray()
    for by in range(0, h, 4):
        for bx in range(0, w, 4):
            out += alpha_block(alpha[by:by + 4, bx:bx + 4].reshape(-1).tolist()) + colour_bytes
    return bytes(out)


def _smooth(t):
    return t * t * (3 - 2 * t)


def tiling_noise(side, cells, octaves, seed):
    """Value noise that tiles over SIDE x SIDE: octaves of a periodic
    lattice, smoothly interpolated, summed with halving weights, 0 to 1."""
    import numpy
    rng = numpy.random.RandomState(seed)
    total = numpy.zeros((side, side))
    weight, norm = 1.0, 0.0
    for o in range(octaves):
        n = cells << o
        lattice = rng.random_sample((n, n))
        coords = numpy.arange(side) * n / side
        i0 = numpy.floor(coords).astype(int)
        f = _smooth(coords - i0)
        i1 = (i0 + 1) % n
        rows = lattice[i0][:, i0] * (1 - f)[None, :] + lattice[i0][:, i1] * f[None, :]
        rows1 = lattice[i1][:, i0] * (1 - f)[None, :] + lattice[i1][:, i1] * f[None, :]
        total += weight * (rows * (1 - f)[:, None] + rows1 * f[:, None])
        norm += weight
        weight /= 2
    return total / norm


def cloud_alpha():
    import numpy
    noise = tiling_noise(CLOUD_SIDE, CLOUD_CELLS, CLOUD_OCTAVES, SEED)
    # Stretched so that CLOUD_CLEAR of the texture is clear sky and the
    # thickest clouds are nearly opaque, with soft edges between.
    low = numpy.quantile(noise, CLOUD_CLEAR)
    high = noise.max()
    t = numpy.clip((noise - low) / (high - low), 0.0, 1.0)
    return numpy.rint(235 * _smooth(t) ** 0.7).astype(int)


def sun_alpha():
    import numpy
    half = SUN_SIDE / 2
    y, x = numpy.mgrid[0:SUN_SIDE, 0:SUN_SIDE]
    r = numpy.hypot(x + 0.5 - half, y + 0.5 - half) / half
    glow = numpy.clip((SUN_GLOW - r) / (SUN_GLOW - SUN_DISC), 0.0, 1.0)
    alpha = numpy.where(r <= SUN_DISC, 1.0, 0.6 * glow ** 2)
    return numpy.rint(255 * alpha).astype(int)


def sky_texture():
    side = 32
    return atex.encode(atex.DXT1, side, side, [textures.block(atex.DXT1, packed(SKY_COLOUR), 255) *
                                                ((side // 4) ** 2)])


def cloud_texture():
    return atex.encode(atex.DXT5, CLOUD_SIDE, CLOUD_SIDE, [dxt5(CLOUD_COLOUR, cloud_alpha())])


def sun_texture():
    return atex.encode(atex.DXT5, SUN_SIDE, SUN_SIDE, [dxt5(SUN_COLOUR, sun_alpha())])


# The night sky: deep blue overhead, warmer towards the horizon, and stars.
# The dome samples the texture's top row overhead and its bottom row at the
# horizon, and wraps it once round; the wall up to 45 degrees takes the
# lower three quarters.
NIGHT_SIZE = (512, 256)
NIGHT_TOP, NIGHT_HORIZON = (0x08, 0x0C, 0x24), (0x3A, 0x2C, 0x4C)
STAR_COLOUR = (0xF4, 0xF0, 0xFF)
# Stars per texel, overhead; none in the horizon's glow (its lowest tenth).
STAR_DENSITY, STAR_CLEAR = 0.006, 0.9


def night_picture():
    """The night sky's pixels (rows, columns, RGBA) and the mask of its
    stars: one texel each, some fainter, thinning out towards the
    horizon."""
    import numpy
    w, h = NIGHT_SIZE
    t = (numpy.arange(h) // 4 * 4 / (h - 4))[:, None]  # a shade a block row
    top, horizon = numpy.asarray(NIGHT_TOP, float), numpy.asarray(NIGHT_HORIZON, float)
    picture = numpy.zeros((h, w, 4))
    picture[:, :, :3] = (top * (1 - t ** 2) + horizon * t ** 2)[:, :, None].transpose(0, 2, 1)
    picture[:, :, 3] = 255
    rng = numpy.random.RandomState(NIGHT_SKY)
    draw = rng.random_sample((h, w))
    bright = 0.6 + 0.4 * rng.random_sample((h, w))
    v = numpy.arange(h)[:, None] / h
    stars = (draw < STAR_DENSITY * (1 - v / STAR_CLEAR)) & (v < STAR_CLEAR)
    # One star a block at most: the block's two colours are its sky and it.
    blocks = stars.reshape(h // 4, 4, w // 4, 4).sum(axis=(1, 3))
    stars &= numpy.repeat(numpy.repeat(blocks <= 1, 4, axis=0), 4, axis=1)
    picture[stars, :3] = numpy.asarray(STAR_COLOUR, float) * bright[stars][:, None]
    return picture, stars


def night_texture():
    from . import surfaces
    w, h = NIGHT_SIZE
    return atex.encode(atex.DXT1, w, h, [surfaces.encode(night_picture()[0], atex.DXT1)])


def settled(base_id):
    """The colour (red, green, blue) a texture shows as its format keeps
    it."""
    colour, fmt = {SKY: (SKY_COLOUR, atex.DXT1), CLOUDS: (CLOUD_COLOUR, atex.DXT5),
                   SUN: (SUN_COLOUR, atex.DXT5)}[base_id]
    c = atex.settle(packed(colour), fmt)
    return ((c >> 16) & 255, (c >> 8) & 255, c & 255)


def writers():
    return [(SKY, "texture-sky", sky_texture), (CLOUDS, "texture-clouds", cloud_texture),
            (SUN, "texture-sun", sun_texture), (NIGHT_SKY, "texture-night-sky", night_texture)]
