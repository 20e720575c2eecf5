#!/usr/bin/env python3
"""The whole carousel picture composed with numpy from the world's art, and
compared with a capture.

The cards are placed from the carousel's own formulas (view fit, path,
Catmull-Rom, card basis, fade turn, scale), projected through the carousel's
view, and filled by a small rasteriser: pictures and the border with
bilinear samples of the world's DXT5 art, the plate with its art plus the
generated highlight spot, nearest surface wins, counter-clockwise faces
culled, pixel centres on whole coordinates as Direct3D 9 has them. Left out
of the comparison: pixels next to a change of surface (a rasteriser's tie
rule decides them) and pixels where a texture is minified (its lower levels
are the engine's own re-encoding); every other pixel counts.

usage: uicardgl_scene.py DESCRIPTION CAPTURE.raw [EXPECTED.raw]

DESCRIPTION is JSON: w, h, tolerance, clear (0xRRGGBB), params (the
carousel's six words), scroll, eye, tools (the folder holding worldlib),
plate, border (ATEX files), mesh (the plate mesh: u32 vertex count, u32
index count, vertices of x y z f32, group u32, three f32, u v f32, then u16
indices), cards (picture ATEX, fade, scale, phase, border flag), click (a
card index: print a window pixel well inside its picture).
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import uicardpath_oracle as oracle  # noqa: E402

PICTURE_Z, BORDER_Z, BORDER_W, PLATE_INSET = -0.005, -0.015, 0.0234375, 0.18036


def dxt5(blocks, width, height):
    """RGB texels (h, w, 3) of DXT5 blocks in row order."""
    out = np.zeros((height, width, 3), np.float64)
    across = (width + 3) // 4
    for n in range(len(blocks) // 16):
        b = blocks[16 * n:16 * n + 16]
        c0, c1, bits = struct.unpack_from("<HHI", b, 8)

        def rgb(c):
            r, g, bl = (c >> 11) & 31, (c >> 5) & 63, c & 31
            return np.array([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (bl << 3) | (bl >> 2)], np.float64)

        p0, p1 = rgb(c0), rgb(c1)
        # DXT5's colour block always takes the four-colour palette.
        palette = [p0, p1, (2 * p0 + p1) / 3, (p0 + 2 * p1) / 3]
        by, bx = divmod(n, across)
        for k in range(16):
            y, x = 4 * by + k // 4, 4 * bx + k % 4
            if y < height and x < width:
                out[y, x] = palette[(bits >> (2 * k)) & 3]
    return out


def load_art(path, tools):
    sys.path.insert(0, tools)
    from worldlib import atex  # the world's container reader; DXT5 is decoded here
    fmt, width, height, levels, _ = atex.decode(open(path, "rb").read())
    if fmt != atex.DXT5:
        raise SystemExit("%s: format %d, not DXT5" % (path, fmt))
    return dxt5(levels[0], width, height)


def highlight():
    y, x = np.mgrid[0:32, 0:32].astype(np.float64)
    r = np.hypot((x / 32 - 0.5) * 2, (y / 32 - 0.5) * 2)
    c = np.floor(200 * np.maximum(0, 1 - r) ** 2)
    return np.repeat(c[..., None], 3, axis=-1)


def sample(texture, u, v):
    """Bilinear samples at texture coordinates (v down the rows), wrapping."""
    h, w, _ = texture.shape
    x, y = u * w - 0.5, v * h - 0.5
    x0, y0 = np.floor(x), np.floor(y)
    fx, fy = (x - x0)[..., None], (y - y0)[..., None]
    xa, ya = x0.astype(np.int64) % w, y0.astype(np.int64) % h
    xb, yb = (xa + 1) % w, (ya + 1) % h
    top = texture[ya, xa] * (1 - fx) + texture[ya, xb] * fx
    bottom = texture[yb, xa] * (1 - fx) + texture[yb, xb] * fx
    return top * (1 - fy) + bottom * fy


class Card:
    def __init__(self, desc, points, t):
        pos, tan = oracle.catmull(points, t)
        if tan @ tan < 1e-8:
            tan = np.array([1.0, 0, 0])
        x = tan / np.linalg.norm(tan)
        z = np.cross(x, [0.0, 1.0, 0.0])
        z /= np.linalg.norm(z)
        y = np.cross(z, x)
        a = desc["fade"] * np.pi / 2 - np.pi / 2
        # The card stands up about its own x axis as it fades in.
        turn = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
        self.rows = np.stack([x, y, z], axis=1) @ turn * desc["scale"]
        self.pos = pos

    def place(self, local):
        return local @ self.rows.T + self.pos


class Raster:
    def __init__(self, w, h, eye, fov, clear):
        self.w, self.h, self.eye = w, h, eye
        self.t = np.tan(fov / 2)
        self.aspect = w / h
        self.depth = np.full((h, w), np.inf)
        self.owner = np.full((h, w), -1, np.int64)
        self.colour = np.tile(np.array(clear, np.float64), (h, w, 1))
        self.minified = np.zeros((h, w), bool)

    def project(self, world):
        zv = world[:, 2] - self.eye
        nx = world[:, 0] / (zv * self.t)
        ny = world[:, 1] * self.aspect / (zv * self.t)
        return np.stack([(nx + 1) * self.w / 2, (1 - ny) * self.h / 2], axis=1), zv

    def triangles(self, world, attrs, indices, owner, shade):
        """Fills triangles of world points with per-vertex attributes; shade
        turns the interpolated attributes of covered pixels into colours."""
        screen, zv = self.project(world)
        for tri in indices.reshape(-1, 3):
            p = screen[tri]
            area = (p[1, 0] - p[0, 0]) * (p[2, 1] - p[0, 1]) - (p[1, 1] - p[0, 1]) * (p[2, 0] - p[0, 0])
            if area <= 0:
                continue  # counter-clockwise on the screen: culled
            x0, x1 = max(int(np.floor(p[:, 0].min())), 0), min(int(np.ceil(p[:, 0].max())) + 1, self.w - 1)
            y0, y1 = max(int(np.floor(p[:, 1].min())), 0), min(int(np.ceil(p[:, 1].max())) + 1, self.h - 1)
            if x0 > x1 or y0 > y1:
                continue
            ys, xs = np.mgrid[y0:y1 + 1, x0:x1 + 1]
            # Direct3D 9's pixel centres lie on whole coordinates.
            cx, cy = xs.astype(np.float64), ys.astype(np.float64)
            def weights(px, py):
                lam = []
                for k in range(3):
                    a, b = p[(k + 1) % 3], p[(k + 2) % 3]
                    lam.append(((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) / area)
                return np.stack(lam)

            lam = weights(cx, cy)
            inside = (lam >= 0).all(axis=0)
            if not inside.any():
                continue
            # Perspective-correct weights, here and a pixel across and down.
            inv = lam / zv[tri][:, None, None]
            wsum = inv.sum(axis=0)
            depth = 1 / wsum
            # Direct3D's default test: a later surface at the same depth wins.
            nearer = inside & (depth <= self.depth[y0:y1 + 1, x0:x1 + 1])
            if not nearer.any():
                continue

            def values(lam_at):
                inv_at = lam_at[:, nearer] / zv[tri][:, None]
                return (inv_at / inv_at.sum(axis=0)).T @ attrs[tri]

            here = values(lam)
            across, down = values(weights(cx + 1, cy)) - here, values(weights(cx, cy + 1)) - here
            colour, minified = shade(here, across, down)
            region = (slice(y0, y1 + 1), slice(x0, x1 + 1))
            self.depth[region][nearer] = depth[nearer]
            self.owner[region][nearer] = owner
            self.colour[region][nearer] = colour
            self.minified[region][nearer] = minified


def minified(texture, across, down):
    """Where the sampler may take a texture's lower level: its nearest level
    is level 1 from a level of detail of 0.5 on (0.4 here, for the way a
    rasteriser estimates the footprint), and the engine makes that level
    with its own encoder."""
    h, w, _ = texture.shape
    span = np.maximum(np.hypot(across[:, 0] * w, across[:, 1] * h), np.hypot(down[:, 0] * w, down[:, 1] * h))
    return span > 2 ** 0.4


def main(argv):
    desc = json.load(open(argv[1]))
    w, h = desc["w"], desc["h"]
    width, height, near, far, _, visible = desc["params"]
    view_width, fov = oracle.fit(height, w, h)
    points = oracle.path(width, near, far, int(visible), view_width)
    clear = [(desc["clear"] >> s) & 255 for s in (16, 8, 0)]
    raster = Raster(w, h, desc["eye"], fov, clear)
    tools = desc["tools"]
    plate_art, border_art, spot = load_art(desc["plate"], tools), load_art(desc["border"], tools), highlight()

    blob = open(desc["mesh"], "rb").read()
    nv, ni = struct.unpack_from("<II", blob, 0)
    vert = np.frombuffer(blob, np.dtype([("p", "<f4", 3), ("g", "<u4"), ("n", "<f4", 3), ("uv", "<f4", 2)]), nv, 8)
    plate_idx = np.frombuffer(blob, "<u2", ni, 8 + 36 * nv).astype(np.int64)

    half = 0.875 * width / 2, 0.875 * height / 2
    rx0, ry0, rx1, ry1 = -half[0], -half[1], half[0], half[1]
    n = len(desc["cards"])
    for i, card in enumerate(desc["cards"]):
        t = 0.5 - (n - 1) * 0.5 / (visible - 1) + i / (visible - 1) + desc["scroll"]
        if not (0 <= t <= 1) or card["fade"] <= 0:
            continue
        place = Card(card, points, t)
        # The picture: a quad over the card rectangle, the art upright (its
        # first row at the card's top).
        picture = load_art(card["picture"], tools)
        quad = np.array([[rx0, ry1, PICTURE_Z], [rx1, ry1, PICTURE_Z], [rx0, ry0, PICTURE_Z], [rx1, ry0, PICTURE_Z]])
        uv = np.array([[0, 0], [1, 0], [0, 1], [1, 1]], np.float64)
        raster.triangles(place.place(quad), uv, np.array([0, 1, 2, 2, 1, 3]), 4 * i,
                         lambda a, dx, dy, pic=picture: (sample(pic, a[:, 0], a[:, 1]), minified(pic, dx, dy)))
        if card["border"]:
            bw = BORDER_W
            outer = [(rx0, ry1), (rx1, ry1), (rx1, ry0), (rx0, ry0), (rx0, ry1)]
            inner = [(rx0 + bw, ry1 - bw), (rx1 - bw, ry1 - bw), (rx1 - bw, ry0 + bw), (rx0 + bw, ry0 + bw),
                     (rx0 + bw, ry1 - bw)]
            for ring, (v_out, v_in) in enumerate([(0.5, 1.0), (0.0, 0.5)]):
                pts, tex = [], []
                for k in range(5):
                    pts += [[*outer[k], BORDER_Z], [*inner[k], BORDER_Z]]
                    tex += [[0.25 * k - card["phase"], v_out], [0.25 * k - card["phase"], v_in]]
                idx = []
                for k in range(4):
                    a = 2 * k
                    idx += [a, a + 2, a + 1, a + 1, a + 2, a + 3]
                raster.triangles(place.place(np.array(pts)), np.array(tex), np.array(idx), 4 * i + 1 + ring,
                                 lambda a, dx, dy: (sample(border_art, a[:, 0], a[:, 1]), minified(border_art, dx, dy)))
        # The plate: each corner group moved to its corner of the card.
        corners = np.array([[rx0 + PLATE_INSET, ry1 - PLATE_INSET, 0], [rx1 - PLATE_INSET, ry1 - PLATE_INSET, 0],
                            [rx0 + PLATE_INSET, ry0 + PLATE_INSET, 0], [rx1 - PLATE_INSET, ry0 + PLATE_INSET, 0]])
        local = vert["p"].astype(np.float64) + corners[vert["g"]]
        uv = vert["uv"].astype(np.float64)

        def plate_shade(a, dx, dy):
            # The spot's coordinates map -1..1 to 0..1, v turned over.
            lit = sample(plate_art, a[:, 0], a[:, 1]) + sample(spot, 0.5 * a[:, 0] + 0.5, 0.5 - 0.5 * a[:, 1])
            return np.minimum(lit, 255), minified(plate_art, dx, dy)

        raster.triangles(place.place(local), uv, plate_idx, 4 * i + 3, plate_shade)

    raw = np.fromfile(argv[2], dtype="<u4")
    if raw.size != w * h:
        print("capture holds %d pixels, not %d" % (raw.size, w * h))
        return 1
    drawn = np.stack([(raw >> 16) & 255, (raw >> 8) & 255, raw & 255], axis=-1).astype(np.int16).reshape(h, w, 3)
    expected = np.clip(np.rint(raster.colour), 0, 255).astype(np.int16)
    if len(argv) > 3:
        packed = (0xFF << 24) | (expected[..., 0].astype(np.uint32) << 16) | (expected[..., 1].astype(np.uint32) << 8)
        (packed | expected[..., 2].astype(np.uint32)).astype("<u4").tofile(argv[3])
    # Left out: pixels whose neighbourhood holds another surface.
    owner = np.pad(raster.owner, 1, mode="edge")
    edge = np.zeros((h, w), bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            edge |= owner[1 + dy:1 + dy + h, 1 + dx:1 + dx + w] != raster.owner
    diff = np.abs(drawn - expected).max(axis=-1)
    shrunk = raster.minified & ~edge
    edge |= raster.minified
    bad = ~edge & (diff > desc["tolerance"])
    counts = {k: int((~edge & (raster.owner % 4 == k) & (raster.owner >= 0)).sum()) for k in range(4)}
    print("compared %d pixels (background %d, pictures %d, border %d, plates %d); left out %d next to an edge "
          "and %d minified" % (int((~edge).sum()), int((~edge & (raster.owner < 0)).sum()), counts[0],
                               counts[1] + counts[2], counts[3], int(edge.sum()) - int(shrunk.sum()), int(shrunk.sum())))
    if "click" in desc:
        mine = (raster.owner == 4 * desc["click"]) & ~edge
        if not mine.any():
            print("click none")
        else:
            ys, xs = np.nonzero(mine)
            # The covered pixel farthest inside: the middle of its row span.
            y = int(np.median(ys))
            row = xs[ys == y]
            print("click %d %d" % ((row.min() + row.max()) // 2, y))
    if bad.any():
        ys, xs = np.nonzero(bad)
        print("%d pixels differ within (%d, %d) - (%d, %d), first at (%d, %d): drawn %s, expected %s (surface %d)" %
              (len(ys), xs.min(), ys.min(), xs.max(), ys.max(), xs[0], ys[0], drawn[ys[0], xs[0]].tolist(),
               expected[ys[0], xs[0]].tolist(), raster.owner[ys[0], xs[0]]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
