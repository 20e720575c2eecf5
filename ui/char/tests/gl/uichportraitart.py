#!/usr/bin/env python3
"""Writes a card's region art for the portrait test: 128 x 128, the upper
half one colour and the lower half another, so that a picture drawn upside
down or off its place shows.

Usage: uichportraitart.py SOURCE_DIR OUT UPPER_RGB LOWER_RGB (hex)
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import ddswriter  # noqa: E402


def rgb(text):
    v = int(text, 16)
    return (v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF, 255)


upper, lower = rgb(sys.argv[3]), rgb(sys.argv[4])
pixels = [[upper if y < 64 else lower] * 128 for y in range(128)]
with open(sys.argv[2], "wb") as f:
    f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))
