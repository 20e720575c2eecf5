#!/usr/bin/env python3
"""Writes download/dnpicturedata.cpp: placeholder pictures of the download
layer's windows, embedded as the program embeds pictures: DXT1 blocks
compressed with the program's own compressor.

Usage: tools/mkdnpictures.py [--pack PROGRAM] [OUT]

The real pictures come with the game's art; until then each is a drawing of
its stated size:

  0 the start-up picture, 460 x 136: a sky over two rows of hills;
  1 the large start-up picture, 512 x 360 (traditional Chinese systems):
    the same scene at the window's size;
  2 the folder icon, 16 x 16: a yellow folder on a transparent ground;
  3 the band, 512 x 84: a grey ramp, light in the middle, that shades the
    folder page's pixels;
  4 the emblem, 80 x 64: a grey shield (channels 0x44 to 0x66, where the
    busy bar's shine shows) with a light rim, on a transparent ground.

The drawings are encoded to DXT1 here (four-colour blocks, or three-colour
blocks with the transparent index where a block has transparent texels) and
compressed by PROGRAM, the packer of a build (download/gen/dn_pack; by
default the first found under build/). The output depends only on this
script, so running it again gives the same file. Other scripts import
`pictures()` and `dxt1_decode()` to rebuild the texels the program shows.
"""

import glob
import math
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

NAMES = ["startup", "startup_large", "folder", "band", "emblem"]


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def scene(width, height):
    """Sky, sun and two rows of hills; opaque."""
    top, horizon = (40, 70, 130), (200, 190, 160)
    far, near = (70, 90, 80), (35, 55, 40)
    sun = (width * 0.72, height * 0.35, height * 0.12)
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            c = lerp(top, horizon, y / (height - 1))
            dx, dy = x - sun[0], y - sun[1]
            if dx * dx + dy * dy < sun[2] * sun[2]:
                c = (250, 230, 170)
            h1 = height * (0.62 + 0.08 * math.sin(x * 6.0 / width) + 0.04 * math.sin(x * 23.0 / width))
            h2 = height * (0.78 + 0.06 * math.sin(x * 4.0 / width + 1.3))
            if y > h2:
                c = lerp(near, (20, 30, 25), (y - h2) / max(1.0, height - h2))
            elif y > h1:
                c = far
            row.append(c + (255,))
        pixels.append(row)
    return pixels


def folder():
    pixels = [[(0, 0, 0, 0)] * 16 for _ in range(16)]
    for y in range(3, 14):
        for x in range(1, 15):
            if y == 3 and x > 6:
                continue
            shade = 255 if y > 5 else 230
            pixels[y][x] = (shade, int(shade * 0.8), 60, 255)
    return pixels


def band():
    pixels = []
    for y in range(84):
        t = abs(y - 41.5) / 41.5
        v = int(round(255 - 90 * t * t))
        pixels.append([(v, v, v, 255)] * 512)
    return pixels


def emblem():
    pixels = []
    for y in range(64):
        row = []
        for x in range(80):
            dx = (x - 39.5) / 30.0
            dy = (y - 28.0) / 30.0
            inside = abs(dx) < 1.0 and (dy < 0.3 or dx * dx + (dy - 0.3) * (dy - 0.3) * 1.6 < 1.0) and dy > -0.9
            if not inside:
                row.append((0, 0, 0, 0))
                continue
            edge = abs(dx) > 0.85 or dy < -0.78
            v = 0xC8 if edge else 0x44 + int(0x22 * (x % 16) / 15)
            row.append((v, v, v, 255))
        pixels.append(row)
    return pixels


def pictures():
    """The five pictures as rows of (r, g, b, a)."""
    return [scene(460, 136), scene(512, 360), folder(), band(), emblem()]


def to565(c):
    return ((c[0] * 31 + 127) // 255) << 11 | ((c[1] * 63 + 127) // 255) << 5 | ((c[2] * 31 + 127) // 255)


def from565(v):
    r, g, b = v >> 11, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def palette(c0, c1):
    """The four colours of a block (None for the transparent index)."""
    a, b = from565(c0), from565(c1)
    if c0 > c1:
        return [a, b, tuple((2 * x + y + 1) // 3 for x, y in zip(a, b)),
                tuple((x + 2 * y + 1) // 3 for x, y in zip(a, b))]
    return [a, b, tuple((x + y + 1) // 2 for x, y in zip(a, b)), None]


def nearest(colours, c):
    best, index = None, 0
    for i, p in enumerate(colours):
        if p is None:
            continue
        d = sum((x - y) * (x - y) for x, y in zip(p, c))
        if best is None or d < best:
            best, index = d, i
    return index


def encode_block(texels):
    opaque = [t[:3] for t in texels if t[3]]
    clear = len(opaque) < 16
    if not opaque:
        return struct.pack("<HHI", 0, 0, 0xFFFFFFFF)
    lum = lambda c: c[0] * 3 + c[1] * 6 + c[2]
    hi, lo = to565(max(opaque, key=lum)), to565(min(opaque, key=lum))
    if clear or hi == lo:
        c0, c1 = min(hi, lo), max(hi, lo)
    else:
        c0, c1 = max(hi, lo), min(hi, lo)
    colours = palette(c0, c1)
    bits = 0
    for i, t in enumerate(texels):
        index = 3 if not t[3] else nearest(colours, t[:3])
        bits |= index << (2 * i)
    return struct.pack("<HHI", c0, c1, bits)


def dxt1_encode(pixels):
    height, width = len(pixels), len(pixels[0])
    out = bytearray()
    for by in range(0, height, 4):
        for bx in range(0, width, 4):
            block = [pixels[min(by + y, height - 1)][min(bx + x, width - 1)] for y in range(4) for x in range(4)]
            out += encode_block(block)
    return bytes(out)


def dxt1_decode(blocks, width, height):
    """Texels as rows of (r, g, b, a), by the DXT1 rule."""
    rows = [[None] * width for _ in range(height)]
    at = 0
    for by in range(0, height, 4):
        for bx in range(0, width, 4):
            c0, c1, bits = struct.unpack_from("<HHI", blocks, at)
            at += 8
            colours = palette(c0, c1)
            mid = tuple((x + y + 1) // 2 for x, y in zip(from565(c0), from565(c1)))
            for i in range(16):
                x, y = bx + i % 4, by + i // 4
                if x >= width or y >= height:
                    continue
                index = (bits >> (2 * i)) & 3
                c = colours[index]
                rows[y][x] = (mid + (0,)) if c is None else (c + (255,))
    return rows


def find_packer():
    found = sorted(glob.glob(os.path.join(ROOT, "build", "*", "download", "gen", "dn_pack")))
    if not found:
        sys.exit("no dn_pack under build/: build a preset first, or give --pack")
    return found[0]


def main():
    args = sys.argv[1:]
    packer = None
    if args[:1] == ["--pack"]:
        packer, args = args[1], args[2:]
    packer = packer or find_packer()
    out = args[0] if args else os.path.join(ROOT, "download", "dnpicturedata.cpp")
    lines = [
        "// Generated by tools/mkdnpictures.py: placeholder pictures of the stated",
        "// sizes (see the script). Do not edit.",
        '#include "download/dnpictureint.h"',
        "",
        "namespace {",
        "",
    ]
    records = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, pixels in zip(NAMES, pictures()):
            width, height = len(pixels[0]), len(pixels)
            raw = dxt1_encode(pixels)
            src, dst = os.path.join(tmp, name + ".dxt"), os.path.join(tmp, name + ".pack")
            with open(src, "wb") as f:
                f.write(raw)
            subprocess.run([packer, src, dst], check=True)
            with open(dst, "rb") as f:
                packed = f.read()
            lines.append("const uint8_t s_%s[%d] = {" % (name, len(packed)))
            for i in range(0, len(packed), 16):
                lines.append("    " + ", ".join("0x%02X" % b for b in packed[i:i + 16]) + ",")
            lines.append("};")
            lines.append("")
            records.append("    {%d, %d, %d, s_%s, %d}," % (width, height, len(packed), name, len(raw)))
    lines += ["}  // namespace", "", "const AlertPicture s_dnPictures[DN_PICTURES] = {"] + records + ["};", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
