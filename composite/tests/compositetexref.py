"""A model of how part textures are painted into a composite's blit
textures, written from the description of the blits apart from the C++:
for each component in order, the skin texture into the skin blit texture
(blended by its alpha), then the armour texture into the armour blit
texture (copied); a part with a colour and a mask is painted uncoloured and
then, through the mask's alpha, coloured; a part with a colour and no mask
is coloured whole. Colours are the five adjustment values (brightness and
contrast about 128, then hue, saturation and value turned about the grey
axis). The rectangles come from the constant tables' generator.

    compositetexref.py <source dir> <folder>

The folder holds manifest.json, the part textures (ARGB 8888, B G R A
bytes) and the decoded blit textures blit0.raw and blit1.raw (R G B A
bytes). Prints the error over the painted pixels; exits 1 when it is more
than block compression explains."""

import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
import genconsttables  # noqa: E402

BLITS, COMPONENTS = 6, 8
SKIN, ARMOR = 0, 1
# Per-channel error allowed: the mean over the painted pixels, the worst of
# them and the share above 32 (DXT end colours are 5-6-5, a block holds four
# colours, and the coloured copy is compressed once more before it is laid
# on).
MEAN_LIMIT, WORST_LIMIT, OVER_32 = 6.0, 64, 0.01


def adjust_matrix(values):
    """3 x 4 matrix on (blue, green, red, 1)."""
    brightness, contrast, hue, saturation, value = values
    m = np.eye(4)
    if not (brightness == 0 and contrast == 1):
        b = np.diag([contrast, contrast, contrast, 1.0])
        b[0:3, 3] = (brightness * 2 + 1 - contrast) * 128
        m = b @ m
    if not (hue == 0 and saturation == 1 and value == 1):
        basis = np.array([[1 / math.sqrt(2), 0, -1 / math.sqrt(2)],
                          [-1 / math.sqrt(6), 2 / math.sqrt(6), -1 / math.sqrt(6)],
                          [1 / math.sqrt(3), 1 / math.sqrt(3), 1 / math.sqrt(3)]])
        c, s = math.cos(hue), math.sin(hue)
        k = np.array([[saturation * c, saturation * s, 0], [-saturation * s, saturation * c, 0], [0, 0, value]])
        h = np.eye(4)
        h[0:3, 0:3] = basis.T @ k @ basis
        m = h @ m
    return m


def apply_color(rgba, values):
    out = rgba.copy()
    bgr1 = np.concatenate([rgba[..., 2::-1], np.ones(rgba.shape[:2] + (1,))], axis=-1)
    res = bgr1 @ adjust_matrix(values).T
    out[..., 0:3] = np.clip(res[..., 2::-1], 0, 255)
    return out


def load_part(folder, name, dims):
    raw = np.fromfile(os.path.join(folder, name), dtype=np.uint8).reshape(dims[1], dims[0], 4)
    return raw[..., [2, 1, 0, 3]].astype(np.float64)


class Layout:
    def __init__(self, tables):
        self.rects = tables["compositeRects"]
        self.index = tables["compositeRectIndex"]
        self.dims = tables["compositeDims"]

    def steps(self, prof, sex, blit, comp, s):
        first, n = self.index[((prof * 2 + sex) * BLITS + blit) * COMPONENTS + comp]
        rects = self.rects[first:first + n]
        if not rects:
            return []
        w, h = self.dims[blit][0], self.dims[blit][1]
        box = [w, h, 0, 0]
        for l, t, r, b in rects:
            box = [min(box[0], l), min(box[1], t), max(box[2], r), max(box[3], b)]
        bl, bt = box[0] // s, box[1] // s
        return [((l // s, t // s), (l // s - bl, t // s - bt, r // s - bl, b // s - bt)) for l, t, r, b in rects]


def blit(dest, painted, source, steps, mode):
    """mode 0 copies, 1 blends by the source's alpha, 3 blends and keeps the
    destination's alpha."""
    for (dx, dy), (x0, y0, x1, y1) in steps:
        src = source[y0:y1, x0:x1]
        region = dest[dy:dy + (y1 - y0), dx:dx + (x1 - x0)]
        if mode == 0:
            region[...] = src
        else:
            a = src[..., 3:4] / 255.0
            region[..., 0:3] = src[..., 0:3] * a + region[..., 0:3] * (1 - a)
            if mode == 1:
                region[..., 3] = src[..., 3] * a[..., 0] + region[..., 3] * (1 - a[..., 0])
        painted[dy:dy + (y1 - y0), dx:dx + (x1 - x0)] = True


def paint(dest, painted, source, mask, color, steps, mode):
    if not steps:
        return
    if color is None:
        blit(dest, painted, source, steps, mode)
        return
    colored = source.copy()
    if mask is not None:
        colored[..., 3] = mask[..., 3]
    colored = apply_color(colored, color)
    if mask is not None:
        blit(dest, painted, source, steps, mode)
        blit(dest, painted, colored, steps, 3)
    else:
        blit(dest, painted, colored, steps, mode)


def main():
    folder = sys.argv[2]
    with open(os.path.join(folder, "manifest.json")) as f:
        m = json.load(f)
    layout = Layout(genconsttables.build())
    res, prof, sex = m["res"], m["profession"], m["sex"]
    s = 1 if res == 0 else 2
    dest, painted = {}, {}
    for b in (SKIN, ARMOR):
        w, h = layout.dims[b][0] // s, layout.dims[b][1] // s
        dest[b] = np.zeros((h, w, 4))
        painted[b] = np.zeros((h, w), dtype=bool)
    for c in m["components"]:
        k, dims, flags = c["component"], c["dims"], c["flags"]
        part = {key: load_part(folder, c[key], dims) if c[key] else None
                for key in ("armor", "armorMask", "skin", "skinMask")}
        if part["skin"] is not None:
            color = c["skinColor"] if flags & 2 and c["skinColor"] else None
            paint(dest[SKIN], painted[SKIN], part["skin"], part["skinMask"] if color else None, color,
                  layout.steps(prof, sex, SKIN, k, s), 1)
        if part["armor"] is not None:
            color = c["armorColor"] if flags & 1 and c["armorColor"] else None
            paint(dest[ARMOR], painted[ARMOR], part["armor"], part["armorMask"] if color else None, color,
                  layout.steps(prof, sex, ARMOR, k, s), 0)
    failed = False
    for b, channels in ((SKIN, 3), (ARMOR, 4)):
        h, w = dest[b].shape[:2]
        got = np.fromfile(os.path.join(folder, "blit%d.raw" % b), dtype=np.uint8).reshape(h, w, 4)
        want = np.clip(np.rint(dest[b]), 0, 255)
        diff = np.abs(got[..., :channels].astype(np.float64) - want[..., :channels])[painted[b]]
        if diff.size == 0:
            print("blit %d: nothing painted" % b)
            failed = True
            continue
        mean, worst = diff.mean(), diff.max()
        full = np.zeros((h, w))
        full[painted[b]] = diff.max(axis=-1)
        y, x = np.unravel_index(np.argmax(full), full.shape)
        print("blit %d res %d: %d pixels, mean error %.2f, worst %d at (%d, %d): %s, model %s; %d over 32" %
              (b, res, diff.shape[0], mean, worst, x, y, got[y, x], want[y, x], (full > 32).sum()))
        if mean > MEAN_LIMIT or worst > WORST_LIMIT or (full > 32).sum() > OVER_32 * diff.shape[0]:
            failed = True
        # Rectangles lie on whole blocks: nothing outside them changes.
        outside = got[..., :channels][~painted[b]]
        if outside.size and outside.max() != 0:
            print("blit %d res %d: %d pixels painted outside the rectangles" %
                  (b, res, int((outside.max(axis=-1) != 0).sum())))
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
