"""Shiny ground's frame, rasterised with numpy apart from the client.

trnshinyref.py IN OUT reads the dump the shiny GL test writes (little-endian):
the window size, the horizontal field of view, eye, target and up, the
map's x0 and y1, the environment's light, the path (1 the ground's normal,
2 the bump map), the shiny values (normal scale, height, scale, strength),
the bump texel, the cube's six face colours (+x, -x, +y, -y, +z, -z, ARGB),
the sample intensities, the unlit frame, and the drawn chunks (whether each
shines, its vertices and indices). It writes per pixel red, green, blue and
coverage (2 at a hill's edge), then per pixel 1 where the ground shines.

Each pixel is the lit blend of the terrain's materials (as trnglref.py) plus,
on shining chunks, the cube's colour in the reflected direction times the
shine. Per vertex, as the shiny vertex programs: the shine is one minus a
smooth step, s = clamp((z x -1 / (2 height) - 0.472) x 17.857141, 0, 1),
shine = (1 - (3 - 2 s) s^2) x strength; e = normalise(eye - p); n the
normalised normal. Ground's normal: r = 2 n (n . e) - e, interpolated.
Bump map: the frame rows n x B, B, n (B = normalise(0, -n.z, n.y)), their x
and y times the normal scale, with e in their w, interpolated; per pixel the
bump normal b (texel x 2 - 1) gives m = (row1 . b, row2 . b, row3 . b), the
eye e' = the rows' w, and r = 2 m (m . e') / (m . m) - e'. The cube face is
the major axis of r."""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trnglref import Reader, intensity_at  # noqa: E402

STEP = (-0.472, 17.857141, -2.0, 3.0)


def normalise(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def vertex_attributes(p, n, eye, path, shiny):
    """Per vertex: the shine, then the interpolated inputs of the pixel
    stage (3 for the reflection, 12 for the frame rows)."""
    nscale, height, _scale, strength = shiny
    s = np.clip((p[:, 2] * (-1.0 / (2.0 * height)) + STEP[0]) * STEP[1], 0.0, 1.0)
    shine = np.clip((1.0 - (s * STEP[2] + STEP[3]) * s * s) * strength, 0.0, 1.0)
    n = normalise(n)
    e = normalise(eye[None, :] - p)
    if path == 1:
        r = 2 * n * np.sum(n * e, axis=1, keepdims=True) - e
        return np.concatenate([shine[:, None], r], axis=1)
    b = normalise(np.stack([np.zeros(len(n)), -n[:, 2], n[:, 1]], axis=1))
    rows = [np.cross(n, b), b, n.copy()]
    out = [shine[:, None]]
    for k, row in enumerate(rows):
        row = row.copy()
        row[:, :2] *= nscale
        out.append(np.concatenate([row, e[:, k:k + 1]], axis=1))
    return np.concatenate(out, axis=1)


def cube_colour(r, faces):
    ax = np.abs(r)
    major = np.argmax(ax, axis=-1)
    sign = np.take_along_axis(r, major[..., None], axis=-1)[..., 0] < 0
    return faces[2 * major + sign]


def main(src, dst):
    rd = Reader(open(src, "rb").read())
    width, height = (int(v) for v in rd.take("I", 2))
    fov = float(rd.take("f")[0])
    eye, target, up = (rd.take("f", 3).astype(np.float64) for _ in range(3))
    x0, y1 = (float(v) for v in rd.take("f", 2))
    sun = rd.take("B", 3)[::-1].astype(np.float64) / 255
    ambient = rd.take("B", 3)[::-1].astype(np.float64) / 255
    sun_factor, ambient_factor, sun_z = (float(v) for v in rd.take("f", 3))
    amb = ambient * ambient_factor
    lit = np.minimum(1.0, amb + sun * sun_factor * sun_z)
    path = int(rd.take("I")[0])
    shiny = tuple(float(v) for v in rd.take("f", 4))
    bump_texel = int(rd.take("I")[0])
    bump = np.array([(bump_texel >> 16) & 0xFF, (bump_texel >> 8) & 0xFF, bump_texel & 0xFF]) / 255.0 * 2 - 1
    faces = np.array([[(f >> 16) & 0xFF, (f >> 8) & 0xFF, f & 0xFF] for f in rd.take("I", 6)]) / 255.0
    cols, rows = (int(v) for v in rd.take("I", 2))
    inten = rd.take("B", cols * rows).reshape(rows, cols).astype(np.float64)
    tiles = rd.take("B", width * height * 4).reshape(height, width, 4)[..., 2::-1].astype(np.float64) / 255
    chunks = int(rd.take("I")[0])

    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(up, f)
    s /= np.linalg.norm(s)
    u = np.cross(f, s)
    h = np.tan(fov / 2)
    g = h / (width / height)

    attr_count = 4 if path == 1 else 13
    depth = np.zeros((height, width))
    wx = np.zeros((height, width))
    wy = np.zeros((height, width))
    attrs = np.zeros((height, width, attr_count))
    shines = np.zeros((height, width), dtype=bool)
    # Pixel centres at whole coordinates, as the device's (Direct3D's
    # half-pixel rule): the shine's band edges are steep enough to show it.
    py, px = np.mgrid[0:height, 0:width].astype(np.float64)
    for _ in range(chunks):
        chunk_shines = bool(rd.take("I")[0])
        count, stride = (int(v) for v in rd.take("I", 2))
        verts = rd.take("f", count * stride).reshape(count, stride).astype(np.float64)
        icount = int(rd.take("I")[0])
        idx = rd.take("H", icount).astype(np.int64).reshape(-1, 3)
        rd.at += 2 * (icount % 2)
        p = verts[:, :3]
        va = vertex_attributes(p, verts[:, 3:6], eye, path, shiny)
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
            if not nearer.any():
                continue
            # Perspective-correct weights.
            k0, k1, k2 = (b0 / w[a] / iw)[nearer], (b1 / w[b] / iw)[nearer], (b2 / w[c] / iw)[nearer]
            depth[lo_y:hi_y, lo_x:hi_x][nearer] = iw[nearer]
            wx[lo_y:hi_y, lo_x:hi_x][nearer] = k0 * p[a, 0] + k1 * p[b, 0] + k2 * p[c, 0]
            wy[lo_y:hi_y, lo_x:hi_x][nearer] = k0 * p[a, 1] + k1 * p[b, 1] + k2 * p[c, 1]
            attrs[lo_y:hi_y, lo_x:hi_x][nearer] = (k0[:, None] * va[a] + k1[:, None] * va[b] +
                                                   k2[:, None] * va[c])
            shines[lo_y:hi_y, lo_x:hi_x][nearer] = chunk_shines

    covered = depth > 0
    value = intensity_at(inten, wx, wy, x0, y1) / 255.0
    colour = tiles * np.clip(amb + (lit - amb) * value[..., None], 0, 1)
    shine = np.where(shines, attrs[..., 0], 0.0)
    if path == 1:
        r = attrs[..., 1:4]
    else:
        frame = attrs[..., 1:].reshape(height, width, 3, 4)
        m = frame[..., :3] @ bump
        e = frame[..., 3]
        mm = np.sum(m * m, axis=-1, keepdims=True)
        r = 2 * m * np.sum(m * e, axis=-1, keepdims=True) / np.where(mm == 0, 1, mm) - e
    colour = np.clip(np.clip(colour, 0, 1) + cube_colour(r, faces) * shine[..., None], 0, 1)
    out = np.zeros((height, width, 4), dtype=np.uint8)
    out[..., :3] = np.rint(colour * 255).astype(np.uint8)
    # Where a hill hides the ground behind it either surface may be drawn:
    # those pixels and their neighbours are marked 2.
    pad_x = np.pad(wx, 1, mode="edge")
    pad_y = np.pad(wy, 1, mode="edge")
    steps = []
    for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
        ox = pad_x[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
        oy = pad_y[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
        steps.append(np.hypot(ox - wx, oy - wy))
    steps = np.stack(steps)
    jump = steps.max(axis=0) > 3 * np.median(steps, axis=0) + 20
    pad_j = np.pad(jump, 1)
    jump = np.zeros_like(jump)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            jump |= pad_j[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
    out[..., 3] = np.where(covered & jump, 2, covered)
    shining = (covered & (shine > 1.0 / 255)).astype(np.uint8)
    open(dst, "wb").write(out.tobytes() + shining.tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
