"""Blend codes, variations and layer lists of one chunk, modelled with numpy
apart from the client.

trnblendref.py FOLDER reads from FOLDER:
  input.txt   line 1: chunk x, chunk y; line 2: the rank of each tile id;
              line 3: 33 x 33 corner tile ids, row by row; line 4: 32 x 32
              variant bits of the cells, row by row
and writes out.txt, one cell a line in row order:
  code variation n_lo (tile piece) x n_lo n_hi (tile pattern) x n_hi
"""

import os
import sys

import numpy as np

MASK_PATTERNS = [(0x8000, 0), (0x8003, None), (1, None), (0x8000, None), (0x8001, None), (2, None),
                 (0x8001, 1), (2, 1), (3, None), (0x8003, 3), (0x8002, None), (0x8000, 3),
                 (0, None), (0, 0x8003), (0, 1), (0x8002, 2)]
LO_VARIATION = [12, 2, 5, 8]


def codes(ranks):
    """ranks: (..., 4) corner ranks -> codes, by the fixed exchange network."""
    slot = np.broadcast_to(np.arange(4), ranks.shape).copy()
    rank = ranks.copy()
    for a, b in ((0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)):
        swap = rank[..., a] > rank[..., b]
        for arr in (slot, rank):
            lo, hi = arr[..., a].copy(), arr[..., b].copy()
            arr[..., a] = np.where(swap, hi, lo)
            arr[..., b] = np.where(swap, lo, hi)
    return slot[..., 0] | slot[..., 1] << 2 | slot[..., 2] << 4 | slot[..., 3] << 6


def layers(code, tiles, rank, variation, hi):
    order = [(code >> (2 * k)) & 3 for k in range(4)]
    r = [rank[tiles[c]] for c in order]
    out = [(tiles[order[0]], variation if hi else LO_VARIATION[variation])]
    groups = []
    for k in range(1, 4):
        if r[k] == r[0]:
            continue
        if groups and groups[-1][0] == r[k]:
            groups[-1][2] |= 1 << order[k]
        else:
            groups.append([r[k], tiles[order[k]], 1 << order[k]])
    for _, tile, mask in groups:
        if hi:
            out += [(tile, p) for p in MASK_PATTERNS[mask] if p is not None]
        else:
            out.append((tile, mask))
    return out[:3]


def next_state(s):
    """The runtime library's Park-Miller step: Schrage's decomposition in
    wrapping 32-bit arithmetic, a negative result mended by adding 2^31."""
    d = (48271 * s - (s // 44488) * 2147483647) & 0xFFFFFFFF
    if d & 0x80000000:
        d = (d + 0x80000000) & 0xFFFFFFFF
    return d or 123459876


def main(folder):
    with open(os.path.join(folder, "input.txt")) as f:
        cx, cy = map(int, f.readline().split())
        rank = [int(v) for v in f.readline().split()]
        ids = np.array([int(v) for v in f.readline().split()], np.int64).reshape(33, 33)
        variant = np.array([int(v) for v in f.readline().split()], np.int64).reshape(32, 32)
    corners = np.stack([ids[:-1, :-1], ids[:-1, 1:], ids[1:, :-1], ids[1:, 1:]], axis=-1)
    ranks = np.array(rank, np.int64)[corners]
    code = codes(ranks)
    # Park-Miller draws, one per cell in row order, seeded by the chunk.
    state = ((cx << 16) ^ cy) or 123459876
    lines = []
    for j in range(32):
        for i in range(32):
            state = next_state(state)
            v = int(variant[j, i]) or (state & 3)
            tiles = [int(t) for t in corners[j, i]]
            lo = layers(int(code[j, i]), tiles, rank, v, False)
            hi = layers(int(code[j, i]), tiles, rank, v, True)
            words = [int(code[j, i]), v, len(lo)] + [x for l in lo for x in l] + [len(hi)] + [x for l in hi for x in l]
            lines.append(" ".join(map(str, words)))
    with open(os.path.join(folder, "out.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
