#!/usr/bin/env python3
"""A numpy model of bone posing, written from the description of the
animation rather than from the C++: key search, linear keys, normalised
quaternion blends, 3x4 transforms composed down the bone levels.

Usage: mdlanimref.py OUT SEED

OUT receives the world's prop and its animation file (prop.bin,
prop-animations.bin, packed, archive ids in poses.txt), a
random skeleton of 30 bones in a disk model file (random.mdl) and poses.txt:
    file NAME ID                      a packed file and its archive id
    pose NAME ANIM1 T1 ANIM2 T2 W PX PY PZ FX FY FZ UX UY UZ SCALE
        one pose: the sequence with ANIM1 at time T1, blended at weight W
        with the sequence with ANIM2 at T2, under the placement; followed by
    bone K m00 m01 m02 m03 m10 ... m23   the transform of slot K
    attach K X Y Z                   the world position of attach point K
"""

import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))

from worldlib import models, modelworld  # noqa: E402

NO_SLOT = 0x10000000
RANDOM_IDS = (0x0110, 0x0220, 0x0330)


def key_at(times, t):
    """(index, fraction) of a track at time t; one key holds its value."""
    n = len(times)
    if n < 2 or t <= times[0]:
        return 0, 0.0
    if t >= times[-1]:
        return n - 2, 1.0
    i = max(k for k in range(n - 1) if times[k] <= t)
    return i, (t - times[i]) / (times[i + 1] - times[i])


def lerp_keys(keys, t):
    times = [k for k, _ in keys]
    i, f = key_at(times, t)
    a = np.array(keys[i][1], dtype=np.float64)
    if len(keys) < 2:
        return a
    return (1 - f) * a + f * np.array(keys[i + 1][1], dtype=np.float64)


def nlerp(q0, q1, f):
    g = -f if np.dot(q0, q1) < 0 else f
    q = (1 - f) * q0 + g * q1
    length = float(np.dot(q, q))
    if length == 0:
        return q
    if length < 0.9 or length > 1.1:
        return q / math.sqrt(length)
    a = 3 - length
    return q * (a * (12 - length * a * a) / 16)


def quat_keys(track):
    return [(t, models.euler_quaternion(codes)) for t, codes in track.rotations]


def sample(track, t):
    """Translation, rotation (or None), scale (or None) of a bone."""
    tr = lerp_keys(track.translations, t) if track.translations else np.zeros(3)
    rot = None
    if track.rotations:
        keys = quat_keys(track)
        times = [k for k, _ in keys]
        i, f = key_at(times, t)
        q0 = np.array(keys[i][1])
        rot = nlerp(q0, q0 if len(keys) < 2 else np.array(keys[i + 1][1]), f)
    sc = lerp_keys(track.scales, t) if track.scales else None
    return tr, rot, sc


def rows(q, p):
    x, y, z, w = q
    m = np.eye(4)
    m[0, :3] = (1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y)
    m[1, :3] = (2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x)
    m[2, :3] = (2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y)
    m[:3, 3] = p
    return m


def translation(p):
    m = np.eye(4)
    m[:3, 3] = p
    return m


def placement(p, f, u, scale):
    f, u = np.array(f), np.array(u)
    r = np.cross(f, u)
    m = np.eye(4)
    m[0, :3] = (-r[0], r[1], -r[2])
    m[1, :3] = (-f[0], f[1], -f[2])
    m[2, :3] = (-u[0], u[1], -u[2])
    m[:3, 3] = p
    return m @ np.diag([scale, scale, scale, 1.0])


def pose(skel, t1, t2, w, world):
    """Slot transforms and attach positions of a skeleton's bones."""
    attach = sorted(skel.attach, key=lambda a: a[2])
    saved, top, out, places = [], world, [], []
    for k, track in enumerate(skel.tracks):
        saved.append(top)
        del saved[len(saved) - (track.flags & 0xFF):]
        top = saved[-1]
        tr, rot, sc = sample(track, t1)
        if w != 0:
            tr2, rot2, sc2 = sample(track, t2)
            tr = (1 - w) * tr + w * tr2
            if rot is not None or rot2 is not None:
                ident = np.array([0.0, 0.0, 0.0, 1.0])
                rot = nlerp(ident if rot is None else rot, ident if rot2 is None else rot2, w)
            if sc is not None or sc2 is not None:
                one = np.ones(3)
                sc = (1 - w) * (one if sc is None else sc) + w * (one if sc2 is None else sc2)
        p = np.array(track.pivot) + tr
        top = top @ (rows(rot, p) if rot is not None else translation(p))
        if sc is not None:
            top = top @ np.diag([sc[0], sc[1], sc[2], 1.0])
        for key, offset, bone in attach:
            if bone == k:
                places.append((top @ translation(offset))[:3, 3])
        top = top @ translation(-np.array(track.pivot))
        if not (track.flags & NO_SLOT):
            out.append(top[:3, :])
    return out, places


def random_track(rng, flags):
    def times(n):
        out, t = [], rng.randint(-5000, 10000)
        for _ in range(n):
            out.append(t)
            t += 0 if rng.random() < 0.1 else rng.randint(1, 40000)
        return out

    def count():
        return rng.choice([0, 1, 2, 3, 5, 8])

    pivot = tuple(rng.uniform(-20, 20) for _ in range(3))
    tr = [(t, tuple(rng.uniform(-10, 10) for _ in range(3))) for t in times(count())]
    rot = [(t, tuple(rng.randint(0, 65535) for _ in range(3))) for t in times(count())]
    sc = [(t, tuple(rng.uniform(0.5, 1.5) for _ in range(3))) for t in times(count())]
    return models.Track(pivot=pivot, translations=tr, rotations=rot, scales=sc, flags=flags)


def random_skeleton(rng, bones=30):
    tracks, depth = [], 0
    for _ in range(bones):
        up = 0 if depth == 0 or rng.random() < 0.6 else rng.randint(1, depth)
        depth = depth - up + 1
        tracks.append(random_track(rng, up | (NO_SLOT if rng.random() < 0.1 else 0)))
    attach = [(100 + k, tuple(rng.uniform(-8, 8) for _ in range(3)), rng.randrange(bones)) for k in range(4)]
    sequences = [(RANDOM_IDS[0], 0, 100000, 0, 0, 1.0, 0), (RANDOM_IDS[1], 20000, 90000, 0, 0, 0.5, 10000),
                 (RANDOM_IDS[2], 5000, 160000, 0, 0, 2.0, 0)]
    return models.Skeleton(tracks, sequences, attach=attach, cylinders=[(0, 30.0, 90.0, 0.0)])


def unit(v):
    v = np.array(v)
    return v / np.linalg.norm(v)


def poses(rng, name, skel, anims, lines, count):
    for _ in range(count):
        a1, a2 = rng.choice(anims), rng.choice(anims)
        t1, t2 = rng.randint(-20000, 180000), rng.randint(-20000, 180000)
        w = rng.choice([0.0, 0.0, rng.random(), 1.0])
        p = [rng.uniform(-500, 500) for _ in range(3)]
        f = unit([rng.uniform(-1, 1) for _ in range(3)])
        u = unit(np.cross(f, unit([rng.uniform(-1, 1) for _ in range(3)])))
        scale = rng.choice([1.0, rng.uniform(0.2, 3.0)])
        world = placement(p, f, u, scale)
        bones, places = pose(skel, t1, t2, w, world)
        head = [name, a1, t1, a2, t2, repr(w)] + [repr(float(c)) for c in list(p) + list(f) + list(u)] + [repr(scale)]
        lines.append("pose " + " ".join(str(x) for x in head))
        for k, m in enumerate(bones):
            lines.append("bone %d %s" % (k, " ".join(repr(float(c)) for c in m.flatten())))
        for k, at in enumerate(places):
            lines.append("attach %d %s" % (k, " ".join(repr(float(c)) for c in at)))


def main():
    out, seed = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    rng = random.Random(seed)
    lines = ["file prop-animations %d" % modelworld.PROP_ANIMATIONS, "file prop %d" % modelworld.PROP]
    with open(os.path.join(out, "prop-animations.bin"), "wb") as f:
        f.write(modelworld.prop_animations())
    with open(os.path.join(out, "prop.bin"), "wb") as f:
        f.write(modelworld.prop())
    skel = random_skeleton(rng)
    geom = models.Geometry([modelworld.grid_mesh(3, 3, 5.0, modelworld.flat)])
    with open(os.path.join(out, "random.mdl"), "wb") as f:
        f.write(models.full_model(geom, skel))
    # The prop's own sequences (its animation file's keys are its own).
    poses(rng, "prop", modelworld.prop_skeleton(), [modelworld.IDLE, modelworld.SWAY], lines, 40)
    poses(rng, "random", skel, list(RANDOM_IDS), lines, 60)
    with open(os.path.join(out, "poses.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
