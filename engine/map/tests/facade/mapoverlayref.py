"""The texture coordinates of map overlay layers, written apart from the
client: each input line holds an overlay (position x y, rectangle x0 y0 x1
y1, circle flag, rotation sin cos, inverse scale, alpha), a layer (flags,
seven params), a time and a world point; each output line the layer's
alpha and the point's u, v."""
import sys

import numpy as np

for line in sys.stdin:
    f = [float(v) for v in line.split()]
    px, py, x0, y0, x1, y1, circle, sin_a, cos_a, inv, alpha = f[:11]
    flags = int(f[11])
    params = np.array(f[12:19])
    t, wx, wy = f[19:22]
    w, h = x1 - x0, y1 - y0
    if circle:
        su = sv = 0.5 / (w / 2)
    else:
        su, sv = 1.0 / w, -1.0 / h
    su, sv = su * inv, sv * inv
    # The footprint's middle turns with the footprint about the position.
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    centre = np.array([px + cos_a * mx - sin_a * my, py + sin_a * mx + cos_a * my])
    out_alpha = alpha
    if flags & 1:
        s = np.sin((t + params[1]) * 2 * np.pi * params[2])
        out_alpha = np.round(alpha * (1 - (s + 1) * params[0] * 0.5))
    if flags & 16:
        sin_a, cos_a = np.sin(t * params[6]), np.cos(t * params[6])
    if flags & 4:
        s = np.sin((params[4] + t) * 2 * np.pi * params[5])
        k = 2 / (2 - (s + 1) * params[3])
        su, sv = su * k, sv * k
    # Undo the footprint's turn: rotate by minus its angle.
    undo = np.array([[cos_a, sin_a], [-sin_a, cos_a]])
    local = undo @ (np.array([wx, wy]) - centre)
    print("%d %.9g %.9g" % (out_alpha, local[0] * su + 0.5, local[1] * sv + 0.5))
