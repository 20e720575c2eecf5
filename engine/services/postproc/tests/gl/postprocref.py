#!/usr/bin/env python3
"""A numpy model of the post-processing passes, from their description
(tools/mkpostprocbuiltins.py) apart from the shaders themselves.

Usage: postprocref.py IN OUT WIDTH HEIGHT KIND INTENSITY SATURATION STRENGTH R G B

IN holds the scene as the back buffer showed it without passes (ARGB u32
words, rows from the top); OUT gets the frame after the passes. KIND is
"bloom", "soft" (the soft additive bloom), "saturation" or "tint". Each
pass writes an 8-bit target."""

import sys

import numpy as np

LUMA = np.array([0.299, 0.587, 0.114])


def quantise(img):
    return np.floor(np.clip(img, 0.0, 1.0) * 255.0 + 0.5) / 255.0


def bilinear(tex, u, v):
    """Samples tex (h, w, 3) at texture coordinates u (columns) and v (rows),
    clamped at the edges."""
    h, w = tex.shape[:2]
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = np.floor(x).astype(int)
    y0 = np.floor(y).astype(int)
    fx = (x - x0)[None, :, None]
    fy = (y - y0)[:, None, None]

    def at(yy, xx):
        return tex[np.clip(yy, 0, h - 1)][:, np.clip(xx, 0, w - 1)]

    top = at(y0, x0) * (1 - fx) + at(y0, x0 + 1) * fx
    bottom = at(y0 + 1, x0) * (1 - fx) + at(y0 + 1, x0 + 1) * fx
    return top * (1 - fy) + bottom * fy


def four_taps(tex, out_w, out_h, centre_u, centre_v, du, dv):
    acc = 0
    for sx, sy in ((1, 1), (-1, -1), (1, -1), (-1, 1)):
        acc = acc + bilinear(tex, centre_u + sx * du, centre_v + sy * dv)
    return acc / 4


def passes(scene, kind, intensity, saturation, strength, tint):
    H, W = scene.shape[:2]
    w, h = W // 4, H // 4
    # Downsample: each quarter pixel reads the centre of its 4 x 4 block.
    cu = (np.arange(w) * 4 + 2) / W
    cv = (np.arange(h) * 4 + 2) / H
    quarter = quantise(four_taps(scene, w, h, cu, cv, 1.0 / W, 1.0 / H))
    # Two rounds of the two blurs: half-texel taps round each centre.
    qu = (np.arange(w) + 0.5) / w
    qv = (np.arange(h) + 0.5) / h
    for _ in range(4):
        quarter = quantise(four_taps(quarter, w, h, qu, qv, 0.5 / w, 0.5 / h))
    u = (np.arange(W) + 0.5) / W
    v = (np.arange(H) + 0.5) / H
    bloom = bilinear(quarter, u, v)
    amount = intensity * 0.98 + 0.008
    if kind == "soft":
        c = scene + bloom * amount * (1 - scene)
    else:
        c = scene + bloom * amount
    if kind in ("saturation", "tint"):
        sat = saturation * 0.98 + 0.008
        grey = (c @ LUMA)[:, :, None]
        c = sat * c + (1 - sat) * grey
    if kind == "tint":
        comp = 1 - np.array(tint)
        c = c - c * comp * strength
    return quantise(c)


def main():
    src, dst, W, H, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    intensity, saturation, strength, r, g, b = (float(a) for a in sys.argv[6:12])
    words = np.fromfile(src, dtype="<u4").reshape(H, W)
    scene = np.stack([(words >> 16) & 0xFF, (words >> 8) & 0xFF, words & 0xFF], axis=-1) / 255.0
    out = passes(scene, kind, intensity, saturation, strength, (r, g, b))
    px = np.floor(out * 255 + 0.5).astype(np.uint32)
    argb = (0xFF << 24) | (px[:, :, 0] << 16) | (px[:, :, 1] << 8) | px[:, :, 2]
    argb.astype("<u4").tofile(dst)


if __name__ == "__main__":
    main()
