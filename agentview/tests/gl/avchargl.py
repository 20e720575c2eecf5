#!/usr/bin/env python3
"""The character view's picture test: writes a character model and, for a
frame, the picture the client should draw of it standing on a flat ground
quad, or on the world's terrain with its shadow, with its overhead bar,
rasterised here with numpy. Bone poses come
from the animation reference (engine/model/tests/mdlanimref.py), never
from the client.

Usage:
    avchargl.py SOURCE_DIR OUT model STAND WALK SWING   (sequence keys, hex)
        writes OUT/char.mdl, its two textures and the bar's picture bar.dds
    avchargl.py SOURCE_DIR OUT frame W H FOV EYE(3) TARGET(3) AT(3) FACING(2) TIME BAR
        writes OUT/expected.txt: one line a pixel, row by row, "ARGB EDGE" in
        hex (EDGE 1 within one pixel of a triangle's edge). AT is where the
        model stands, FACING its heading, TIME the track time of its pose,
        BAR 1 when the bar is shown.
    avchargl.py SOURCE_DIR OUT sun SIZE SIN COS RADIUS HEIGHT AT(3) FACING(2) TIME
        writes OUT/sun.txt: the shadow's pool texture of SIZE texels, one line
        a texel: 1 covered by the posed model, 0 clear, -1 within 1.5 texels
        of an edge. The sun looks down from -x at the elevation of SIN and
        COS; RADIUS and HEIGHT are the shadow's extents.

    avchargl.py SOURCE_DIR OUT lib
        nothing: its pieces, for avchardemo.py's composition of another model.
    avchargl.py SOURCE_DIR OUT world W H FOV EYE(3) TARGET(3) AT(3) FACING(2) TIME BAR SIZE SIN COS
                RADIUS HEIGHT AMBIENT(3) AMBIENT_INTENSITY SUN(3) SUN_INTENSITY [MUTATION]
        the frame on the world's terrain (tools/worldlib's heights): OUT/ground.txt
        holds the terrain's picture without the character, one ARGB (hex) a
        pixel. The character and its bar are drawn over it, hidden where the
        ground stands in front. Writes OUT/expected.txt as "frame" does (a
        pixel is left out, EDGE 1, near a triangle's edge, near the shadow's
        outline or where the character meets the ground) and OUT/shade.txt,
        one line a pixel: 1 where the shadow lies on the ground (the ground
        point whose place in the overlay's rectangle falls on a texel of the
        pool texture, as "sun" composes it, that the model covers), else 0.
        There the ground is darkened: each channel keeps 1 - c / 255 of
        itself, c the shadow's colour, 255 less the map light's ambient
        colour (RGB) times the shadow's strength: 1 plus the ambient
        intensity less the sun's luminance times its intensity over 255, at
        most 3/4.
        MUTATION "bar" hangs the bar 10 units higher, to show the comparison
        sees it.

The camera looks from EYE at TARGET with z growing downwards; the bar
faces the camera's horizontal direction.
"""

import math
import os
import runpy
import sys

import numpy as np

SOURCE, OUT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SOURCE, "tools"))

from worldlib import amet, ddswriter, models  # noqa: E402

ref = runpy.run_path(os.path.join(SOURCE, "engine/model/tests/mdlanimref.py"), run_name="mdlanimref")

CLEAR = 0xFF102030
GROUND = 0xFF406020
BAR = 0xFFFFFFFF  # the bar picture (bar.dds) is white and opaque
SKIN, IRON = 0xFFC87828, 0xFF3CA0DC
GROUND_HALF = 100.0
X, Y = 1000.0, 1000.0  # the ground's middle
# Sequences on one track timeline, in 1e-5 s ticks.
STAND = (0, 100000)
WALK = (200000, 280000)
SWING = (400000, 460000)
# The bounding cylinders: the second's top is the height the bar hangs over.
CYLINDERS = [(0, 15.0, 80.0, 0.0), (1, 20.0, 90.0, 0.0), (2, 25.0, 70.0, 0.0)]


def cross(x0, x1, z0, z1, y0, y1):
    """Two vertical quads crossing at the middle: one across x, one across y."""
    xm, ym = (x0 + x1) / 2, (y0 + y1) / 2
    p = [(x0, ym, z0), (x1, ym, z0), (x1, ym, z1), (x0, ym, z1),
         (xm, y0, z0), (xm, y1, z0), (xm, y1, z1), (xm, y0, z1)]
    return p


def skeleton(keys):
    """Root, spine (above the hips) and arm (at the shoulder, below the
    spine). The stand holds still; the walk leans the spine and rocks the
    arm; the swing brings the arm round."""
    stand, walk, swing = keys
    spine = models.Track(pivot=(0.0, 0.0, -40.0), rotations=[
        (STAND[0], (0, 0, 0)), (STAND[1], (0, 0, 0)),
        (WALK[0], (0, 0, 0)), (WALK[1], (4000, 0, 0)),
        (SWING[0], (0, 0, 0)), (SWING[1], (0, 0, 0))])
    arm = models.Track(pivot=(20.0, 0.0, -80.0), rotations=[
        (STAND[0], (0, 0, 0)), (STAND[1], (0, 0, 0)),
        (WALK[0], (0, 3000, 0)), (WALK[1], (0, -3000, 0)),
        (SWING[0], (0, 0, 0)), (SWING[1], (0, 9000, 0))])
    root = models.Track(translations=[(STAND[0], (0.0, 0.0, 0.0)), (STAND[1], (0.0, 0.0, 0.0)),
                                      (WALK[0], (0.0, 0.0, 0.0)), (WALK[1], (0.0, 0.0, -10.0)),
                                      (SWING[0], (0.0, 0.0, 0.0)), (SWING[1], (0.0, 0.0, 0.0))])
    seqs = sorted([(stand, STAND[0], STAND[1], 0, 0, 1.0, 0), (walk, WALK[0], WALK[1], 0, 0, 1.0, 0),
                   (swing, SWING[0], SWING[1], 0, 0, 1.0, 0)])
    return models.Skeleton([root, spine, arm], seqs, class_flags=0x100, cylinders=CYLINDERS)


# (colour, bone, corners)
PARTS = [
    (SKIN, 0, cross(-12.0, 12.0, -40.0, 0.0, -8.0, 8.0)),     # legs
    (SKIN, 1, cross(-18.0, 18.0, -90.0, -40.0, -10.0, 10.0)),  # torso
    (IRON, 2, cross(16.0, 30.0, -80.0, -20.0, -7.0, 7.0)),     # arm and blade
]


def write_model(keys):
    os.makedirs(OUT, exist_ok=True)
    meshes = []
    for n, (colour, bone, p) in enumerate(PARTS):
        quads = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]
        both = quads + [i for k in range(0, 12, 3) for i in (quads[k], quads[k + 2], quads[k + 1])]
        normals = [(0.0, -1.0, 0.0)] * 4 + [(1.0, 0.0, 0.0)] * 4
        uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)] * 2
        meshes.append(models.Mesh(p, normals, [uvs], both, groups=[(8, [bone])],
                                  material=0 if colour == SKIN else 1, grouped=True))
    # Each material loads its texture as it is, unlit.
    layered = [models.Layered([(amet.FILE_OP_LOAD, 0, k, 0)]) for k in range(2)]
    geom = models.Geometry(meshes, textures=["gchar-skin.dds", "gchar-iron.dds"], class_flags=0x40,
                           layered=layered)
    with open(os.path.join(OUT, "char.mdl"), "wb") as f:
        f.write(models.full_model(geom, skeleton(keys)))
    for name, argb in (("gchar-skin.dds", SKIN), ("gchar-iron.dds", IRON)):
        colour = (argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF)
        pixels = [[colour + (255,)] * 8 for _ in range(8)]
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))
    # The bar's picture: its rows all white, so both layers give white.
    pixels = [[(255, 255, 255, 255)] * 256 for _ in range(128)]
    with open(os.path.join(OUT, "bar.dds"), "wb") as f:
        f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))


def barycentric(sx, sy, px, py):
    """The weights of the screen triangle SX, SY's corners at the points
    PX, PY and the points' distances in pixels from the edges facing them
    (negative outside); None for a triangle seen edge-on."""
    (ax, bx, cx), (ay, by, cy) = sx, sy
    area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    if abs(area) < 1e-6:
        return None
    w0 = ((cx - bx) * (py - by) - (cy - by) * (px - bx)) / area
    w1 = ((ax - cx) * (py - cy) - (ay - cy) * (px - cx)) / area
    w2 = 1 - w0 - w1
    d0 = w0 * abs(area) / np.hypot(bx - cx, by - cy)
    d1 = w1 * abs(area) / np.hypot(cx - ax, cy - ay)
    d2 = w2 * abs(area) / np.hypot(ax - bx, ay - by)
    return (w0, w1, w2), (d0, d1, d2)


def camera(w, h, fov, eye, target):
    """The camera's axes and its projection of world points to pixels and
    depth along the view."""
    f = target - eye
    f /= np.linalg.norm(f)
    up = np.array([0.0, 0.0, -1.0])
    s = np.cross(up, f)
    s /= np.linalg.norm(s)
    u = np.cross(f, s)

    def project(points):
        d = points - eye
        vx, vy, vz = d @ s, d @ u, d @ f
        tn = math.tan(fov / 2)
        return (vx / tn / vz + 1) * w / 2, (1 - vy / (tn / (w / h)) / vz) * h / 2, vz

    return f, s, u, project


def bar_triangles(at, f):
    """The bar: 27 by 3, 16 over the top of the second cylinder, across the
    view."""
    d = np.array([f[0], f[1]])
    d /= np.linalg.norm(d)
    top = at[2] - CYLINDERS[1][2] - 16
    across = np.array([d[1], -d[0], 0.0])
    centre = np.array([at[0], at[1], top])
    c = [centre + across * y + np.array([0, 0, -z]) for y, z in ((-13.5, -1.5), (13.5, -1.5), (13.5, 1.5),
                                                               (-13.5, 1.5))]
    return [(BAR, [c[0], c[1], c[2]]), (BAR, [c[0], c[2], c[3]])]


def view_args(args):
    """The picture's size, field of view, eye and target, the model's place,
    facing and time into its track, and whether its bar shows, as the
    frame and world commands take them first."""
    w, h = int(args[0]), int(args[1])
    fov = float(args[2])
    eye, target, at = (np.array([float(v) for v in args[3 + 3 * k:6 + 3 * k]]) for k in range(3))
    facing = np.array([float(args[12]), float(args[13]), 0.0])
    return w, h, fov, eye, target, at, facing, float(args[14]), args[15] == "1"


def frame(args):
    w, h, fov, eye, target, at, facing, t, bar = view_args(args)
    f, _, _, project = camera(w, h, fov, eye, target)

    triangles = []  # (colour, 3 x 3 world corners)
    # The ground at the map's altitude 0, around the model's first place.
    g = GROUND_HALF
    ground = [np.array([X + a, Y + b, 0.0]) for a, b in ((-g, -g), (g, -g), (g, g), (-g, g))]
    triangles += [(GROUND, [ground[0], ground[1], ground[2]]), (GROUND, [ground[0], ground[2], ground[3]])]
    triangles += posed(at, facing, t)
    if bar:
        triangles += bar_triangles(at, f)

    colour = np.zeros((h, w, 3))
    colour[...] = [CLEAR >> 16 & 0xFF, CLEAR >> 8 & 0xFF, CLEAR & 0xFF]
    depth = np.full((h, w), np.inf)
    edge = np.zeros((h, w), dtype=bool)
    rasterise(triangles, project, colour, depth, edge)
    write_picture(colour, edge)


def rasterise(triangles, project, colour, depth, edge):
    """Draws the triangles into COLOUR nearest first by DEPTH (along the
    view), marking pixels within one of an edge in EDGE."""
    h, w = depth.shape
    py, px = np.mgrid[0:h, 0:w] + 0.5
    for argb, corners in triangles:
        sx, sy, sz = project(np.array(corners))
        found = barycentric(sx, sy, px, py)
        if found is None:
            continue
        (w0, w1, w2), (d0, d1, d2) = found
        az, bz, cz = sz
        near = (d0 > -1) & (d1 > -1) & (d2 > -1)
        edge |= near & ((abs(d0) < 1) | (abs(d1) < 1) | (abs(d2) < 1))
        inside = (d0 >= 0) & (d1 >= 0) & (d2 >= 0)
        z = 1 / (w0 / az + w1 / bz + w2 / cz)
        nearer = inside & (z < depth)
        depth[nearer] = z[nearer]
        colour[nearer] = [argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF]


def posed(at, facing, t):
    """[(colour, 3 x 3 world corners)] of the model's triangles at AT facing
    FACING, upright, its bones posed at track time T."""
    world = ref["placement"](at, facing, np.array([0.0, 0.0, -1.0]), 1.0)
    bones, _ = ref["pose"](skeleton((0, 1, 2)), t, 0, 0.0, world)
    out = []
    for colour, bone, p in PARTS:
        m = bones[bone]
        q = [m[:, :3] @ np.array(c) + m[:, 3] for c in p]
        for a, b, c in ((0, 1, 2), (0, 2, 3), (4, 5, 6), (4, 6, 7)):
            out.append((colour, [q[a], q[b], q[c]]))
    return out


def sun(args):
    size = int(args[0])
    sin_e, cos_e, w, h = (float(v) for v in args[1:5])
    at = np.array([float(v) for v in args[5:8]])
    facing = np.array([float(args[8]), float(args[9]), 0.0])
    t = float(args[10])
    covered, edge = sun_texture(size, sin_e, cos_e, w, h, at, facing, t)
    with open(os.path.join(OUT, "sun.txt"), "w") as out:
        for c, e in zip(covered.ravel(), edge.ravel()):
            out.write("%d\n" % (-1 if e else int(c)))


def sun_texture(size, sin_e, cos_e, w, h, at, facing, t, margin=1.5):
    """The shadow's pool texture: texels covered by the posed model and
    those within MARGIN texels of an edge."""
    # The sun's orthographic box, (-s, -w) .. (s, w) across the light and
    # along y about the point H/2 above the model's place, on the target's
    # inner viewport.
    s = w * sin_e + cos_e * h / 2
    centre = at - np.array([0.0, 0.0, h / 2])
    lo, hi = 0.01015625 * size, 0.9898437 * size
    covered = np.zeros((size, size), dtype=bool)
    edge = np.zeros((size, size), dtype=bool)
    py, px = np.mgrid[0:size, 0:size] + 0.5
    for _, corners in posed(at, facing, t):
        d = np.array(corners) - centre
        vx = sin_e * d[:, 0] - cos_e * d[:, 2]
        vy = d[:, 1]
        sx = lo + (vx / s + 1) / 2 * (hi - lo)
        sy = lo + (1 - vy / w) / 2 * (hi - lo)
        found = barycentric(sx, sy, px, py)
        if found is None:
            continue
        _, (d0, d1, d2) = found
        near = (d0 > -margin) & (d1 > -margin) & (d2 > -margin)
        edge |= near & ((abs(d0) < margin) | (abs(d1) < margin) | (abs(d2) < margin))
        covered |= (d0 >= 0) & (d1 >= 0) & (d2 >= 0)
    return covered, edge


# The world's terrain: sample (i, j) at (x0 + 96 i, y1 - 96 j).
WORLD_X0, WORLD_Y1, CELL = -3072.0, 3072.0, 96.0
# Where the character meets the ground, a pixel may show either: the
# terrain's triangles need not fall where the heights' bilinear surface
# does (along the view, in units).
MEET = 6.0


def ground_z(heights, x, y):
    """The terrain's altitude (z down) at the points X, Y, bilinear
    between the world's samples."""
    n = heights.shape[0]
    gi = np.clip((x - WORLD_X0) / CELL, 0, n - 1.001)
    gj = np.clip((WORLD_Y1 - y) / CELL, 0, n - 1.001)
    i, j = np.floor(gi).astype(int), np.floor(gj).astype(int)
    fi, fj = gi - i, gj - j
    return ((heights[j, i] * (1 - fi) + heights[j, i + 1] * fi) * (1 - fj) +
            (heights[j + 1, i] * (1 - fi) + heights[j + 1, i + 1] * fi) * fj)


def ground_depth(heights, w, h, fov, eye, f, s, u, reach=800.0):
    """Per pixel, the depth along the view at which the pixel's ray meets
    the terrain (inf where it does not within REACH) and the ground point."""
    py, px = np.mgrid[0:h, 0:w] + 0.5
    tn = math.tan(fov / 2)
    a = (2 * px / w - 1) * tn
    b = (1 - 2 * py / h) * tn * h / w
    ray = f[None, None, :] + a[..., None] * s[None, None, :] + b[..., None] * u[None, None, :]

    def below(t):
        p = eye + ray * t[..., None]
        return p[..., 2] >= ground_z(heights, p[..., 0], p[..., 1])

    lo = np.zeros((h, w))
    hit = np.full((h, w), np.inf)
    step = 4.0
    for k in range(1, int(reach / step) + 1):
        t = np.full((h, w), k * step)
        new = np.isinf(hit) & below(t)
        hit[new] = t[new]
    found = np.isfinite(hit)
    lo[found] = hit[found] - step
    hi = np.where(found, hit, 0.0)
    for _ in range(16):
        mid = (lo + hi) / 2
        under = below(mid)
        hi = np.where(found & under, mid, hi)
        lo = np.where(found & ~under, mid, lo)
    depth = np.where(found, hi, np.inf)
    point = eye + ray * np.where(found, hi, 0.0)[..., None]
    return depth, point


def world(args):
    w, h, fov, eye, target, at, facing, t, bar = view_args(args)
    size = int(args[16])
    sin_e, cos_e, radius, height = (float(v) for v in args[17:21])
    ambient = np.array([float(v) for v in args[21:24]])
    ambient_intensity = float(args[24])
    light = np.array([float(v) for v in args[25:28]])
    light_intensity = float(args[28])
    mutation = args[29] if len(args) > 29 else ""
    f, s, u, project = camera(w, h, fov, eye, target)

    from worldlib import terrainwriter  # noqa: E402
    heights = np.array(terrainwriter.world_terrain().decoded, dtype=float)
    tg, point = ground_depth(heights, w, h, fov, eye, f, s, u)

    with open(os.path.join(OUT, "ground.txt")) as f_in:
        words = [int(line, 16) for line in f_in.read().split()]
    assert len(words) == w * h
    argb = np.array(words, dtype=np.int64).reshape(h, w)
    colour = np.stack([argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF], axis=-1).astype(float)
    edge = np.zeros((h, w), dtype=bool)

    # The shadow: the pool texture over the overlay's rectangle, which runs
    # from RADIUS behind the character to RADIUS plus the height's shadow
    # ahead of it along x (the sun looks from -x), its texture's first row
    # at the rectangle's greatest y. On the ground the texture is filtered
    # twice (its copy from the sun's target and the overlay's sampling): a
    # wider margin about its edges.
    covered, sun_edge = sun_texture(size, sin_e, cos_e, radius, height, at, facing, t, margin=2.5)
    x0, x1 = -radius, radius + height * cos_e / sin_e
    tu = (point[..., 0] - at[0] - x0) / (x1 - x0) * size
    tv = (radius - (point[..., 1] - at[1])) / (2 * radius) * size
    inside = np.isfinite(tg) & (tu >= 0) & (tu < size) & (tv >= 0) & (tv < size)
    col = np.clip(np.floor(tu), 0, size - 1).astype(int)
    row = np.clip(np.floor(tv), 0, size - 1).astype(int)
    dark = inside & covered[row, col]
    edge |= inside & sun_edge[row, col]
    luminance = 0.21267 * light[0] + 0.71516 * light[1] + 0.072169 * light[2]
    strength = min(0.75, max(0.0, ambient_intensity + 1 - luminance * light_intensity / 255))
    shadow = np.floor(255 - ambient * strength + 0.5)
    colour[dark] *= 1 - shadow / 255

    # The character and the bar, over the ground where they stand in front.
    raised = at - np.array([0.0, 0.0, 10.0 if mutation == "bar" else 0.0])
    triangles = posed(at, facing, t) + (bar_triangles(raised, f) if bar else [])
    body = np.zeros((h, w, 3))
    depth = np.full((h, w), np.inf)
    rasterise(triangles, project, body, depth, edge)
    front = np.isfinite(depth) & (depth < tg)
    colour[front] = body[front]
    dark &= ~front
    meet = np.isfinite(depth) & np.isfinite(tg)
    meet[meet] = np.abs(depth[meet] - tg[meet]) < MEET
    edge |= meet
    write_picture(colour, edge)
    with open(os.path.join(OUT, "shade.txt"), "w") as out:
        out.write("".join("%d\n" % int(d) for d in (dark & ~edge).ravel()))


def write_picture(colour, edge):
    rgb = np.rint(colour).astype(int).reshape(-1, 3)
    with open(os.path.join(OUT, "expected.txt"), "w") as out:
        for (r, gg, b), e in zip(rgb, edge.ravel()):
            out.write("%08x %d\n" % (0xFF000000 | r << 16 | gg << 8 | b, int(e)))


if MODE == "model":
    write_model([int(k, 16) for k in sys.argv[4:7]])
elif MODE == "sun":
    sun(sys.argv[4:])
elif MODE == "world":
    world(sys.argv[4:])
elif MODE == "lib":
    pass  # its pieces, for another model's composition
else:
    frame(sys.argv[4:])
