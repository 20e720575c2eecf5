#!/usr/bin/python3
"""Decodes packed texels as a Direct3D 9 device samples them, with numpy:
texdecode.py FORMAT WIDTH HEIGHT PITCH IN OUT. IN holds the rows of texels
(PITCH bytes apart), OUT receives WIDTH x HEIGHT texels as red, green, blue,
alpha bytes."""
import sys

import numpy as np


def widen(v, bits):
    v = v.astype(np.float64)
    return np.rint(v * 255.0 / ((1 << bits) - 1))


def main():
    fmt, width, height, pitch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    raw = np.frombuffer(open(sys.argv[5], "rb").read(), dtype=np.uint8).reshape(height, pitch)
    ones = np.full((height, width), 255.0)
    zeros = np.zeros((height, width))

    def words16():
        return raw[:, : 2 * width].copy().view("<u2").astype(np.uint32)

    def words32():
        return raw[:, : 4 * width].copy().view("<u4").astype(np.uint64)

    if fmt in ("ARGB8888", "XRGB8888"):
        w = words32()
        r, g, b = (w >> 16) & 255, (w >> 8) & 255, w & 255
        a = (w >> 24) & 255 if fmt == "ARGB8888" else ones
        rgba = [r, g, b, a]
    elif fmt == "ARGB4444":
        w = words16()
        rgba = [widen((w >> 8) & 15, 4), widen((w >> 4) & 15, 4), widen(w & 15, 4), widen(w >> 12, 4)]
    elif fmt in ("ARGB1555", "XRGB1555"):
        w = words16()
        a = np.where(w & 0x8000, 255.0, 0.0) if fmt == "ARGB1555" else ones
        rgba = [widen((w >> 10) & 31, 5), widen((w >> 5) & 31, 5), widen(w & 31, 5), a]
    elif fmt == "RGB565":
        w = words16()
        rgba = [widen(w >> 11, 5), widen((w >> 5) & 63, 6), widen(w & 31, 5), ones]
    elif fmt == "RGB888":
        t = raw[:, : 3 * width].reshape(height, width, 3).astype(np.float64)
        rgba = [t[:, :, 2], t[:, :, 1], t[:, :, 0], ones]
    elif fmt == "R32F":
        f = raw[:, : 4 * width].copy().view("<f4").astype(np.float64)
        rgba = [np.rint(np.clip(f, 0.0, 1.0) * 255.0), ones, ones, ones]
    elif fmt == "AL88":
        t = raw[:, : 2 * width].reshape(height, width, 2).astype(np.float64)
        rgba = [t[:, :, 0], t[:, :, 0], t[:, :, 0], t[:, :, 1]]
    elif fmt == "AL44":
        t = raw[:, :width].astype(np.uint32)
        lum = widen(t & 15, 4)
        rgba = [lum, lum, lum, widen(t >> 4, 4)]
    elif fmt == "L8":
        t = raw[:, :width].astype(np.float64)
        rgba = [t, t, t, ones]
    elif fmt == "A8":
        rgba = [zeros, zeros, zeros, raw[:, :width].astype(np.float64)]
    elif fmt == "VU88":
        t = raw[:, : 2 * width].copy().view(np.int8).reshape(height, width, 2).astype(np.float64)
        # Signed channels; what falls below zero is written as zero.
        u = np.rint(np.clip(np.maximum(t[:, :, 0], -127.0) / 127.0, 0.0, 1.0) * 255.0)
        v = np.rint(np.clip(np.maximum(t[:, :, 1], -127.0) / 127.0, 0.0, 1.0) * 255.0)
        rgba = [u, v, ones, ones]
    else:
        sys.exit("unknown format " + fmt)
    out = np.stack([np.broadcast_to(c, (height, width)) for c in rgba], axis=-1).astype(np.uint8)
    open(sys.argv[6], "wb").write(out.tobytes())


main()
