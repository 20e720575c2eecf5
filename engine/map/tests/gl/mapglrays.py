#!/usr/bin/env python3
"""The world's prop models for the map's ray test, and its oracle.

Usage:
  mapglrays.py SOURCE_DIR models OUT
      Writes OUT/<base id>.mdl (and its texture) for the house, the tree,
      the rock, the far waymarker and the smoking post: the world's meshes
      and bounding cylinders (tools/worldlib/propsworld.py, farprops.py,
      smokepost.py), each under a
      one-colour texture of its own so that the test needs no other file.
  mapglrays.py SOURCE_DIR rays < RAYS > HITS
      Each input line: the indices of the props drawn this frame (a comma
      list, "-" for none), then origin x y z, unit direction x y z and the
      distance limit. Each output line: hit (0/1), the nearest distance,
      the prop hit (-1 without a hit) and whether the ray passes within
      reach of a triangle's edge or the limit (1: a float may decide).

The rays are tested with a numpy Moller-Trumbore test against every
triangle of the props as the map places them: position, the turn of their
angle codes, their scale code. A triangle counts only from the side it
faces (its winding, turned as its stored normals look), as the map's
picking does.
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import amet, ddswriter, farprops, models, modelworld, propsworld, smokepost  # noqa: E402

# Barycentric and distance margins within which float32 and float64 may
# disagree.
EDGE = 1e-4
LIMIT = 1e-3


def prop_models():
    """{base id: (meshes, bounding cylinder)} of the props with models."""
    out = {base_id: ([propsworld.standing_mesh(columns, spacing, height)], cylinder)
           for base_id, _name, height, columns, spacing, cylinder in propsworld.MODELS + [propsworld.PEN_MODEL]}
    out[farprops.MARKER] = (farprops.meshes(), farprops.CYLINDER)
    # The smoking post's post and arm; this file leaves out its banner and
    # its smoke.
    out[modelworld.SMOKE_PROP] = ([smokepost.post(), smokepost.arm()], smokepost.CYLINDER)
    return out


def write_models(out):
    os.makedirs(out, exist_ok=True)
    for base_id, (meshes, cylinder) in prop_models().items():
        texture = os.path.join(out, "%d.dds" % base_id)
        with open(texture, "wb") as f:
            f.write(ddswriter.xrgb_texture([ddswriter.chain([[(120, 120, 120, 255)] * 8 for _ in range(8)])],
                                           False))
        geom = models.Geometry(meshes, textures=[texture],
                               layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
        skel = models.Skeleton([models.Track(pivot=(0.0, 0.0, 0.0))], [(0x1D1E, 0, 100000, 0, 0, 1.0, 0)],
                               class_flags=0x100, cylinders=[cylinder])
        chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)),
                  (4001, models.full_skeleton(skel)), (4012, struct.pack("<III", 1, 0x40, 0x4))]
        with open(os.path.join(out, "%d.mdl" % base_id), "wb") as f:
            f.write(models.container(2, chunks))


def placed_triangles():
    """Per world prop: its triangles (n x 3 x 3) in the world and each
    one's facing normal, or None for a prop without one of these models."""
    by_name = {models.archive_path(base_id): meshes for base_id, (meshes, _cyl) in prop_models().items()}
    out = []
    for name_index, x, y, z, (a, b, c), scale_code, _flags, _footprint in propsworld.WORLD_PROPS:
        meshes = by_name.get(propsworld.NAMES[name_index])
        if meshes is None:
            out.append(None)
            continue
        mesh = models.Mesh([p for m in meshes for p in m.positions], [n for m in meshes for n in m.normals], [],
                           [i + sum(len(o.positions) for o in meshes[:k]) for k, m in enumerate(meshes)
                            for i in m.indices])
        forward, up = (np.array(v, dtype=np.float64) for v in propsworld.orientation(a, b, c))
        right = np.cross(forward, up)
        # Rows of the orientation basis: (-R.x, R.y, -R.z), (-F.x, F.y,
        # -F.z), (-U.x, U.y, -U.z), scaled, then the position.
        sign = np.array([-1.0, 1.0, -1.0])
        basis = np.stack([right * sign, forward * sign, up * sign]) * propsworld.scale_of(scale_code)
        points = np.array(mesh.positions, dtype=np.float64) @ basis.T + np.array([x, y, z])
        normals = np.array(mesh.normals, dtype=np.float64) @ basis.T
        tri = np.array(mesh.indices, dtype=np.int64).reshape(-1, 3)
        triangles = points[tri]
        # A face's side is its winding's, which the stored normals name:
        # the cross product's sign that agrees with them.
        geometric = np.cross(triangles[:, 1] - triangles[:, 0], triangles[:, 2] - triangles[:, 0])
        agree = np.einsum("ij,ij->i", geometric, normals[tri].sum(axis=1)).sum()
        out.append((triangles, geometric * np.sign(agree)))
    return out


def moller_trumbore(triangles, facing, origin, direction):
    """Distances along the ray to each triangle it meets from its front
    (inf elsewhere), and each hit's smallest barycentric margin."""
    v0, v1, v2 = triangles[:, 0], triangles[:, 1], triangles[:, 2]
    e1, e2 = v1 - v0, v2 - v0
    p = np.cross(direction, e2)
    det = e1 @ p if e1.ndim == 1 else np.einsum("ij,ij->i", e1, p)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1.0 / det
        s = origin - v0
        u = np.einsum("ij,ij->i", s, p) * inv
        q = np.cross(s, e1)
        v = (q @ direction) * inv
        t = np.einsum("ij,ij->i", e2, q) * inv
    front = facing @ direction < 0
    ok = (np.abs(det) > 1e-12) & front & (u >= 0) & (v >= 0) & (u + v <= 1) & (t >= 0)
    margin = np.minimum(np.minimum(u, v), 1 - u - v)
    # Within the edge margin on either side: a float may decide.
    near = (np.abs(det) > 1e-12) & front & (t >= 0) & (margin > -EDGE) & (margin < EDGE)
    return np.where(ok, t, np.inf), near


def rays():
    props = placed_triangles()
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        drawn = [] if fields[0] == "-" else [int(k) for k in fields[0].split(",")]
        origin = np.array([float(v) for v in fields[1:4]])
        direction = np.array([float(v) for v in fields[4:7]])
        limit = float(fields[7])
        best, best_prop, unsure = np.inf, -1, False
        for k in drawn:
            if k >= len(props) or props[k] is None:
                continue
            t, near = moller_trumbore(props[k][0], props[k][1], origin, direction)
            unsure |= bool(near.any())
            nearest = float(t.min())
            if nearest < best:
                best, best_prop = nearest, k
        hit = best <= limit
        unsure |= abs(best - limit) < LIMIT * max(1.0, limit) if np.isfinite(best) else False
        print("%d %.6f %d %d" % (hit, best if hit else limit, best_prop if hit else -1, unsure))


if __name__ == "__main__":
    if sys.argv[2] == "models":
        write_models(sys.argv[3])
    else:
        rays()
