#!/usr/bin/env python3
"""The composed character's picture test: writes the parts and the picture
the client should draw of their combination, rasterised here with numpy
from the Python model of the combiner (mdlcombineref.py), never from the
client's combined model.

The parts are the world's composed character with one change: the head's
neck corners are pulled in and up, so only welding them onto the body's
neck closes the gap between torso and head. Each part texture is one flat
colour, modulated by the lit vertex colour: a white directional light of
direction LIGHT with ambient and diffuse intensities, over the combined
normals.

Usage: mdlglcharacter.py SOURCE_DIR OUT W H FOV DEPTH EYE(3) TARGET(3) UP(3) AT(3) LIGHT(3) AMBIENT DIFFUSE
       PART...
Writes OUT/char.mdl, OUT/gl-<part> for each part (and gl-char-head-apart.mdl,
the head without its seam keys), the two textures, and OUT/expected.txt:
one line a pixel, row by row, "ARGB EDGE" in hex (EDGE 1 where the pixel
lies within one pixel of a triangle's edge).
"""

import io
import os
import runpy
import sys
from contextlib import redirect_stdout

import numpy as np

SOURCE = sys.argv[1]
sys.path.insert(0, os.path.join(SOURCE, "tools"))

from worldlib import amet, ddswriter, models  # noqa: E402

OUT = sys.argv[2]
W, H = int(sys.argv[3]), int(sys.argv[4])
FOV, DEPTH = float(sys.argv[5]), float(sys.argv[6])
EYE, TARGET, UP, AT = (np.array([float(v) for v in sys.argv[7 + 3 * k:10 + 3 * k]]) for k in range(4))
LIGHT = np.array([float(v) for v in sys.argv[19:22]])
AMBIENT, DIFFUSE = float(sys.argv[22]), float(sys.argv[23])
PARTS = sys.argv[24:]
CLEAR = 0xFF102030
COLOURS = {"char-skin.dds": 0xFFC87828, "char-iron.dds": 0xFF3CA0DC}
# The head's neck corners before welding: well inside the body's.
NECK = [(-8.0, 0.0, -115.0), (8.0, 0.0, -115.0)]

# The stage's file flags: its texture modulated by the diffuse colour.
LIT = 0x2 | 0x8

_world = models.composed_character


def character():
    skel, parts = _world()
    head = parts["char-head.mdl"].meshes[0]
    positions = list(head.positions)
    for v, p in zip(head.seams, NECK):
        positions[v] = p
    parts["char-head.mdl"] = models.Geometry(
        [models.Mesh(positions, head.normals, head.uv_sets, head.indices, groups=head.groups, seams=head.seams,
                     seam_keys=head.seam_keys, grouped=True)], textures=["char-skin.dds"])
    return skel, parts


def write_files():
    os.makedirs(OUT, exist_ok=True)
    skel, parts = character()
    with open(os.path.join(OUT, "char.mdl"), "wb") as f:
        f.write(models.full_model(parts["char-blade.mdl"], skel))
    for texture, argb in COLOURS.items():
        colour = (argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF)
        pixels = [[colour + (255,)] * 8 for _ in range(8)]
        with open(os.path.join(OUT, texture), "wb") as f:
            f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))
    files = [(n, "gl-" + n, True) for n in ("char-body.mdl", "char-head.mdl", "char-blade.mdl", "char-boots.mdl")]
    files.append(("char-head.mdl", "gl-char-head-apart.mdl", False))
    for name, file_name, welded in files:
        g = parts[name]
        meshes = []
        for m in g.meshes:
            # Both windings: the panels show from either side.
            both = list(m.indices)
            for k in range(0, len(m.indices), 3):
                a, b, c = m.indices[k:k + 3]
                both += [a, c, b]
            meshes.append(models.Mesh(m.positions, m.normals, m.uv_sets, both, groups=m.groups,
                                      seams=m.seams if welded else [],
                                      seam_keys=m.seam_keys if welded else None, grouped=True))
        shown = models.Geometry(meshes, textures=g.textures,
                                layered=[models.Layered([(amet.FILE_OP_LOAD, LIT, 0, 0)])])
        with open(os.path.join(OUT, file_name), "wb") as f:
            f.write(models.full_model(shown, skel))


def combined():
    """[(colour, positions (n x 3), normals (n x 3), indices)] of each set
    of the Python combiner's result."""
    models.composed_character = character
    out = io.StringIO()
    saved = sys.argv
    sys.argv = ["mdlcombineref.py", SOURCE] + PARTS
    try:
        with redirect_stdout(out):
            runpy.run_path(os.path.join(SOURCE, "engine/model/tests/mdlcombineref.py"), run_name="__main__")
    finally:
        sys.argv = saved
        models.composed_character = _world
    skel, parts = character()
    # The sets in the order the combiner makes them: by texture, first seen.
    textures = []
    for name in PARTS:
        t = parts[name].textures[0].lower()
        if t not in textures:
            textures.append(t)
    sets = []
    for line in out.getvalue().splitlines():
        word = line.split()
        if word[0] == "mesh":
            sets.append([COLOURS[textures[int(word[1])]], [], [], []])
        elif word[0] == "v":
            sets[-1][1].append([float(c) for c in word[1:4]])
            sets[-1][2].append([float(c) for c in word[5:8]])
        elif word[0] == "i":
            sets[-1][3] = [int(i) for i in word[1:]]
    return [(c, np.array(p), np.array(n), np.array(i).reshape(-1, 3)) for c, p, n, i in sets]


def lit(argb, normals):
    """Each vertex's colour, 0..255 a channel: the texel times ambient plus
    diffuse by the cosine to the light's reversed direction, saturated."""
    towards = -LIGHT / np.linalg.norm(LIGHT)
    light = np.clip(AMBIENT + DIFFUSE * np.maximum(normals @ towards, 0), 0, 1)
    texel = np.array([argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF], dtype=float)
    return light[:, None] * texel[None, :]


def project(points):
    """Screen x, y and view depth of model points placed at AT (the model's
    own axes are the world's), through a left-handed look-at and a
    perspective of horizontal field FOV."""
    f = TARGET - EYE
    f /= np.linalg.norm(f)
    s = np.cross(UP, f)
    s /= np.linalg.norm(s)
    u = np.cross(f, s)
    d = points + AT - EYE
    vx, vy, vz = d @ s, d @ u, d @ f
    t = np.tan(FOV / 2)
    x = vx / t / vz
    y = vy / (t / (W / H)) / vz
    return (x + 1) * W / 2, (1 - y) * H / 2, vz


def rasterise(sets):
    colour = np.zeros((H, W, 3))
    colour[...] = [CLEAR >> 16 & 0xFF, CLEAR >> 8 & 0xFF, CLEAR & 0xFF]
    depth = np.full((H, W), np.inf)
    edge = np.zeros((H, W), dtype=bool)
    py, px = np.mgrid[0:H, 0:W] + 0.5
    for argb, positions, normals, triangles in sets:
        sx, sy, sz = project(positions)
        vertex = lit(argb, normals)
        for tri in triangles:
            (ax, bx, cx), (ay, by, cy), (az, bz, cz) = sx[tri], sy[tri], sz[tri]
            area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
            if abs(area) < 1e-6:
                continue
            w0 = ((cx - bx) * (py - by) - (cy - by) * (px - bx)) / area
            w1 = ((ax - cx) * (py - cy) - (ay - cy) * (px - cx)) / area
            w2 = 1 - w0 - w1
            # Signed distances in pixels from the edges opposite each corner.
            d0 = w0 * abs(area) / np.hypot(bx - cx, by - cy)
            d1 = w1 * abs(area) / np.hypot(cx - ax, cy - ay)
            d2 = w2 * abs(area) / np.hypot(ax - bx, ay - by)
            near = (d0 > -1) & (d1 > -1) & (d2 > -1)
            edge |= near & ((abs(d0) < 1) | (abs(d1) < 1) | (abs(d2) < 1))
            inside = (d0 >= 0) & (d1 >= 0) & (d2 >= 0)
            # Depth is linear in screen space as 1 / view depth.
            z = 1 / (w0 / az + w1 / bz + w2 / cz)
            nearer = inside & (z < depth)
            depth[nearer] = z[nearer]
            # Colours interpolated across the triangle, perspective-correct.
            k0, k1, k2 = w0 / az * z, w1 / bz * z, w2 / cz * z
            c = k0[..., None] * vertex[tri[0]] + k1[..., None] * vertex[tri[1]] + k2[..., None] * vertex[tri[2]]
            colour[nearer] = c[nearer]
    return colour, edge


def main():
    write_files()
    colour, edge = rasterise(combined())
    rgb = np.rint(colour).astype(int).reshape(-1, 3)
    with open(os.path.join(OUT, "expected.txt"), "w") as f:
        for (r, g, b), e in zip(rgb, edge.ravel()):
            f.write("%08x %d\n" % (0xFF000000 | r << 16 | g << 8 | b, int(e)))


main()
