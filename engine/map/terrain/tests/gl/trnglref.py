"""The terrain's frame, rasterised with numpy apart from the client.

trnglref.py IN OUT [CACHE] reads the dump the GL test writes (little-endian): the
window size, the horizontal field of view, eye, target and up, the map's
x0 and y1, the environment's light, the light map colour word (RGB 565),
the sample intensities, the unlit frame, and the drawn chunks, each with
its look, vertices and indices; it writes per pixel red, green, blue and
whether the terrain covers it (2 where the surface jumps, at a hill's edge).
CACHE, a file of its own, keeps the rasterised view for the next call
with the same camera and geometry.

The look of a chunk is the colour equation of its material: 0 the lit
programs and files, c x lerp(D, A, L), L one minus the light value, which
the light maps hold as the sample intensities interpolated over each cell's
two triangles (cut top-right to bottom-left); 1 that doubled (overbright);
2 c alone (unlit); 3 the stages' light, lerp(c, k, L) with k the light map
colour. The
tiles' colour c is read from the unlit frame the dump carries (its BGRA
pixels); what the rasteriser adds there is which pixels the chunks cover."""

import hashlib
import os
import struct
import sys

import numpy as np


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt, count=1):
        size = struct.calcsize("<" + fmt) * count
        out = np.frombuffer(self.data, dtype=np.dtype("<" + fmt), count=count, offset=self.at)
        self.at += size
        return out


def intensity_at(inten, x, y, x0, y1):
    """The light value (0..255) at world points, as the light maps
    interpolate it."""
    c = (x - x0) / 96.0
    r = (y1 - y) / 96.0
    i = np.clip(np.floor(c).astype(np.int64), 0, inten.shape[1] - 2)
    j = np.clip(np.floor(r).astype(np.int64), 0, inten.shape[0] - 2)
    fx, fy = c - i, r - j
    c00, c10 = inten[j, i], inten[j, i + 1]
    c01, c11 = inten[j + 1, i], inten[j + 1, i + 1]
    upper = c00 + fx * (c10 - c00) + fy * (c01 - c00)
    lower = c11 - (1 - fx) * (c11 - c01) - (1 - fy) * (c11 - c10)
    return np.where(fx + fy <= 1, upper, lower)


def expand565(word):
    r, g, b = (word >> 11) & 31, (word >> 5) & 63, word & 31
    return np.array([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], dtype=np.float64) / 255


def rasterise(width, height, eye, f, s, u, h, g, meshes):
    """Per pixel 1 / w of the nearest surface, its world x and y and the
    index of its chunk (-1: none)."""
    depth = np.zeros((height, width))
    wx = np.zeros((height, width))
    wy = np.zeros((height, width))
    owner = np.full((height, width), -1, dtype=np.int64)
    py, px = np.mgrid[0:height, 0:width].astype(np.float64) + 0.5
    for index, (verts, idx) in enumerate(meshes):
        p = verts[:, :3]
        d = p - eye
        w = d @ f
        sx = (d @ s / h / w + 1) * width / 2
        sy = (1 - d @ u / g / w) * height / 2
        for a, b, c in idx:
            xs, ys = sx[[a, b, c]], sy[[a, b, c]]
            area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (ys[1] - ys[0]) * (xs[2] - xs[0])
            if abs(area) < 1e-9:
                continue
            lo_x, hi_x = max(int(np.floor(xs.min())), 0), min(int(np.ceil(xs.max())), width)
            lo_y, hi_y = max(int(np.floor(ys.min())), 0), min(int(np.ceil(ys.max())), height)
            if lo_x >= hi_x or lo_y >= hi_y:
                continue
            qx, qy = px[lo_y:hi_y, lo_x:hi_x], py[lo_y:hi_y, lo_x:hi_x]
            b0 = ((xs[2] - xs[1]) * (qy - ys[1]) - (ys[2] - ys[1]) * (qx - xs[1])) / area
            b1 = ((xs[0] - xs[2]) * (qy - ys[2]) - (ys[0] - ys[2]) * (qx - xs[2])) / area
            b2 = 1 - b0 - b1
            inside = (b0 >= 0) & (b1 >= 0) & (b2 >= 0)
            if not inside.any():
                continue
            iw = b0 / w[a] + b1 / w[b] + b2 / w[c]
            nearer = inside & (iw > depth[lo_y:hi_y, lo_x:hi_x])
            # Perspective-correct world position.
            wxp = (b0 * p[a, 0] / w[a] + b1 * p[b, 0] / w[b] + b2 * p[c, 0] / w[c]) / iw
            wyp = (b0 * p[a, 1] / w[a] + b1 * p[b, 1] / w[b] + b2 * p[c, 1] / w[c]) / iw
            depth[lo_y:hi_y, lo_x:hi_x][nearer] = iw[nearer]
            wx[lo_y:hi_y, lo_x:hi_x][nearer] = wxp[nearer]
            wy[lo_y:hi_y, lo_x:hi_x][nearer] = wyp[nearer]
            owner[lo_y:hi_y, lo_x:hi_x][nearer] = index
    return depth, wx, wy, owner


def main(src, dst, cache=None):
    rd = Reader(open(src, "rb").read())
    width, height = (int(v) for v in rd.take("I", 2))
    fov = float(rd.take("f")[0])
    eye, target, up = (rd.take("f", 3).astype(np.float64) for _ in range(3))
    x0, y1 = (float(v) for v in rd.take("f", 2))
    # The environment's light: sun and ambient colours as blue, green, red,
    # their factors, the sun direction's z.
    sun = rd.take("B", 3)[::-1].astype(np.float64) / 255
    ambient = rd.take("B", 3)[::-1].astype(np.float64) / 255
    sun_factor, ambient_factor, sun_z = (float(v) for v in rd.take("f", 3))
    amb = ambient * ambient_factor
    lit = np.minimum(1.0, amb + sun * sun_factor * sun_z)
    shade = expand565(int(rd.take("I")[0]) & 0xFFFF)
    cols, rows = (int(v) for v in rd.take("I", 2))
    inten = rd.take("B", cols * rows).reshape(rows, cols).astype(np.float64)
    # The tiles' colour per pixel: the unlit frame of the same view.
    tiles = rd.take("B", width * height * 4).reshape(height, width, 4)[..., 2::-1].astype(np.float64) / 255
    chunks = int(rd.take("I")[0])

    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(up, f)
    s /= np.linalg.norm(s)
    u = np.cross(f, s)
    h = np.tan(fov / 2)
    g = h / (width / height)

    # The drawn geometry and camera key the rasterised view, which the
    # cases of one view share (their chunks differ only in material).
    key = hashlib.sha1(rd.data[:48])
    chunk_looks, meshes = [], []
    for _ in range(chunks):
        look, count, stride = (int(v) for v in rd.take("I", 3))
        at = rd.at
        verts = rd.take("f", count * stride).reshape(count, stride).astype(np.float64)
        icount = int(rd.take("I")[0])
        idx = rd.take("H", icount).astype(np.int64).reshape(-1, 3)
        rd.at += 2 * (icount % 2)
        key.update(rd.data[at:rd.at])
        chunk_looks.append(look)
        meshes.append((verts, idx))
    key = key.hexdigest()
    cached = None
    if cache and os.path.exists(cache):
        cached = np.load(cache)
        if str(cached["key"]) != key:
            cached = None
    if cached is not None:
        depth, wx, wy, owner = (cached[n] for n in ("depth", "wx", "wy", "owner"))
    else:
        depth, wx, wy, owner = rasterise(width, height, eye, f, s, u, h, g, meshes)
        if cache:
            with open(cache, "wb") as out:
                np.savez(out, key=key, depth=depth, wx=wx, wy=wy, owner=owner)
    looks = np.where(owner >= 0, np.array(chunk_looks + [0])[owner], 0)

    covered = depth > 0
    value = (intensity_at(inten, wx, wy, x0, y1) / 255.0)[..., None]
    light = np.clip(amb + (lit - amb) * value, 0, 1)
    colour = np.where((looks == 2)[..., None], tiles, tiles * light)
    colour = np.where((looks == 1)[..., None], np.clip(2 * colour, 0, 1), colour)
    colour = np.where((looks == 3)[..., None], tiles * value + shade * (1 - value), colour)
    out = np.zeros((height, width, 4), dtype=np.uint8)
    out[..., :3] = np.rint(np.clip(colour, 0, 1) * 255).astype(np.uint8)
    # Where a hill hides the ground behind it the two rasterisers may take
    # either surface: there a neighbour's point lies much further off than
    # the others' (the pixels' own spacing). Marked 2, left out.
    pad_x = np.pad(wx, 1, mode="edge")
    pad_y = np.pad(wy, 1, mode="edge")
    steps = []
    for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
        ox = pad_x[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
        oy = pad_y[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
        steps.append(np.hypot(ox - wx, oy - wy))
    steps = np.stack(steps)
    jump = steps.max(axis=0) > 3 * np.median(steps, axis=0) + 20
    # and the pixels beside them, as the outline of the terrain.
    pad_j = np.pad(jump, 1)
    jump = np.zeros_like(jump)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            jump |= pad_j[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
    out[..., 3] = np.where(covered & jump, 2, covered)
    open(dst, "wb").write(out.tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:4])
