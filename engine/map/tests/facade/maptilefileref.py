#!/usr/bin/env python3
"""Reads a terrain tile file as the map's tile builder should have written it
from a plain 256 x 256 DXT3 image, independently of the client's readers:

  an ATTX image (DXT3, 256 x 256, the full chain of 9 levels, level 0 the
  input's); a chunk container ("ffvk", type 7) with chunk 1, a 128 x 128
  DXT3 "dds" image, and chunk 2, two bytes: the RGB 565 colour of the 1 x 1
  level's texel, its end colours widened to 8 bits, the four-colour palette
  c0, c1, (2 c0 + c1 + 1) / 3, (c0 + 2 c1 + 1) / 3 and packed back with
  (v - v / 32 + 4) / 8 and (v - v / 64 + 2) / 4; then the trailer: the
  container's offset, 0, "XTTA".

Usage: maptilefileref.py TOOLS_DIR INPUT BUILT
Prints each fault and exits 1, or exits 0."""

import struct
import sys

sys.path.insert(0, sys.argv[1])

from worldlib import atex  # noqa: E402


def widen(value, bits):
    return (value << (8 - bits)) | (value >> (2 * bits - 8))


def texel_colour(block, texel):
    """(R, G, B) of one texel of a DXT3 block (8 alpha bytes first)."""
    c = struct.unpack_from("<HH", block, 8)
    ends = [(widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5)) for v in c]
    palette = ends + [tuple((2 * a + b + 1) // 3 for a, b in zip(*ends)),
                      tuple((a + 2 * b + 1) // 3 for a, b in zip(*ends))]
    index = (struct.unpack_from("<I", block, 12)[0] >> (2 * texel)) & 3
    return palette[index]


def mean_colour(level):
    sums, n = [0, 0, 0], 0
    for at in range(0, len(level), 16):
        for texel in range(16):
            for k, v in enumerate(texel_colour(level[at:at + 16], texel)):
                sums[k] += v
            n += 1
    return [s / n for s in sums]


def main():
    faults = []
    source = open(sys.argv[2], "rb").read()
    built = open(sys.argv[3], "rb").read()
    offset, zero, tag = struct.unpack_from("<III", built, len(built) - 12)
    if zero != 0 or tag != 0x41545458 or offset >= len(built) - 12:
        print("trailer (%d, %d, %#x)" % (offset, zero, tag))
        return 1
    fmt, width, height, levels, kind = atex.decode(built[:offset])
    if (fmt, width, height, len(levels), kind) != (atex.DXT3, 256, 256, 9, atex.TAG_ATTX):
        faults.append("image %r %dx%d, %d levels, tag %#x" % (fmt, width, height, len(levels), kind))
    src = atex.decode(source)
    if src[3][0] != levels[0]:
        faults.append("level 0 differs from the input's")
    body = built[offset:len(built) - 12]
    if body[:5] != b"ffvk\x07":
        faults.append("container head %r" % body[:5])
    chunks, at = {}, 5
    while at + 8 <= len(body):
        chunk_id, size = struct.unpack_from("<II", body, at)
        chunks[chunk_id] = body[at + 8:at + 8 + size]
        at += 8 + size
    if at != len(body) or sorted(chunks) != [1, 2]:
        faults.append("chunks %r, %d of %d bytes" % (sorted(chunks), at, len(body)))
        print("\n".join(faults))
        return 1
    dds = chunks[1]
    dds_height, dds_width = struct.unpack_from("<II", dds, 12)
    if dds[:4] != b"DDS " or (dds_width, dds_height) != (128, 128) or dds[84:88] != b"DXT3":
        faults.append("chunk 1: %r %dx%d %r" % (dds[:4], dds_width, dds_height, dds[84:88]))
    r, g, b = texel_colour(levels[8], 0)
    colour = ((r - r // 32 + 4) // 8) << 11 | ((g - g // 64 + 2) // 4) << 5 | ((b - b // 32 + 4) // 8)
    if chunks[2] != struct.pack("<H", colour):
        faults.append("chunk 2 %s, expected %04x" % (chunks[2].hex(), colour))
    # The chain is the image made smaller: its last texel is the image's
    # mean, within what the blocks' palettes keep.
    mean, last = mean_colour(levels[0]), texel_colour(levels[8], 0)
    if any(abs(m - v) > 12 for m, v in zip(mean, last)):
        faults.append("1 x 1 level %r, the image's mean %r" % (last, mean))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
