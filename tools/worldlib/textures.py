"""The world's placeholder textures: each a colour of its own, chosen by its
base id, with the id's digits drawn across it, so that whatever shows it
can be told apart at a glance. They arrive as the world sends every texture:
ATEX files of level 0 only, which the client completes to a full chain.

Every block shows one colour (the 4 x 4 blocks are the digits' pixels), so
the files exercise the passes: one colour for most of a level, transparent
or translucent frames, uniform alphas."""

from . import atex

# Digits three blocks wide and five high, rows top first.
DIGITS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"],
    "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"],
    "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"],
    "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"],
    "9": ["###", "#.#", "###", "..#", "###"],
}

# (base id, name, format, side, frame): frame is what the outer ring of
# blocks shows: None (the background), "clear" (transparent) or an alpha.
TEXTURES = [
    (10050, "texture-stone", atex.DXT1, 128, None),
    (10051, "texture-leaf", atex.DXT1, 128, "clear"),
    (10052, "texture-glass", atex.DXT5, 128, 0x60),
    (10053, "texture-banner", atex.DXT3, 256, 0x8),
]
# The world map's water (waterwriter.py): its pattern and eight noise frames.
TEXTURES += [(10192, "texture-water-pattern", atex.DXT1, 128, None)]
TEXTURES += [(10193 + i, "texture-water-noise-%d" % i, atex.DXT1, 128, None) for i in range(8)]


def colour_of(base_id):
    """A bright colour of its own for each id (0xRRGGBB)."""
    h = (base_id * 2654435761) & 0xFFFFFFFF
    channels = [64 + ((h >> shift) & 0x7F) for shift in (0, 9, 18)]
    return (channels[0] << 16) | (channels[1] << 8) | channels[2]


def ink_of(colour):
    """Black on light colours, white on dark ones."""
    r, g, b = (colour >> 16) & 255, (colour >> 8) & 255, colour & 255
    return 0x000000 if 3 * r + 6 * g + b > 1280 else 0xFFFFFF


def digit_blocks(text, across, down):
    """The set of (x, y) blocks the digits cover, centred."""
    width = 4 * len(text) - 1
    x0, y0 = (across - width) // 2, (down - 5) // 2
    covered = set()
    for n, ch in enumerate(text):
        for row, line in enumerate(DIGITS[ch]):
            for col, mark in enumerate(line):
                if mark == "#":
                    covered.add((x0 + 4 * n + col, y0 + row))
    return covered


def colour_part(colour, fmt):
    return atex.solid_colour(atex.settle(colour, fmt), fmt == atex.DXT1)


def block(fmt, colour, alpha):
    """One block of a colour and an alpha (0 to 255; DXT1: 0 or 255)."""
    ends, index = colour_part(colour, fmt)
    if fmt == atex.DXT1:
        if alpha == 0:
            return (0xFFFFFFFE).to_bytes(4, "little") + (0xFFFFFFFF).to_bytes(4, "little")
        return ends.to_bytes(4, "little") + index.to_bytes(4, "little")
    if fmt in (atex.DXT2, atex.DXT3):
        first = bytes([(alpha >> 4) * 0x11] * 8)
    else:
        first = bytes([alpha, alpha, 0, 0, 0, 0, 0, 0])
    return first + ends.to_bytes(4, "little") + index.to_bytes(4, "little")


def placeholder(base_id, fmt, side, frame):
    """The ATEX file of one placeholder texture."""
    across = side // 4
    background = colour_of(base_id)
    ink = ink_of(background)
    digits = digit_blocks(str(base_id), across, across)
    out = bytearray()
    for y in range(across):
        for x in range(across):
            edge = x in (0, across - 1) or y in (0, across - 1)
            if edge and frame == "clear":
                out += block(fmt, background, 0)
            elif edge and frame is not None:
                alpha = frame * 0x11 if fmt in (atex.DXT2, atex.DXT3) else frame
                out += block(fmt, background, alpha)
            else:
                out += block(fmt, ink if (x, y) in digits else background, 255)
    return atex.encode(fmt, side, side, [bytes(out)])


def writers():
    """(base id, name, writer) of every placeholder texture."""
    return [(base_id, name, (lambda b=base_id, f=fmt, s=side, fr=frame: placeholder(b, f, s, fr)))
            for base_id, name, fmt, side, frame in TEXTURES]


def main(argv):
    """Writes each placeholder as <base id>.atex into the folder (for the
    client's tests)."""
    import os
    if len(argv) != 2:
        raise SystemExit("usage: python3 -m worldlib.textures FOLDER")
    for base_id, _, writer in writers():
        with open(os.path.join(argv[1], "%d.atex" % base_id), "wb") as f:
            f.write(writer())


if __name__ == "__main__":
    import sys
    main(sys.argv)
