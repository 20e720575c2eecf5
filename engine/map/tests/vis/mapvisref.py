#!/usr/bin/env python3
"""A model of the visibility map's main view, written from the window,
cell and horizon rules apart from the C++: random heights, the window and
camera cell for an eye, the cells' height ranges, and for every cell a
march of its own along the straight line from the camera's cell (no sweep,
no shared rays), with the cells it sees down to a reference height.

Usage: mapvisref.py SEED CHUNKS FX FY ABOVE REFERENCE

The map is CHUNKS x CHUNKS terrain chunks centred on the origin; the eye
stands at fractions FX, FY of the map from its left and top edges (either
may lie outside 0..1), ABOVE units over the ground below it; REFERENCE is
the reference height (a z: the water level's negative).

Writes to stdout, little-endian: i32 samples a side, f32 eye x, y, z,
(samples + 1)^2 f32 heights (rows from the map's top edge), i32 window x0,
y0, x1, y1, origin x, origin y, camera cell x, y, then 400 x 400 bytes,
1 where the model sees the cell (rows first), then 400 x 400 bytes, 1 where
it sees the cell once the horizon has come down to the reference height."""

import struct
import sys

import numpy as np

CELLS = 400
SAMPLE = 96.0
CHUNK = 32
OFFSET = 240.0  # a cell's top is raised by this much without VisData
OFF_MAP = -3.4028235e38


def heights(rng, samples):
    """Rolling hills from a coarse random grid, bilinearly refined, with a
    few sharp ridges and noise; z grows downwards, the ground lies between
    about -1500 and a little below 0 (which counts as 0)."""
    coarse = rng.uniform(-1400.0, 0.0, (samples // 16 + 2, samples // 16 + 2))
    at = np.arange(samples + 1) / 16.0
    i = np.floor(at).astype(int)
    f = at - i
    rows = coarse[i] * (1 - f)[:, None] + coarse[i + 1] * f[:, None]
    z = rows[:, i] * (1 - f)[None, :] + rows[:, i + 1] * f[None, :]
    for _ in range(6):
        r, c = rng.integers(0, samples, 2)
        length = int(rng.integers(20, 120))
        if rng.integers(0, 2):
            z[r:r + 2, c:c + length] -= rng.uniform(300, 900)
        else:
            z[r:r + length, c:c + 2] -= rng.uniform(300, 900)
    z += rng.uniform(-40.0, 40.0, z.shape)
    return z.astype(np.float32)


def window(samples, x, y, half):
    """The window in samples and the camera's cell in it."""
    x = min(max(x, -half), half)
    y = min(max(y, -half), half)
    column = min(max(int(np.floor((x + half) / SAMPLE)), 0), samples - 1)
    row = min(max(int(np.floor((half - y) / SAMPLE)), 0), samples - 1)
    ox = (column // CHUNK - 12) * CHUNK
    oy = (row // CHUNK - 12) * CHUNK
    x0, y0 = max(0, ox), max(0, oy)
    x1, y1 = min(samples, ox + 25 * CHUNK), min(samples, oy + 25 * CHUNK)
    cx = min(max((column - ox) // 2, 1), CELLS - 2)
    cy = min(max((row - oy) // 2, 1), CELLS - 2)
    return (x0, y0, x1, y1, ox, oy), (cx, cy)


def cells(z, win):
    """Per window cell the highest of its 3 x 3 samples raised by the
    offset (a) and the lowest (b); cells off the map are walls."""
    samples = z.shape[0] - 1
    x0, y0, x1, y1, ox, oy = win
    ground = np.minimum(z.astype(np.float64), 0.0)
    a = np.full((CELLS, CELLS), OFF_MAP)
    b = np.full((CELLS, CELLS), OFF_MAP)
    j = np.arange(CELLS)
    sx, sy = ox + 2 * j, oy + 2 * j
    inx = (sx >= x0) & (sx + 2 <= x1) & (sx + 2 <= samples)
    iny = (sy >= y0) & (sy + 2 <= y1) & (sy + 2 <= samples)
    cols, rows = j[inx], j[iny]
    if len(cols) and len(rows):
        stack = [ground[np.ix_(sy[rows] + dy, sx[cols] + dx)] for dy in range(3) for dx in range(3)]
        a[np.ix_(rows, cols)] = np.min(stack, axis=0) - OFFSET
        b[np.ix_(rows, cols)] = np.max(stack, axis=0)
    inside = np.zeros((CELLS, CELLS), bool)
    inside[np.ix_(rows, cols)] = True
    return a, b, inside


def march(a, b, inside, camera, eye_z, reference):
    """Every cell on its own: the horizon at the target is the eye's
    height (less 50) carried along the steepest line through the lowest
    point of any cell that the straight line from the camera's cell to it
    crosses first; the target is seen when it rises above that line. It is
    seen down to the reference height as well when, at a cell the line
    crosses before it, the horizon so far lay at or below that height."""
    cx, cy = camera
    start = eye_z - 50.0
    stop = min(start, a[inside].min() - 1.0)
    ty, tx = np.mgrid[0:CELLS, 0:CELLS]
    dx, dy = (tx - cx).ravel(), (ty - cy).ravel()
    n = np.maximum(np.abs(dx), np.abs(dy))
    order = np.argsort(-n, kind="stable")
    dx, dy, n = dx[order], dy[order], n[order]
    slope = np.full(n.shape, np.inf)
    reached = np.zeros(n.shape, bool)
    per_step = 4  # points looked at per major step of a line
    for i in range(1, per_step * int(n.max())):
        # The targets still this far away come first.
        count = int(np.count_nonzero(n * per_step > i))
        if not count:
            break
        f = i / (per_step * n[:count])
        px = np.floor(cx + f * dx[:count] + 0.5).astype(int)
        py = np.floor(cy + f * dy[:count] + 0.5).astype(int)
        k = np.maximum(np.abs(px - cx), np.abs(py - cy))
        before = (k > 0) & (k < n[:count])
        kk = np.where(before, k, 1)
        s = np.where(before, (b[py, px] - start) / kk, np.inf)
        slope[:count] = np.minimum(slope[:count], s)
        with np.errstate(invalid="ignore", over="ignore"):
            reached[:count] |= before & (start + slope[:count] * kk >= reference)
    with np.errstate(invalid="ignore"):
        v = np.where(np.isinf(slope), np.inf, start + slope * n)
    target = a.ravel()[cy * CELLS + cx + dy * CELLS + dx]
    flat = (v > stop) & (v > target)
    seen = np.zeros(CELLS * CELLS, bool)
    seen[(cy + dy) * CELLS + cx + dx] = flat
    seen[cy * CELLS + cx] = True
    down = np.zeros(CELLS * CELLS, bool)
    down[(cy + dy) * CELLS + cx + dx] = flat & reached
    down[cy * CELLS + cx] = start >= reference
    return seen.reshape(CELLS, CELLS), down.reshape(CELLS, CELLS)


def main(argv):
    if len(argv) != 7:
        sys.stderr.write(__doc__)
        return 2
    seed, chunks = int(argv[1]), int(argv[2])
    fx, fy, above, reference = float(argv[3]), float(argv[4]), float(argv[5]), float(argv[6])
    rng = np.random.default_rng(seed)
    samples = chunks * CHUNK
    half = chunks * CHUNK * SAMPLE / 2
    z = heights(rng, samples)
    x, y = -half + fx * 2 * half, half - fy * 2 * half
    column = min(max(int((x + half) / SAMPLE), 0), samples)
    row = min(max(int((half - y) / SAMPLE), 0), samples)
    eye_z = float(np.float32(min(float(z[row, column]), 0.0) - above))
    win, camera = window(samples, x, y, half)
    a, b, inside = cells(z, win)
    seen, down = march(a, b, inside, camera, eye_z, reference)
    out = sys.stdout.buffer
    out.write(struct.pack("<i3f", samples, x, y, eye_z))
    out.write(z.astype("<f4").tobytes())
    out.write(struct.pack("<8i", *win, *camera))
    out.write(seen.astype(np.uint8).tobytes())
    out.write(down.astype(np.uint8).tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
