#!/usr/bin/env python3
"""A model of the environment blend, written from the format and the blend
rules apart from the C++: shapely decides which polygon holds a point and
how far it is from the polygon's edge, numpy does the weighted sums.

Usage: envblendref.py SEED POINTS [lights]

Writes to stdout, little-endian: u32 payload size, the Environment chunk's
payload (tools/worldlib/envwriter.py), u32 point count, u32 value count K,
then per point f32 x, f32 y and K expected f32 values in the order of
VALUES. With "lights" the sun angle is random and each point also carries
a view direction (3 f32 before the values) and the environment lights the
blend leaves on the graphics core after the values, in the order of LIGHTS.
Exit status 3 when shapely is missing."""

import math
import os
import struct
import sys

import numpy as np

try:
    from shapely.geometry import Point, Polygon
except ImportError:
    sys.exit(3)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools"))
from worldlib import envwriter as ew  # noqa: E402

VALUES = ["haze.b", "haze.g", "haze.r", "hazeStart", "hazeEnd", "hazeHeightStart", "hazeHeightEnd",
          "ambient.b", "ambient.g", "ambient.r", "ambientIntensity", "diffuse.b", "diffuse.g", "diffuse.r",
          "diffuseIntensity", "postIntensity", "postSaturation", "postTintStrength", "windSpeed", "waterKind"]


LIGHTS = ["sun.diffuse.rgb", "sun.ambient.rgb", "fill.diffuse.rgb", "fill.direction", "sun.direction"]


def build(rng, sun_angle=32):
    """Random tables, a global environment and locals; answers the payload
    and the model's own view of every environment."""
    def colour():
        return tuple(int(c) for c in rng.integers(0, 256, 3))

    hazes = [(colour(), int(rng.integers(100, 20000)), int(rng.integers(20000, 60000)),
              int(rng.integers(-3000, 3000)), int(rng.integers(-3000, 3000))) for _ in range(4)]
    lights = [(colour(), int(rng.integers(0, 256)), colour(), int(rng.integers(0, 256))) for _ in range(4)]
    posts = [(int(rng.integers(0, 256)), int(rng.integers(0, 256)), int(rng.integers(0, 256)), colour())
             for _ in range(3)]
    winds = [int(rng.integers(0, 256)) for _ in range(3)]
    waters = [0, 1, 2, 3]
    tables = [[ew.cloud()], [ew.post(*p) for p in posts], [ew.haze(*h) for h in hazes],
              [ew.light(*l) for l in lights], [ew.label()], [ew.sky()], [ew.water(kind=k) for k in waters],
              [ew.wind(speed=s) for s in winds]]

    def values(idx):
        h, l, p = hazes[idx[2]], lights[idx[3]], posts[idx[1]]
        return {"haze": h[0], "hazeStart": h[1], "hazeEnd": h[2], "hazeHeightStart": h[3], "hazeHeightEnd": h[4],
                "ambient": l[0], "ambientIntensity": l[1] / 256, "diffuse": l[2], "diffuseIntensity": l[3] / 256,
                "postIntensity": p[0] / 256, "postSaturation": p[1] / 256, "postTintStrength": p[2] / 256,
                "windSpeed": winds[idx[7]] * 1000 / 256, "waterKind": waters[idx[6]]}

    global_idx = (0,) * 8
    envs = []
    locals_ = []
    polygons = []
    tags = []
    for i in range(14):
        idx = tuple(int(rng.integers(0, n)) if rng.random() < 0.6 else 0
                    for n in (1, 3, 4, 4, 1, 1, 4, 3))
        cx, cy = (float(v) for v in rng.uniform(-2500, 2500, 2))
        inner = int(rng.integers(0, 700))
        outer = inner + int(rng.integers(0, 900)) if rng.random() < 0.9 else inner
        env = {"idx": idx, "values": values(idx), "disabled": i == 5}
        if rng.random() < 0.45:
            n = int(rng.integers(3, 9))
            angles = np.sort(rng.uniform(0, 2 * math.pi, n))
            radii = rng.uniform(200, 1200, n)
            corners = [(float(np.float32(cx + r * math.cos(a))), float(np.float32(cy + r * math.sin(a))))
                       for a, r in zip(angles, radii)]
            polygons.append((i, corners))
            env["polygon"] = Polygon(corners)
            env["innerSq"] = float(np.float32(inner)) ** 2
        else:
            env["centre"] = (float(np.float32(cx)), float(np.float32(cy)))
            env["innerSq"] = float(np.float32(float(inner) ** 2))
            env["outerSq"] = float(np.float32(float(outer) ** 2))
        locals_.append((idx, cx, cy, inner, outer))
        if env["disabled"]:
            tags.append((100 + i, i, 1))
        envs.append(env)
    payload = ew.payload(tables, global_idx, sun_angle, locals_, tags, polygons)
    return payload, values(global_idx), envs


def weight(env, x, y):
    if "polygon" in env:
        poly = env["polygon"]
        p = Point(x, y)
        if not poly.covers(p):
            return None
        if env["innerSq"] == 0:
            return 1.0
        d = poly.exterior.distance(p) ** 2
        return min(1.0, d / env["innerSq"])
    cx, cy = env["centre"]
    d = (x - cx) ** 2 + (y - cy) ** 2
    if d > env["outerSq"]:
        return None
    if d < env["innerSq"]:
        return 1.0
    span = env["outerSq"] - env["innerSq"]
    return (env["outerSq"] - d) / span if span > 0 else 0.0


GROUP_OF = {"haze": 2, "hazeStart": 2, "hazeEnd": 2, "hazeHeightStart": 2, "hazeHeightEnd": 2, "ambient": 3,
            "ambientIntensity": 3, "diffuse": 3, "diffuseIntensity": 3, "postIntensity": 1, "postSaturation": 1,
            "postTintStrength": 1, "windSpeed": 7}


def vector(vals):
    out = []
    for name in VALUES:
        key, _, channel = name.partition(".")
        if key == "waterKind":
            continue
        v = vals[key]
        out.append(float(v["bgr".index(channel)]) if channel else float(v))
    return np.array(out)


def expected(global_vals, envs, x, y):
    g = vector(global_vals)
    total = 0.0
    sums = np.zeros_like(g)
    best, water = -1.0, global_vals["waterKind"]
    for env in envs:
        w = weight(env, x, y)
        if w is None or env["disabled"]:
            continue
        own = vector(env["values"])
        # A group the environment does not set (index 0) is the global's.
        pick = np.array([env["idx"][GROUP_OF[n.partition(".")[0]]] != 0 for n in VALUES if n != "waterKind"])
        sums += w * np.where(pick, own, g)
        total += w
        if env["idx"][6] != 0 and w > best:
            best, water = w, env["values"]["waterKind"]
    result = (sums + max(0.0, 1.0 - total) * g) / max(1.0, total)
    for i, name in enumerate(n for n in VALUES if n != "waterKind"):
        if "." in name:
            result[i] = math.floor(result[i] + 0.5)
    return list(result) + [float(water)]


def unit(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.linalg.norm(v)


def rotate(v, axis, angle):
    """Rodrigues' rotation of v about the unit axis."""
    v, k = np.asarray(v, dtype=np.float64), np.asarray(axis, dtype=np.float64)
    return v * math.cos(angle) + np.cross(k, v) * math.sin(angle) + k * np.dot(k, v) * (1 - math.cos(angle))


def lights(blend, sun_angle, view):
    """The sun (and its copy for models) and the fill light: colours as
    red, green, blue times the intensity over 255; directions of travel."""
    haze_b = VALUES.index("ambient.b")
    ambient = np.array(blend[haze_b:haze_b + 3][::-1]) * blend[VALUES.index("ambientIntensity")] / 255
    d = VALUES.index("diffuse.b")
    diffuse_i = blend[VALUES.index("diffuseIntensity")]
    diffuse = np.array(blend[d:d + 3][::-1]) * diffuse_i / 255
    fill = np.full(3, 255.0) * diffuse_i * 0.35 / 255
    v = np.asarray(view, dtype=np.float64)
    axis = np.array([v[1], -v[0], 0.0])
    axis = unit(axis) if np.linalg.norm(axis) > 1e-6 else np.array([1.0, 0.0, 0.0])
    fill_dir = unit(rotate(-v, axis, math.pi / 3))
    sun = unit([math.cos(sun_angle), 0.0, math.sin(sun_angle)])
    return list(diffuse) + list(ambient) + list(fill) + list(fill_dir) + list(sun)


def view_direction(rng, i):
    # Every seventh straight down or up: the fill light's axis falls back.
    if i % 7 == 3:
        return [0.0, 0.0, 1.0 if i % 2 else -1.0]
    return [float(np.float32(c)) for c in unit(rng.normal(size=3))]


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    with_lights = len(sys.argv) > 3 and sys.argv[3] == "lights"
    rng = np.random.default_rng(seed)
    sun_byte = int(rng.integers(0, 256)) if with_lights else 32
    payload, global_vals, envs = build(rng, sun_byte)
    sun_angle = float(np.float32(sun_byte * 2 * math.pi / 256))
    k = len(VALUES) + (15 if with_lights else 0)
    out = struct.pack("<I", len(payload)) + payload + struct.pack("<II", count, k)
    centres = [e["polygon"].centroid.coords[0] if "polygon" in e else e["centre"] for e in envs]
    for i in range(count):
        # Half the points anywhere, half close to an environment's centre, so
        # that most of them weigh in local environments, often several.
        if i % 2:
            cx, cy = centres[int(rng.integers(0, len(centres)))]
            dx, dy = rng.uniform(-900, 900, 2)
            x, y = float(np.float32(cx + dx)), float(np.float32(cy + dy))
        else:
            x, y = (float(np.float32(v)) for v in rng.uniform(-3000, 3000, 2))
        values = expected(global_vals, envs, x, y)
        out += struct.pack("<ff", x, y)
        if with_lights:
            view = view_direction(rng, i)
            out += struct.pack("<3f", *view)
            values += lights(values, sun_angle, view)
        out += struct.pack("<%df" % len(values), *values)
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
