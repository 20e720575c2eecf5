"""A model of the team texture of capes, written from the description of
its painting apart from the C++: the cape's base copied in and coloured by
the team colour or the background colour; with a tabard, the base again
through the detail texture's alpha in the detail colour; the pattern's alpha
joined to the texture's, the pattern coloured by its style, unpacked and
laid over; the emblem likewise at two thirds across. At half resolution
every picture is its file's second level and every place halved.

    compositeteamref.py <source dir> <folder>

The folder holds team.json, the pictures' levels that the resolution reads
and the team texture, all decoded (R G B A bytes). Prints the
error; exits 1 when it is more than block compression explains."""

import json
import os
import sys

import numpy as np

import compositetexref  # the colour adjustment, shared by both models

WIDTH, HEIGHT = 256, 128
EMBLEM = 64
PATTERN_STYLES = [
    (0.15, 0.6, 0, 0, 1.0), (0.15, 1.0, 0.8, 0.65, 1.0), (0.15, 1.0, 0.6, 0.9, 0.4), (0.15, 0.9, 0, 0.9, 0.35),
    (0.15, 1.0, 3.8, 0.8, 0.5), (0.15, 0.8, 2.2, 0.6, 0.7), (0.15, 0.5, 5.0, 1.0, 0.2), (0.15, 1.0, 0.5, 0.8, 0.7),
    (0.15, 0, 0, 0, 0), (0.3, 0.8, 0, 0, 1.0), (0.15, 1.0, 5.8, 0.7, 0.6), (0.3, 1.0, 0, 0, 1.0),
    (0.9, 1.0, 2.8, 0.9, 1.0),
]
MEAN_LIMIT, WORST_LIMIT, OVER_32 = 6.0, 64, 0.01


def adjust(rgba, values):
    m = compositetexref.adjust_matrix(values)
    out = rgba.copy()
    bgr1 = np.concatenate([rgba[..., 2::-1], np.ones(rgba.shape[:2] + (1,))], axis=-1)
    out[..., 0:3] = np.clip((bgr1 @ m.T)[..., 2::-1], 0, 255)
    return out


def unpack(rgba):
    a = rgba[..., 3]
    rgba[..., 3] = np.where(a < 128, a * 2, 255)
    return rgba


def load(folder, name, w, h, res):
    s = 2 if res else 1
    return np.fromfile(os.path.join(folder, name), dtype=np.uint8).reshape(h // s, w // s, 4).astype(np.float64)


def over(dest, src, x=0, y=0):
    """Blended by the source's alpha; the destination keeps its alpha."""
    h, w = src.shape[:2]
    region = dest[y:y + h, x:x + w]
    a = src[..., 3:4] / 255.0
    region[..., 0:3] = src[..., 0:3] * a + region[..., 0:3] * (1 - a)


def join_alpha(dest, src, x=0, y=0):
    """The colour stays; the alpha is the larger of the two."""
    h, w = src.shape[:2]
    region = dest[y:y + h, x:x + w]
    region[..., 3] = np.maximum(region[..., 3], src[..., 3])


def main():
    folder = sys.argv[2]
    with open(os.path.join(folder, "team.json")) as f:
        m = json.load(f)
    res = m["res"]
    s = 2 if res else 1
    w, h = WIDTH // s, HEIGHT // s
    base = load(folder, "base.raw", WIDTH, HEIGHT, res)
    dest = base.copy()
    if m["background"]:
        dest = adjust(dest, m["background"])
    if m["tabard"]:
        if m["detail"]:
            detail = load(folder, "detail.raw", WIDTH, HEIGHT, res)
            dup = base.copy()
            dup[..., 3] = detail[..., 3]
            if m["detailColor"]:
                dup = adjust(dup, m["detailColor"])
            over(dest, dup)
        style = m["patternStyle"]
        if 1 <= style <= len(PATTERN_STYLES):
            pattern = load(folder, "pattern.raw", WIDTH, HEIGHT, res)
            join_alpha(dest, pattern)
            over(dest, unpack(adjust(pattern, PATTERN_STYLES[style - 1])))
        if m["emblem"]:
            emblem = load(folder, "emblem.raw", EMBLEM, EMBLEM, res)
            x = ((2 * WIDTH) // 3 // 4 * 4 - 64) // s
            join_alpha(dest, emblem, x)
            dup = adjust(emblem, m["emblemColor"]) if m["emblemColor"] else emblem.copy()
            over(dest, unpack(dup), x)
    got = np.fromfile(os.path.join(folder, "team.raw"), dtype=np.uint8).reshape(h, w, 4).astype(np.float64)
    want = np.clip(np.rint(dest), 0, 255)
    diff = np.abs(got - want)
    worst = diff.max(axis=-1)
    y, x = np.unravel_index(np.argmax(worst), worst.shape)
    over32 = (worst > 32).sum()
    print("team res %d: mean error %.2f, worst %d at (%d, %d): %s, model %s; %d over 32" %
          (res, diff.mean(), worst.max(), x, y, got[y, x], want[y, x], over32))
    sys.exit(1 if diff.mean() > MEAN_LIMIT or worst.max() > WORST_LIMIT or over32 > OVER_32 * w * h else 0)


main()
