#!/usr/bin/env python3
"""The carousel's view fit, path points and Catmull-Rom samples, written
independently with numpy. Input lines: "width height nearZ farZ visible w h
t0 t1 ...". Output per case: "fit viewWidth fov", "point x y z" per point,
"eval t px py pz tx ty tz" per t."""
import sys

import numpy as np


def fit(height, w, h):
    aspect = w / h if w > 0 and h > 0 else 1.0
    span = 1.2 * height
    if 2.0 / aspect > span:
        return 2.0, np.deg2rad(75.0)
    view = aspect * span
    return view, 2.0 * np.arctan(np.tan(np.deg2rad(37.5)) / 2.0 * view)


def path(width, near, far, visible, view):
    m = visible - 1
    e = 0.5 * width + 0.5 * view
    f = e * (far - near)
    if m == 1:
        return np.array([[0.0, 0.0, f + near]])
    g = np.pi * np.arange(m) / (m - 1)
    return np.stack([-e * np.cos(g), np.zeros(m), f * np.sin(g) + near], axis=1)


def catmull(points, t):
    n = len(points)
    b = t * (n - 1)
    # The segment after the point (the last segment at the end); one point
    # is a segment of its own.
    i0 = min(int(np.floor(b)), max(n - 2, 0))
    i1 = min(i0 + 1, n - 1)
    p0 = points[max(i0 - 1, 0)]
    p3 = points[min(i1 + 1, n - 1)]
    p1, p2 = points[i0], points[i1]
    u = b - i0
    # The basis matrix form of the uniform Catmull-Rom spline.
    basis = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]])
    geometry = np.stack([p0, p1, p2, p3])
    coeff = basis @ geometry
    pos = np.array([1, u, u * u, u ** 3]) @ coeff
    tan = np.array([0, 1, 2 * u, 3 * u * u]) @ coeff
    return pos, tan


def main():
    for line in sys.stdin:
        values = line.split()
        if not values:
            continue
        width, height, near, far = map(float, values[:4])
        visible = int(values[4])
        w, h = float(values[5]), float(values[6])
        view, fov = fit(height, w, h)
        print(f"fit {view:.9g} {fov:.9g}")
        points = path(width, near, far, visible, view)
        for p in points:
            print("point " + " ".join(f"{c:.9g}" for c in p))
        for t in map(float, values[7:]):
            pos, tan = catmull(points, t)
            print(f"eval {t:.9g} " + " ".join(f"{c:.9g}" for c in np.concatenate([pos, tan])))


if __name__ == "__main__":
    main()
