"""The map's small object chunks: Light (15), Collision (14), Locations (10,
Stripped and Bloated), CubeMap (19), Occluders (21) and VisData (20), and
the world map's instances of them.

Written from the chunk descriptions, apart from the client's readers: the
Bloated Locations are computed here with single-precision products, as the
conversion must give them."""

import struct
import sys

try:
    from . import ddswriter
except ImportError:  # run as a script from this folder
    import ddswriter

LIGHT_SIGNATURE = 0x4554494C
COLLISION_SIGNATURE = 0xFA9A8550
LOCATIONS_SIGNATURE = 0x090923F8
CUBEMAP_SIGNATURE = 0x45425543
OCCLUDERS_SIGNATURE = 0x46554342
VISDATA_SIGNATURE = 0x44534956
END_TAG = 255

ANGLE_STEP = 0.024543693
SIZE_STEP = 0.99998474


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def f32_product(code, step):
    """code x step in single precision: both are exact in double, so the
    double product rounds once, as the float product does."""
    return f32(float(code) * f32(step))


def light(records):
    """records: (x, y, z, near, far, (b, g, r), intensity code)."""
    out = struct.pack("<IBH", LIGHT_SIGNATURE, 2, len(records))
    for x, y, z, near, far, colour, code in records:
        out += struct.pack("<iiiII3BB", x, y, z, near, far, *colour, code)
    return out


def collision(shapes, total=None):
    """shapes: lists of (x, y, value); total defaults to the points held."""
    if total is None:
        total = sum(len(s) for s in shapes)
    out = struct.pack("<IBHH", COLLISION_SIGNATURE, 0, len(shapes), total)
    for shape in shapes:
        out += struct.pack("<B", len(shape))
        for x, y, value in shape:
            out += struct.pack("<iiB", x, y, value)
    return out


def locations_stripped(kinds):
    """kinds: {kind: [(x, y, angle code, size code)]}, written in key order."""
    out = struct.pack("<II", LOCATIONS_SIGNATURE, 0)
    for kind in sorted(kinds):
        out += struct.pack("<BH", kind, len(kinds[kind]))
        for x, y, angle, size in kinds[kind]:
            out += struct.pack("<ffBH", x, y, angle, size)
    return out + struct.pack("<B", END_TAG)


def locations_bloated(kinds):
    out = struct.pack("<II", LOCATIONS_SIGNATURE, 0)
    for kind in sorted(kinds):
        body = struct.pack("<H", len(kinds[kind]))
        for x, y, angle, size in kinds[kind]:
            body += struct.pack("<4f", x, y, f32_product(size, SIZE_STEP), f32_product(angle, ANGLE_STEP))
        out += struct.pack("<BI", kind, len(body)) + body
    return out + struct.pack("<BI", END_TAG, 0)


def cubemap(samples):
    """samples: (x, y, z, flags, image bytes)."""
    out = struct.pack("<IIBH", CUBEMAP_SIGNATURE, 2, 0, len(samples))
    for x, y, z, flags, image in samples:
        out += struct.pack("<I3fI", len(image), x, y, z, flags) + image
    return out + struct.pack("<B", END_TAG)


def occluders(planes):
    """planes: (id, [(x, y, z)])."""
    out = struct.pack("<IIBH", OCCLUDERS_SIGNATURE, 1, 0, len(planes))
    for ident, points in planes:
        out += struct.pack("<BI", len(points), ident)
        for p in points:
            out += struct.pack("<3f", *p)
    return out + struct.pack("<B", END_TAG)


def run_codes(codes):
    """The 256 codes of a chunk's cells, run-coded: a code repeated right
    after itself is followed by the count of further cells of that code."""
    out = bytearray()
    i = 0
    while i < len(codes):
        code = codes[i]
        run = 1
        while i + run < len(codes) and codes[i + run] == code and run < 257:
            run += 1
        if run == 1:
            out.append(code)
        else:
            out += bytes([code, code, run - 2])
        i += run
    return bytes(out)


def visdata(height_offset, chunks_across, chunks_down, blocks):
    """blocks: {(chunk x, chunk y): (base, scale, 256 codes)}; other chunks
    have none."""
    table = bytearray()
    body = bytearray()
    first = 4 * chunks_across * chunks_down
    for cy in range(chunks_down):
        for cx in range(chunks_across):
            block = blocks.get((cx, cy))
            if block is None:
                table += struct.pack("<i", -1)
                continue
            base, scale, codes = block
            table += struct.pack("<I", first + len(body))
            body += struct.pack("<2f", base, scale) + run_codes(codes)
    data = bytes(table + body)
    return struct.pack("<IIfI", VISDATA_SIGNATURE, 0, height_offset, len(data)) + data


# The world map's objects.

def solid_cube(colour, side=4):
    """A cube map of one colour on every face, with its chain."""
    face = [[tuple(colour) + (255,)] * side for _ in range(side)]
    return ddswriter.xrgb_texture([ddswriter.chain(face) for _ in range(6)], cube=True)


WORLD_LIGHTS = [
    (-600, 400, -300, 100, 900, (40, 160, 255), 200),
    (1500, -800, -250, 50, 600, (255, 200, 120), 128),
]
WORLD_COLLISION = [[(-2000, -2000, 1), (-1800, -2000, 0), (-1800, -1800, 2)]]
WORLD_LOCATIONS = {0: [(100.5, -200.25, 64, 300), (-1500.0, 900.0, 0, 65535)], 1: [(2048.0, 2048.0, 255, 1)]}
WORLD_CUBE_SAMPLES = [(0.0, 0.0, -200.0, 1, (90, 140, 200)), (2000.0, -1500.0, -100.0, 0, (200, 120, 60))]
WORLD_OCCLUDERS = [
    (7, [(-1000.0, 1200.0, 0.0), (-600.0, 1200.0, 0.0), (-600.0, 1200.0, -400.0), (-1000.0, 1200.0, -400.0)]),
    (8, [(1800.0, -400.0, 0.0), (1800.0, 0.0, 0.0), (1800.0, 0.0, -300.0)]),
]
# One VisData block, over the chunk at the map's top left: a low wall.
WORLD_VIS_OFFSET = 200.0
WORLD_VIS_BLOCKS = {(0, 0): (-400.0, -2.0, [0] * 128 + [100] * 16 + [0] * 112)}


def world_chunks():
    """(chunk type, Stripped bytes, Bloated bytes, names) of the world map."""
    cube = cubemap([(x, y, z, f, solid_cube(c)) for x, y, z, f, c in WORLD_CUBE_SAMPLES])
    collide = collision(WORLD_COLLISION)
    vis = visdata(WORLD_VIS_OFFSET, 2, 2, WORLD_VIS_BLOCKS)
    occl = occluders(WORLD_OCCLUDERS)
    lights = light(WORLD_LIGHTS)
    return [
        (14, collide, collide, []),
        (19, cube, cube, []),
        (10, locations_stripped(WORLD_LOCATIONS), locations_bloated(WORLD_LOCATIONS), []),
        (15, lights, lights, []),
        (20, vis, vis, []),
        (21, occl, occl, []),
    ]


def main(argv):
    """mapobjwriter.py KIND OUT...: writes one of the world's chunks. KIND
    "locations" writes its Stripped and Bloated forms to two files; "cubemap",
    "occluders", "visdata" and "light" write the one form; "smallcube" a cube
    map whose faces are too small."""
    if argv[1] == "locations":
        with open(argv[2], "wb") as f:
            f.write(locations_stripped(WORLD_LOCATIONS))
        with open(argv[3], "wb") as f:
            f.write(locations_bloated(WORLD_LOCATIONS))
        return 0
    kinds = {"cubemap": 19, "occluders": 21, "visdata": 20, "light": 15}
    if argv[1] in kinds:
        chunk = [c for c in world_chunks() if c[0] == kinds[argv[1]]][0]
        with open(argv[2], "wb") as f:
            f.write(chunk[2])
        return 0
    if argv[1] == "smallcube":
        # Faces of 2 x 2 texels, too small for a cube texture.
        with open(argv[2], "wb") as f:
            f.write(cubemap([(0.0, 0.0, 0.0, 1, solid_cube((10, 20, 30), side=2))]))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
