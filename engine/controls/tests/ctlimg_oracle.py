#!/usr/bin/env python3
"""Random image-control cases with the expected placement, computed with
numpy from the scaling rules.

Usage: ctlimg_oracle.py SEED COUNT

One line per case:
  mode NW NH W H TU TV OU OV PU PV QX QY  QUAD(4) TEXPOS(2) TEXSIZE(2) IMGPT(2) UV(2)
mode 0 stretch, 1 fill centred (0x2000), 2 fill from the origin (0x4000),
3 fit (0x8000). (PU, PV) is a point in the image mapped to the frame (IMGPT);
(QX, QY) a frame point mapped into the image (UV).
"""

import sys

import numpy as np


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    mode = rng.integers(0, 4, count)
    natural = rng.integers(1, 400, (count, 2)).astype(np.float64)
    frame = rng.integers(1, 300, (count, 2)).astype(np.float64)
    tex_size = rng.integers(1, 9, (count, 2)) / 8.0
    tex_origin = rng.integers(0, 9, (count, 2)) / 16.0
    uv = rng.uniform(-0.5, 1.5, (count, 2))
    point = rng.uniform(-50, 350, (count, 2))

    a = natural[:, 0] / natural[:, 1]
    f = frame[:, 0] / frame[:, 1]
    wide = a >= f
    w, h = frame[:, 0], frame[:, 1]

    quad = np.stack([np.zeros(count), np.zeros(count), w, h], axis=1)
    image = quad.copy()
    tpos = tex_origin.copy()
    tsize = tex_size.copy()

    fill = (mode == 1) | (mode == 2)
    sx = np.where(wide, f / a, 1.0)
    sy = np.where(wide, 1.0, a / f)
    iw, ih = w / sx, h / sy
    centred = mode == 1
    x0 = np.where(centred, (w - iw) / 2, 0.0)
    y0 = np.where(centred, (h - ih) / 2, 0.0)
    image[fill] = np.stack([x0, y0, x0 + iw, y0 + ih], axis=1)[fill]
    tsize[fill] = (tex_size * np.stack([sx, sy], axis=1))[fill]
    shift = 0.5 * tex_size * (1 - np.stack([sx, sy], axis=1))
    tpos[centred] = (tex_origin + shift)[centred]

    fit = mode == 3
    fx = np.where(wide, 1.0, a / f)
    fy = np.where(wide, f / a, 1.0)
    ox, oy = (1 - fx) * w / 2, (1 - fy) * h / 2
    fitted = np.stack([ox, oy, ox + w * fx, oy + h * fy], axis=1)
    quad[fit] = fitted[fit]
    image[fit] = fitted[fit]

    width = image[:, 2] - image[:, 0]
    height = image[:, 3] - image[:, 1]
    img_pt = np.stack([uv[:, 0] * width + image[:, 0], (1 - uv[:, 1]) * height + image[:, 1]], axis=1)
    back = np.stack([(point[:, 0] - image[:, 0]) / width, 1 - (point[:, 1] - image[:, 1]) / height], axis=1)

    for i in range(count):
        values = [natural[i, 0], natural[i, 1], w[i], h[i], tex_size[i, 0], tex_size[i, 1], tex_origin[i, 0],
                  tex_origin[i, 1], uv[i, 0], uv[i, 1], point[i, 0], point[i, 1], *quad[i], *tpos[i], *tsize[i],
                  *img_pt[i], *back[i]]
        print(int(mode[i]), " ".join(f"{v:.9g}" for v in values))


if __name__ == "__main__":
    main()
