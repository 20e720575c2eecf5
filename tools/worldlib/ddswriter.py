"""DDS files for the world, written from the container's published layout
apart from the client's reader: a 128-byte header, then each level's bytes
back to back (for a cube map, six whole chains in face order)."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import mkdnpictures  # noqa: E402

MAGIC = b"DDS "
FLAGS_TEXTURE = 0x1 | 0x2 | 0x4 | 0x1000
FLAG_PITCH = 0x8
FLAG_LEVEL_COUNT = 0x20000
FLAG_LINEAR_SIZE = 0x80000
PF_CODE = 0x4
PF_RGB = 0x40
CAPS_TEXTURE = 0x1000
CAPS_COMPLEX_MIPMAP = 0x400008
CAPS2_CUBE_ALL_FACES = 0x200 | 0xFC00


def header(width, height, levels, code=None, level0_bytes=0, cube=False):
    """The header for XRGB 8888 pixels, or blocks of a four-character code."""
    flags = FLAGS_TEXTURE | (FLAG_LINEAR_SIZE if code else FLAG_PITCH)
    caps = CAPS_TEXTURE
    if levels > 1:
        flags |= FLAG_LEVEL_COUNT
        caps |= CAPS_COMPLEX_MIPMAP
    if cube:
        caps |= 0x8
    pitch = level0_bytes if code else width * 4
    out = struct.pack("<4s7I", MAGIC, 124, flags, height, width, pitch, 0, levels if levels > 1 else 0)
    out += bytes(44)
    if code:
        pixel_format = struct.pack("<II4s5I", 32, PF_CODE, code, 0, 0, 0, 0, 0)
    else:
        pixel_format = struct.pack("<II4s5I", 32, PF_RGB, bytes(4), 32, 0xFF0000, 0xFF00, 0xFF, 0)
    out += pixel_format
    out += struct.pack("<5I", caps, CAPS2_CUBE_ALL_FACES if cube else 0, 0, 0, 0)
    assert len(out) == 128
    return out


def halve(pixels):
    """The next level: each 2 x 2 box averaged (a side of 1 stays)."""
    height, width = len(pixels), len(pixels[0])
    out = []
    for y in range(max(1, height // 2)):
        row = []
        for x in range(max(1, width // 2)):
            box = [pixels[min(2 * y + dy, height - 1)][min(2 * x + dx, width - 1)] for dy in (0, 1) for dx in (0, 1)]
            row.append(tuple((sum(c[i] for c in box) + 2) // 4 for i in range(4)))
        out.append(row)
    return out


def chain(pixels):
    """Level 0 and every smaller level down to 1 x 1."""
    levels = [pixels]
    while len(levels[-1]) > 1 or len(levels[-1][0]) > 1:
        levels.append(halve(levels[-1]))
    return levels


def xrgb(pixels):
    """Rows of (r, g, b, a) as XRGB 8888: bytes blue, green, red, 255."""
    return b"".join(struct.pack("<4B", b, g, r, 255) for row in pixels for r, g, b, _ in row)


def xrgb_texture(levels_of_faces, cube):
    width, height = len(levels_of_faces[0][0][0]), len(levels_of_faces[0][0])
    levels = len(levels_of_faces[0])
    out = header(width, height, levels, cube=cube)
    for face in levels_of_faces:
        for level in face:
            out += xrgb(level)
    return out


def dxt1_texture(pixels):
    levels = chain(pixels)
    data = [mkdnpictures.dxt1_encode(level) for level in levels]
    return header(len(pixels[0]), len(pixels), len(levels), code=b"DXT1", level0_bytes=len(data[0])) + b"".join(data)


# The world's pictures.

def sky_face(face, side):
    """A face of the sky around the harbour: deep blue above, pale at the
    horizon, the ground dark below; the sides carry a faint sun glow."""
    top, horizon, ground = (30, 60, 130), (190, 200, 210), (40, 45, 40)
    rows = []
    for y in range(side):
        row = []
        for x in range(side):
            if face == 2:
                c = top
            elif face == 3:
                c = ground
            else:
                t = y / (side - 1)
                c = mkdnpictures.lerp(top, horizon, t * 2) if t < 0.5 else mkdnpictures.lerp(horizon, ground, t * 2 - 1)
                if face == 0:
                    glow = max(0.0, 1 - ((x - side * 0.6) ** 2 + (y - side * 0.4) ** 2) / (side * side * 0.05))
                    c = tuple(min(255, int(v + 60 * glow)) for v in c)
            row.append(tuple(int(v) for v in c[:3]) + (255,))
        rows.append(row)
    return rows


def sky_cube():
    """The sky cube map: six 32 x 32 faces (+x, -x, +y, -y, +z, -z) of XRGB
    8888 with their full chains."""
    return xrgb_texture([chain(sky_face(face, 32)) for face in range(6)], cube=True)


def cobble_texture():
    """A 64 x 64 cobblestone texture as DXT1 with its full chain."""
    pixels = []
    for y in range(64):
        row = []
        for x in range(64):
            sx, sy = (x + (8 if (y // 16) % 2 else 0)) % 16, y % 16
            edge = min(sx, sy, 15 - sx, 15 - sy)
            shade = 70 if edge == 0 else 110 + 8 * min(edge, 4) + ((x * 7 + y * 13) % 11)
            row.append((shade, shade - 8, shade - 20, 255))
        pixels.append(row)
    return dxt1_texture(pixels)


def white_texture(width, height):
    """An opaque white picture, XRGB with its full chain: where the client
    tints what it draws (the characters' overhead bars and their pointer),
    white shows the tint as it is."""
    return xrgb_texture([chain([[(255, 255, 255, 255)] * width for _ in range(height)])], False)
