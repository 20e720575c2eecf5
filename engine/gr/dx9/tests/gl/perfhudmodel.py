#!/usr/bin/env python3
"""Checks a captured frame that shows the performance overlay over black.

Usage: perfhudmodel.py CAPTURE WIDTH HEIGHT SKIP COLOUR...

CAPTURE holds WIDTH x HEIGHT pixels, 32-bit little-endian ARGB, top row
first. The overlay's graph has one series per COLOUR (hex RGB) and no
toggles; its traces may have left the bottom line in columns below SKIP.

Written from the overlay's description, apart from the C++: the graph is
60% of the height, centred, from x 4 to the width less 188; nine grey grid
lines; the value labels at its right edge, 8 pixels above their lines; the
legend 124 pixels from the right with one 16-pixel row per series; the
titles 16 pixels above the graph. Pixel centres sit on whole coordinates, so
a line at y lights row y. Exits 0 when the frame agrees, 1 with the
differences printed.
"""

import sys

import numpy as np

TOLERANCE = 3
INK = 60  # a channel above this over black is drawn


def rgb(value):
    return np.array([(value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF], dtype=np.int32)


def main(argv):
    path, width, height, skip = argv[1], int(argv[2]), int(argv[3]), int(argv[4])
    colours = [int(c, 16) for c in argv[5:]]
    raw = np.fromfile(path, dtype='<u4').reshape(height, width)
    frame = np.stack([(raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF], axis=-1).astype(np.int32)
    problems = []

    m = height * 60 // 100
    top = (height - m) // 2
    bottom = top + m
    left, right = 4, width - 192 + 4
    legend_left = width - 124
    legend_right = legend_left + 120
    legend_bottom = top + 16 * len(colours)
    white, grey = rgb(0xFFFFFF), rgb(0x7F7F7F)

    drawn = np.zeros((height, width), dtype=bool)  # pixels the lines explain

    def expect_pixels(name, ys, xs, colour):
        ys, xs = np.broadcast_arrays(np.asarray(ys), np.asarray(xs))
        got = frame[ys, xs]
        bad = np.abs(got - colour).max(axis=-1) > TOLERANCE
        drawn[ys, xs] = True
        if bad.any():
            i = int(np.argmax(bad))
            problems.append('%s: %d of %d pixels differ, first (%d, %d) = %s, expected %s'
                            % (name, int(bad.sum()), bad.size, xs.flat[i], ys.flat[i],
                               got.reshape(-1, 3)[i].tolist(), colour.tolist()))

    def horizontal(name, y, x0, x1, colour):
        expect_pixels(name, y, np.arange(x0, x1), colour)

    def vertical(name, x, y0, y1, colour):
        expect_pixels(name, np.arange(y0, y1), x, colour)

    # The graph: outline, grid, and the traces resting on the bottom line
    # (the last series drawn on top), away from the columns already sampled
    # and the corners.
    x0 = max(skip, left + 2)
    horizontal('graph top', top, x0, right - 1, white)
    # Each trace has (width - 192) / 2 points two pixels apart; past its last
    # point the outline shows.
    trace_end = left + 2 * ((width - 192) // 2 - 1)
    horizontal('traces on the bottom line', bottom, x0, trace_end, rgb(colours[-1]))
    horizontal('bottom line past the traces', bottom, trace_end + 1, right - 1, white)
    # The traces start on the left edge, where their samples may cross it.
    ys = np.arange(top + 2, bottom - 1)
    edge = frame[ys, left]
    allowed = [white] + [rgb(c) for c in colours]
    ok = np.zeros(len(ys), dtype=bool)
    for colour in allowed:
        ok |= np.abs(edge - colour).max(axis=-1) <= TOLERANCE
    drawn[ys, left] = True
    if not ok.all():
        i = int(np.argmin(ok))
        problems.append('graph left: (%d, %d) = %s' % (left, ys[i], edge[i].tolist()))
    vertical('graph right', right, top + 2, bottom - 1, white)
    for k in range(1, 10):
        y = top + (bottom - top) * k / 10
        assert y == int(y), 'pick a height whose grid falls on whole rows'
        horizontal('grid line %d' % k, int(y), x0, right - 1, grey)
    # The legend box.
    horizontal('legend top', top, legend_left + 2, legend_right - 1, white)
    horizontal('legend bottom', legend_bottom, legend_left + 2, legend_right - 1, white)
    vertical('legend left', legend_left, top + 2, legend_bottom - 1, white)
    vertical('legend right', legend_right, top + 2, legend_bottom - 1, white)

    # Label quads: (name, x, y, colour of the ink).
    quads = []
    for k in range(10):
        quads.append(('value label %d' % k, right + 1, int(np.floor(top + (bottom - top) * k / 10)) - 8, white))
    quads.append(('title', left + 1, top - 16, white))
    quads.append(('legend title', legend_left + 1, top - 16, white))
    for i, c in enumerate(colours):
        quads.append(('series name %d' % i, legend_left + 2, top + 16 * i, rgb(c)))

    # The lines with their ends and corners, two pixels around.
    near = drawn.copy()
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            near |= np.roll(np.roll(drawn, dy, axis=0), dx, axis=1)

    inside = np.zeros((height, width), dtype=bool)
    for name, x, y, colour in quads:
        x1, y1 = min(x + 128, width), min(y + 16, height)
        inside[y:y1, x:x1] = True
        # The label's own pixels: not the lines it lies over.
        own = ~near[y:y1, x:x1]
        block = frame[y:y1, x:x1][own]
        ink = block.max(axis=-1) > INK
        if not ink.any():
            problems.append('%s at (%d, %d): no ink' % (name, x, y))
            continue
        # The fullest pixel of the label shows its colour.
        brightest = block[int(np.argmax(block.sum(axis=-1)))]
        if np.abs(brightest - colour).max() > TOLERANCE:
            problems.append('%s at (%d, %d): brightest ink %s, expected %s'
                            % (name, x, y, brightest.tolist(), colour.tolist()))

    # Nothing else is drawn: every lit pixel is a line's or inside a label,
    # apart from the sampled columns of the traces.
    lit = frame.max(axis=-1) > INK
    lit &= ~drawn & ~inside
    lit[top - 1:bottom + 2, :skip] = False
    # Line ends and corners may take their neighbours.
    for (yy, xx) in [(top, left), (top, right), (bottom, left), (bottom, right), (top, legend_left),
                     (top, legend_right), (legend_bottom, legend_left), (legend_bottom, legend_right)]:
        lit[max(yy - 1, 0):yy + 2, max(xx - 1, 0):xx + 2] = False
    lit[top - 1:bottom + 2, right - 2:right + 1] = False
    lit[top - 1:legend_bottom + 2, legend_right - 2:legend_right + 1] = False
    lit[top - 1:bottom + 2, left - 1:x0] = False
    if lit.any():
        ys, xs = np.nonzero(lit)
        problems.append('%d lit pixels outside the model, first (%d, %d) = %s'
                        % (len(ys), xs[0], ys[0], frame[ys[0], xs[0]].tolist()))

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
