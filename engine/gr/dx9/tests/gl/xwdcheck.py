#!/usr/bin/env python3
"""Compares an X window's contents with a device capture.

Usage: xwdcheck.py WINDOW CAPTURE.ppm GAMMA

Grabs WINDOW (an X window id) from the X server in $DISPLAY with xwd and
decodes it with netpbm's xwdtopnm; reads the capture (a binary PPM); with a
GAMMA other than 0 applies the display's gamma ramp to the capture first:
entry i of the ramp is floor(65535 * (i / 255) ** (1 / GAMMA)), a 16-bit
value that the display shows as the nearest 8-bit one. Exits 0 when every
pixel matches, 1 with the first differences printed otherwise.
"""

import subprocess
import sys

import numpy as np


def read_ppm(data):
    # Header fields are separated by whitespace; comments do not occur here.
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    if fields[0] != b"P6" or maxval not in (255, 65535):
        raise ValueError("not a binary PPM of 8 or 16 bits: %r" % data[:40])
    if maxval == 255:
        pixels = np.frombuffer(data[at:at + width * height * 3], dtype=np.uint8)
    else:
        # xwdtopnm writes 16-bit samples (big-endian) scaled from the
        # visual's 8 bits.
        wide = np.frombuffer(data[at:at + width * height * 6], dtype=">u2").astype(np.float64)
        pixels = np.floor(wide * 255.0 / 65535.0 + 0.5).astype(np.uint8)
    return pixels.reshape(height, width, 3)


def grab(window):
    xwd = subprocess.run(["xwd", "-id", window, "-silent"], check=True, capture_output=True).stdout
    return subprocess.run(["xwdtopnm"], input=xwd, check=True, capture_output=True).stdout


def main(argv):
    window, capture_path, gamma = argv[1], argv[2], float(argv[3])
    shown = read_ppm(grab(window))
    with open(capture_path, "rb") as f:
        expected = read_ppm(f.read())
    if gamma:
        i = np.arange(256, dtype=np.float64)
        ramp = np.floor(65535.0 * (i / 255.0) ** (1.0 / gamma))
        shown_values = np.floor(ramp * 255.0 / 65535.0 + 0.5).astype(np.uint8)
        expected = shown_values[expected]
    if shown.shape != expected.shape:
        print("window %s, capture %s" % (shown.shape, expected.shape))
        return 1
    differ = np.argwhere(np.any(shown != expected, axis=2))
    if len(differ):
        for y, x in differ[:5]:
            print("at %d, %d: window %s, expected %s" % (x, y, shown[y, x], expected[y, x]))
        print("%d pixels differ" % len(differ))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
