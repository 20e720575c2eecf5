"""The frontier's zero line as scikit-image traces it, for the tests.

Reads from stdin one line of parameters, "k start end bias cell x0 y0 x1 y1
type", then one line per control point, "type x y". Computes the field of
the given type on the grid points (x0 + i * cell, y0 + j * cell), i, j from
1 while inside the rows and columns the bounds give, with numpy, and prints
each contour that find_contours gives at level 0: a line "chain n closed",
then n lines "x y" in map space.
"""

import math
import sys

import numpy as np
from skimage import measure


def main():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    k, start, end, bias, cell, x0, y0, x1, y1, kind = map(float, lines[0])
    points = [(int(t), float(x), float(y)) for t, x, y in lines[1:]]
    cols = math.ceil((x1 - x0) / cell)
    rows = math.ceil((y1 - y0) / cell)
    xs = x0 + np.arange(1, cols + 1) * cell
    ys = y0 + np.arange(1, rows + 1) * cell
    gx, gy = np.meshgrid(xs, ys)  # [row j, column i]
    m = 1.0 / (start * k + 1.0)
    own = np.zeros_like(gx)
    other = np.zeros_like(gx)
    for t, px, py in points:
        d = np.hypot(gx - px, gy - py)
        near = 1.0 / (k * d + 1.0)
        far = m * (end - d) / (end - start)
        influence = np.where(d < start, near, np.where(d < end, far, 0.0))
        if t == int(kind):
            own += influence
        else:
            other += influence
    field = (1.0 - 1.0 / (own + 1.0)) - (1.0 - 1.0 / (other + 1.0)) - bias
    for contour in measure.find_contours(field, 0.0, fully_connected="low"):
        closed = len(contour) > 2 and np.allclose(contour[0], contour[-1])
        if closed:
            contour = contour[:-1]
        print("chain %d %d" % (len(contour), 1 if closed else 0))
        for r, c in contour:
            print("%.6f %.6f" % (x0 + (c + 1) * cell, y0 + (r + 1) * cell))


if __name__ == "__main__":
    main()
