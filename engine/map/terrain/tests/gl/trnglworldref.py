"""The world's terrain, rasterised with numpy apart from the client.

trnglworldref.py write BASE
    writes the world's Bloated terrain chunk (BASE.bloated) and its three
    tiles as they arrive, ATTX images (BASE.tile0-2), from tools/worldlib.
trnglworldref.py draw BASE VIEW [MUTATION]
    reads the dump the GL test writes (BASE.in: window, camera, light, the
    light map colour word and the colour it was set from, the sample
    intensities and the drawn chunks with their look, form, place, texture
    level, vertices and indices) and the
    tile files as the client rewrote them, and writes BASE.out: per pixel
    red, green, blue and 0 (clear), 1 (terrain) or 2 (left out, on an edge
    of the terrain's outline or of a hill against the ground behind it).
    BASE.viewVIEW.npz keeps the rasterised view for the next call.

Every texture is built here from the tile files (their ATTX levels and the
lo-res pieces in their container, through this file's own DXT decoder) and
the world writer's own data (tile ids and ranks, shadow images and cells),
at chunk coordinates worked out from the vertices' positions,
with the blend layers and light texels of the numpy models beside the
texture tests (trnblendref.py, trnlightref.py):
  near chunks  the tile atlas (the clear slot, then the tiles in list order,
               five levels), sampled in each cell's three layer windows
               and blended by the layers' alpha;
  normal chunks  the colour texture of the chunk's texture level, cell by
               cell from the pieces of the cell's lo-res layers, its further
               levels by the terrain's DXT1 reduction (2 x 2 means rounded
               down in 565 units, each block encoded again by the luminance
               key), modelled here from its description;
  light maps   the light texels of the chunk's level and their mips, as
               their DXT5 alpha blocks give them back.
Sampling is GL's: whole-pixel sample points (the device keeps Direct3D's
pixel centres), one level of detail per 2 x 2 quad from its first pixel's
differences along the triangle's own plane, bilinear within the nearest
level, clamped at the edges.

The look of a chunk is its material's colour equation: 0 lit, c x lerp(D,
A, L); 1 that doubled; 2 c alone; 3 the stages', lerp(c, k, L), k the light
map colour. MUTATION breaks one part of the model, to show the comparison
sees it: "codes" (the blend order turned over), "light" (the lit and the
shaded colour exchanged), "shadow" (no shadow bits), "level" (textures
always from their first level)."""

import hashlib
import os
import pickle
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "tex"))
sys.path.insert(0, HERE)

from worldlib import atex, terraintiles, terrainwriter  # noqa: E402
import trnblendref  # noqa: E402
import trnlightref  # noqa: E402
from trnglref import Reader, expand565  # noqa: E402

CHUNK = 32
CELL = 96.0
ATLAS_LEVELS = 5
CLEAR_565 = 0x8410
NORMAL_T0 = 1 / 2048


# ---------------------------------------------------------------------------
# DXT decoding

def colours565(word):
    r, g, b = (word >> 11) & 31, (word >> 5) & 63, word & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=-1).astype(np.int64)


def decode_dxt(data, width, height, fmt):
    """RGBA float texels (0..1) of a DXT1/3/5 level."""
    bw, bh = max(1, (width + 3) // 4), max(1, (height + 3) // 4)
    size = 8 if fmt == atex.DXT1 else 16
    raw = np.frombuffer(data, np.uint8, count=bw * bh * size).reshape(bh * bw, size)
    colour = raw[:, size - 8:]
    c0 = colour[:, 0].astype(np.int64) | colour[:, 1].astype(np.int64) << 8
    c1 = colour[:, 2].astype(np.int64) | colour[:, 3].astype(np.int64) << 8
    e0, e1 = colours565(c0), colours565(c1)
    four = (c0 > c1) | (fmt != atex.DXT1)
    # Mesa's decoder divides without rounding.
    p2 = np.where(four[:, None], (2 * e0 + e1) // 3, (e0 + e1) // 2)
    p3 = np.where(four[:, None], (e0 + 2 * e1) // 3, 0)
    palette = np.stack([e0, e1, p2, p3], axis=1)  # blocks, 4, 3
    bits = colour[:, 4:].astype(np.int64)
    idx = np.stack([(bits[:, t // 4] >> (2 * (t % 4))) & 3 for t in range(16)], axis=1)
    rgb = np.take_along_axis(palette, idx[..., None], axis=1)  # blocks, 16, 3
    if fmt == atex.DXT1:
        alpha = np.where(~four[:, None] & (idx == 3), 0, 255)
    elif fmt in (atex.DXT2, atex.DXT3):
        a = raw[:, :8].astype(np.int64)
        alpha = np.stack([((a[:, t // 2] >> (4 * (t % 2))) & 15) * 17 for t in range(16)], axis=1)
    else:
        raise ValueError("format %d" % fmt)
    texels = np.concatenate([rgb, alpha[..., None]], axis=-1).reshape(bh, bw, 4, 4, 4)
    image = texels.transpose(0, 2, 1, 3, 4).reshape(bh * 4, bw * 4, 4)
    return image[:height, :width].astype(np.float64) / 255


# ---------------------------------------------------------------------------
# Tile files

def read_tile_file(path):
    """(hi-res RGBA levels, lo-res pieces per level: (16, side, side, 4),
    and their blocks: (16, n, n, 16 bytes))."""
    data = open(path, "rb").read()
    offset, zero, tag = struct.unpack_from("<III", data, len(data) - 12)
    if tag != 0x41545458 or zero != 0 or offset > len(data) - 12:
        raise ValueError("%s: not a tile file" % path)
    fmt, width, height, levels, _ = atex.decode(data[:offset])
    hi = [decode_dxt(lv, max(1, width >> k), max(1, height >> k), fmt) for k, lv in enumerate(levels)]
    # The container: "ffvk", its type, then chunks of id, size, bytes.
    at = offset
    if data[at:at + 4] != b"ffvk":
        raise ValueError("%s: no container" % path)
    at += 5
    lores = None
    while at + 8 <= len(data) - 12:
        cid, size = struct.unpack_from("<II", data, at)
        body = data[at + 8:at + 8 + size]
        at += 8 + size
        if cid == 1:
            lores, raw = read_dds_pieces(body)
    if lores is None:
        raise ValueError("%s: no lo-res pieces" % path)
    return hi, lores, raw


def read_dds_pieces(body):
    """The lo-res levels (128 x 128 DXT3, four), laid out piece by piece:
    per level 16 pieces of (8 >> level)^2 blocks."""
    if body[:4] != b"DDS ":
        raise ValueError("lo-res is not a DDS image")
    at = 4 + 124
    out, raw = [], []
    for level in range(4):
        n = 8 >> level
        count = 16 * n * n * 16
        blocks = body[at:at + count]
        at += count
        pieces = []
        for p in range(16):
            part = blocks[p * n * n * 16:(p + 1) * n * n * 16]
            pieces.append(decode_dxt(part, 4 * n, 4 * n, atex.DXT3))
        out.append(np.stack(pieces))
        raw.append(np.frombuffer(blocks, np.uint8).reshape(16, n, n, 16))
    return out, raw


# ---------------------------------------------------------------------------
# Textures

def atlas_levels(tiles):
    slots = 1
    while slots < len(tiles) + 1:
        slots <<= 1
    e = slots.bit_length() - 1
    across, down = 1 << (e - e // 2), 1 << (e // 2)
    clear = np.concatenate([colours565(np.int64(CLEAR_565)) / 255.0, [0.0]])
    levels = []
    for lv in range(ATLAS_LEVELS):
        side = 256 >> lv
        image = np.zeros((down * side, across * side, 4))
        image[:side, :side] = clear
        for k, (hi, _, _) in enumerate(tiles):
            slot = k + 1
            x, y = slot % across, slot // across
            image[y * side:(y + 1) * side, x * side:(x + 1) * side] = hi[lv]
        levels.append(image)
    return levels


def atlas_coords(count, layers, ci, cj, fx, fy):
    """The three layers' atlas coordinates at points (fx, fy) (0..1 across
    and down) of cells (ci, cj) with their hi-res layers, and the scale of
    each from the cell's coordinates."""
    slots = 1
    while slots < count + 1:
        slots <<= 1
    e = slots.bit_length() - 1
    across, down = 1 << (e - e // 2), 1 << (e // 2)
    tx, ty = 1.0 / (256 * across), 1.0 / (256 * down)
    inset = [(8.5, 8.5), (136.5, 8.5), (8.5, 136.5), (136.5, 136.5)]
    # Per cell and layer: origin, size and whether it is turned.
    table = np.zeros((CHUNK, CHUNK, 3, 5))
    for j in range(CHUNK):
        for i in range(CHUNK):
            for k in range(3):
                if k < len(layers[j][i]):
                    tile, pattern = layers[j][i][k]
                    slot = tile + 1
                    q = inset[pattern & 3]
                    table[j, i, k] = ((slot % across) / across + q[0] * tx, (slot // across) / down + q[1] * ty,
                                      111 * tx, 111 * ty, 1 if pattern & 0x8000 else 0)
                else:
                    # No layer: a texel's square at the clear slot's centre.
                    table[j, i, k] = (0.5 / across, 0.5 / down, tx, ty, 0)
    out = []
    for k in range(3):
        a, b, su, sv, turned = (table[cj, ci, k, n] for n in range(5))
        px = np.where(turned > 0, 1 - fx, fx)
        py = np.where(turned > 0, 1 - fy, fy)
        out.append((a + px * su, b + py * sv, su, sv))
    return out


def blend(layers):
    c = layers[0].copy()
    for layer in layers[1:]:
        a = layer[..., 3:4]
        c = c + a * (layer - c)
    return c


def cell_layers(world, cx, cy, mutation, hi=False):
    """Per cell of a chunk its layers: lo-res [(tile, piece)] or hi-res
    [(tile, pattern)]."""
    ids = np.array(world.tile_ids, np.int64)
    rows, cols = ids.shape
    ys = np.clip(np.arange(cy * CHUNK, cy * CHUNK + CHUNK + 1), 0, rows - 1)
    xs = np.clip(np.arange(cx * CHUNK, cx * CHUNK + CHUNK + 1), 0, cols - 1)
    grid = ids[np.ix_(ys, xs)]
    rank = list(world.tile_types)
    if mutation == "codes":
        rank = [max(rank) - r for r in rank]
    corners = np.stack([grid[:-1, :-1], grid[:-1, 1:], grid[1:, :-1], grid[1:, 1:]], axis=-1)
    code = trnblendref.codes(np.array(rank, np.int64)[corners])
    state = ((cx << 16) ^ cy) or 123459876
    out = []
    for j in range(CHUNK):
        row = []
        for i in range(CHUNK):
            state = trnblendref.next_state(state)
            row.append(trnblendref.layers(int(code[j, i]), [int(t) for t in corners[j, i]], rank, state & 3, hi))
        out.append(row)
    return out


def colour_levels(tiles, layers, level):
    """The normal chunk's colour texture of a texture level: 1024 >> level
    texels across, its first levels from the pieces (the layers blended by
    their alpha), then each made from the one before by the terrain's DXT1
    reduction: 2 x 2 means rounded down in 565 units, each block encoded
    again by the luminance key."""
    levels = []
    for b in range(level, 4):
        n = 4 * (8 >> b)
        image = np.zeros((CHUNK * n, CHUNK * n, 4))
        for j in range(CHUNK):
            for i in range(CHUNK):
                parts = [tiles[t][1][b][p] for t, p in layers[j][i]]
                image[j * n:(j + 1) * n, i * n:(i + 1) * n] = blend(parts)
        image[..., 3] = 1
        levels.append(image)
    # The blocks of the last level from the pieces: an opaque top layer's
    # colour block as it stands (the world's tiles are opaque).
    c0 = np.zeros((CHUNK, CHUNK), np.int64)
    c1 = np.zeros((CHUNK, CHUNK), np.int64)
    idx = np.zeros((CHUNK, CHUNK, 16), np.int64)
    for j in range(CHUNK):
        for i in range(CHUNK):
            t, p = layers[j][i][-1]
            block = tiles[t][2][3][p, 0, 0]
            if not (block[:8] == 255).all():
                raise SystemExit("a lo-res layer that is not opaque")
            a, b2 = int(block[8]) | int(block[9]) << 8, int(block[10]) | int(block[11]) << 8
            bits = int.from_bytes(bytes(block[12:16]), "little")
            c0[j, i], c1[j, i] = a, b2
            idx[j, i] = [(bits >> (2 * k)) & 3 for k in range(16)]
    units = part_decode(c0, c1, idx)
    while levels[-1].shape[0] > 1:
        blocks = max(1, units.shape[0] // 8)
        # A source level of one block stands for all four.
        if units.shape[0] == 4:
            units = np.tile(units, (2, 2, 1))
        h = units.shape[0] // 2
        means = units.reshape(h, 2, h, 2, 3).sum(axis=(1, 3)) // 4
        c0, c1, idx = part_encode(means.reshape(blocks, 4, blocks, 4, 3).transpose(0, 2, 1, 3, 4)
                                  .reshape(blocks, blocks, 16, 3))
        units = part_decode(c0, c1, idx)
        side = levels[-1].shape[0] // 2
        image = mesa_decode(c0, c1, idx)[:side, :side]
        levels.append(np.concatenate([image, np.ones(image.shape[:2] + (1,))], axis=-1))
        units = units[:max(side, 4), :max(side, 4)]
    return levels


def split565(word):
    return np.stack([(word >> 11) & 31, (word >> 5) & 63, word & 31], axis=-1)


def part_decode(c0, c1, idx):
    """Blocks -> texels in 565 units, with the kernels' own palette (thirds
    rounded in 565 units, four colours always)."""
    e0, e1 = split565(c0), split565(c1)
    palette = np.stack([e0, e1, (2 * e0 + e1 + 1) // 3, (e0 + 2 * e1 + 1) // 3], axis=-2)
    texels = np.take_along_axis(palette, idx[..., None], axis=-2)  # by, bx, 16, 3
    by, bx = idx.shape[:2]
    return texels.reshape(by, bx, 4, 4, 3).transpose(0, 2, 1, 3, 4).reshape(by * 4, bx * 4, 3)


def part_encode(texels):
    """(by, bx, 16, 3) texels in 565 units, row by row -> blocks by the
    luminance key: the ends are the texels of least and greatest key (the
    first least and the last greatest, counted column by column), each
    texel the step of its relative key, a range under 7 flat."""
    key = texels[..., 2] + 5 * texels[..., 1] + 3 * texels[..., 0]
    columns = [(n & 3) * 4 + (n >> 2) for n in range(16)]
    kc = key[..., columns]
    lo_n = np.argmin(kc, axis=-1)
    hi_n = 15 - np.argmax(kc[..., ::-1], axis=-1)
    cols = np.array(columns)
    at_min, at_max = cols[lo_n], cols[hi_n]
    c_min = np.take_along_axis(texels, at_min[..., None, None], axis=-2)[..., 0, :]
    c_max = np.take_along_axis(texels, at_max[..., None, None], axis=-2)[..., 0, :]
    w_min = c_min[..., 0] << 11 | c_min[..., 1] << 5 | c_min[..., 2]
    w_max = c_max[..., 0] << 11 | c_max[..., 1] << 5 | c_max[..., 2]
    kmin, kmax = kc.min(axis=-1), kc.max(axis=-1)
    r = kmax - kmin
    # Three times the relative key, rounded, in the kernels' 16-bit steps
    # (for a range under 7 the scale reads as negative: every step 0).
    k1 = np.minimum(0xFFFF, 0x30000 // np.maximum(r, 1))
    k2 = 0x8000 // k1
    q = ((key - kmin[..., None] + k2[..., None]) * k1[..., None]) >> 16
    q = np.where(r[..., None] >= 7, np.clip(q, 0, 3), 0).astype(np.int64)
    flip = (w_min < w_max).astype(np.int64)
    idx = np.array([0, 2, 3, 1])[q] ^ flip[..., None]
    return np.where(flip > 0, w_max, w_min), np.where(flip > 0, w_min, w_max), idx


def mesa_decode(c0, c1, idx):
    """What GL shows of DXT1 blocks: ends widened to 8 bits, thirds rounded
    down, three colours and black when c0 <= c1."""
    def widen(w):
        u = split565(w)
        return np.stack([(u[..., 0] << 3) | (u[..., 0] >> 2), (u[..., 1] << 2) | (u[..., 1] >> 4),
                         (u[..., 2] << 3) | (u[..., 2] >> 2)], axis=-1)
    e0, e1 = widen(c0), widen(c1)
    four = (c0 > c1)[..., None]
    palette = np.stack([e0, e1, np.where(four, (2 * e0 + e1) // 3, (e0 + e1) // 2),
                        np.where(four, (e0 + 2 * e1) // 3, 0)], axis=-2)
    texels = np.take_along_axis(palette, idx[..., None], axis=-2)
    by, bx = idx.shape[:2]
    return texels.reshape(by, bx, 4, 4, 3).transpose(0, 2, 1, 3, 4).reshape(by * 4, bx * 4, 3) / 255.0


def light_levels(world, inten, cx, cy, level, mutation):
    images = world.shadows
    cells = world.shadow_cells
    k = cy * 2 + cx
    bits = np.array(images[k], np.int64)
    full = np.unpackbits(np.frombuffer(cells[k], np.uint8).reshape(32, 4), axis=1)
    if mutation == "shadow":
        bits[:] = 0
        full[:] = 0
    chunk_inten = inten[cy * CHUNK:cy * CHUNK + 33, cx * CHUNK:cx * CHUNK + 33].astype(np.int64)
    value = trnlightref.light(level, chunk_inten, bits, full)
    chain = [value] + trnlightref.mips(value)
    return [dxt5_light(v).astype(np.float64)[..., None] / 255 for v in chain]


def dxt5_light(value):
    """Light bytes as their DXT5 blocks give them back: the alpha holds 255
    minus the light, its two ends the block's extremes and eight steps
    between them, each texel the nearest step; Mesa's decoder divides
    without rounding."""
    side = value.shape[0]
    if side < 4:
        return value
    v = value.astype(np.int64).reshape(side // 4, 4, side // 4, 4)
    lo = v.min(axis=(1, 3), keepdims=True)
    hi = v.max(axis=(1, 3), keepdims=True)
    scale = np.where(hi > lo, 0x70000 // np.maximum(hi - lo, 1), 0)
    step = np.minimum(((v - lo) * scale + 0x8000) >> 16, 7)
    alpha = ((7 - step) * (255 - lo) + step * (255 - hi)) // 7
    return (255 - alpha).reshape(side, side)


def sample(levels, u, v, lod, mip_linear):
    """Bilinear within the nearest level (or between two), clamped."""
    top = len(levels) - 1
    out = np.zeros(u.shape + (levels[0].shape[2],))
    if mip_linear:
        lo = np.clip(np.floor(lod), 0, top).astype(np.int64)
        hi = np.minimum(lo + 1, top)
        frac = np.clip(lod - np.floor(lod), 0, 1)[..., None]
        frac = np.where((lod <= 0)[..., None], 0, frac)
        picks = [(lo, 1 - frac), (hi, frac)]
    else:
        near = np.clip(np.ceil(lod + 0.5) - 1, 0, top).astype(np.int64)
        picks = [(near, 1.0)]
    for pick, weight in picks:
        for lv in np.unique(pick):
            m = pick == lv
            img = levels[lv]
            h, w = img.shape[:2]
            x = u[m] * w - 0.5
            y = v[m] * h - 0.5
            x0, y0 = np.floor(x), np.floor(y)
            fx, fy = (x - x0)[:, None], (y - y0)[:, None]
            x0, y0 = x0.astype(np.int64), y0.astype(np.int64)
            xa, xb = np.clip(x0, 0, w - 1), np.clip(x0 + 1, 0, w - 1)
            ya, yb = np.clip(y0, 0, h - 1), np.clip(y0 + 1, 0, h - 1)
            val = (img[ya, xa] * (1 - fx) * (1 - fy) + img[ya, xb] * fx * (1 - fy) + img[yb, xa] * (1 - fx) * fy +
                   img[yb, xb] * fx * fy)
            wgt = weight if np.isscalar(weight) else weight[m]
            out[m] += wgt * val
    return out


# ---------------------------------------------------------------------------
# Rasterising

def project(eye, f, s, u, h, g, width, height, p):
    d = p - eye
    w = d @ f
    sx = (d @ s / h / w + 1) * width / 2
    sy = (1 - d @ u / g / w) * height / 2
    return sx, sy, w


def rasterise(width, height, screen, tris, offset=(0.0, 0.0)):
    """Per sample point (whole pixel coordinates plus `offset`) 1 / w of
    the nearest surface and the index of its triangle (-1: none)."""
    sx, sy, w = screen
    depth = np.zeros((height, width))
    owner = np.full((height, width), -1, dtype=np.int64)
    py, px = np.mgrid[0:height, 0:width].astype(np.float64)
    px += offset[0]
    py += offset[1]
    for t, (a, b, c) in enumerate(tris):
        xs, ys = sx[[a, b, c]], sy[[a, b, c]]
        area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (ys[1] - ys[0]) * (xs[2] - xs[0])
        if abs(area) < 1e-9 or min(w[a], w[b], w[c]) <= 0:
            continue
        lo_x, hi_x = max(int(np.floor(xs.min())), 0), min(int(np.ceil(xs.max())) + 1, width)
        lo_y, hi_y = max(int(np.floor(ys.min())), 0), min(int(np.ceil(ys.max())) + 1, height)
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
        depth[lo_y:hi_y, lo_x:hi_x][nearer] = iw[nearer]
        owner[lo_y:hi_y, lo_x:hi_x][nearer] = t
    return depth, owner


def attributes(screen, tris, attrs, tri, qx, qy):
    """Perspective-correct vertex attributes of triangle `tri` (per point)
    at screen points, inside the triangle or not (GL's helper pixels)."""
    sx, sy, w = screen
    a, b, c = tris[tri, 0], tris[tri, 1], tris[tri, 2]
    xa, xb, xc, ya, yb, yc = sx[a], sx[b], sx[c], sy[a], sy[b], sy[c]
    area = (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa)
    b0 = ((xc - xb) * (qy - yb) - (yc - yb) * (qx - xb)) / area
    b1 = ((xa - xc) * (qy - yc) - (ya - yc) * (qx - xc)) / area
    b2 = 1 - b0 - b1
    p0, p1, p2 = b0 / w[a], b1 / w[b], b2 / w[c]
    iw = p0 + p1 + p2
    return (p0[:, None] * attrs[a] + p1[:, None] * attrs[b] + p2[:, None] * attrs[c]) / iw[:, None]


# ---------------------------------------------------------------------------

def write(base):
    terrain = terrainwriter.world_terrain()
    with open(base + ".bloated", "wb") as f:
        f.write(terrain.bloated())
    np.save(base + ".inten.npy", np.array(terrainwriter.intensity([[float(v) for v in r] for r in terrain.decoded],
                                                                  terrain.elevation()), np.uint8))
    for k, (_, _, colour) in enumerate(terraintiles.TILES):
        with open(base + ".tile%d" % k, "wb") as f:
            f.write(terraintiles.tile(colour))


class World:
    """What the model reads of the world's terrain."""
    def __init__(self, terrain):
        self.tile_ids, self.tile_types = terrain.tile_ids, terrain.tile_types
        self.shadows = [np.array(image, np.uint8) for image in terrain.shadows]
        self.shadow_cells = terrain.shadow_cells


def world_and_tiles(base):
    """The world's data and the decoded tile files, kept for the next call
    while the tile files stay as they were (the client rewrites them only at
    their first load)."""
    kept = base + ".world.pickle"
    key = hashlib.sha1()
    for k in range(len(terraintiles.TILES)):
        with open("%s.tile%d" % (base, k), "rb") as f:
            key.update(f.read())
    key = key.hexdigest()
    if os.path.exists(kept):
        with open(kept, "rb") as f:
            held, made = pickle.load(f)
        if held == key:
            return made
    made = (World(terrainwriter.world_terrain()),
            [read_tile_file("%s.tile%d" % (base, k)) for k in range(len(terraintiles.TILES))])
    with open(kept, "wb") as f:
        pickle.dump((key, made), f)
    return made


def draw(base, view, mutation=""):
    rd = Reader(open(base + ".in", "rb").read())
    width, height = (int(v) for v in rd.take("I", 2))
    fov = float(rd.take("f")[0])
    eye, target, up = (rd.take("f", 3).astype(np.float64) for _ in range(3))
    x0, y1 = (float(v) for v in rd.take("f", 2))
    sun = rd.take("B", 3)[::-1].astype(np.float64) / 255
    ambient = rd.take("B", 3)[::-1].astype(np.float64) / 255
    sun_factor, ambient_factor, sun_z = (float(v) for v in rd.take("f", 3))
    amb = ambient * ambient_factor
    lit = np.minimum(1.0, amb + sun * sun_factor * sun_z)
    if mutation == "light":
        amb, lit = lit, amb
    word = int(rd.take("I")[0])
    shadow = rd.take("B", 4)[:3].astype(np.int64)  # blue, green, red, as the test set them
    # The light map colour the client must hold: the brightest channel at
    # most 0.15 of full, packed in 565 (each light job doubles it into the
    # blocks' colour word).
    top = int(shadow.max())
    if top > 0.15 * 255:
        shadow = np.array([int(np.floor(c * 0.15 * 255 / top + 0.5)) for c in shadow])
    b, g, r = (int(v) for v in shadow)
    packed = ((r * 31 + 128) // 255) << 11 | ((g * 63 + 128) // 255) << 5 | ((b * 31 + 128) // 255)
    if word != packed:
        raise SystemExit("the client's light map colour 0x%04x is not 0x%04x" % (word, packed))
    shade = expand565(packed)
    cols, rows = (int(v) for v in rd.take("I", 2))
    inten = rd.take("B", cols * rows).reshape(rows, cols)
    # The light the world's chunk carries, which the client must hold as it
    # is (a map's last row and column of samples repeat the ones before).
    world_inten = np.pad(np.load(base + ".inten.npy"), ((0, 1), (0, 1)), mode="edge")
    if not np.array_equal(inten, world_inten):
        raise SystemExit("the client's sample intensities are not the world writer's")
    inten = world_inten
    chunks = int(rd.take("I")[0])

    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(up, f)
    s /= np.linalg.norm(s)
    u = np.cross(f, s)
    h = np.tan(fov / 2)
    g = h / (width / height)

    key = hashlib.sha1(rd.data[:48])
    drawn, positions, attrs, tris = [], [], [], []
    first = 0
    for index in range(chunks):
        look, filters, near, cx, cy, level, count, stride = (int(v) for v in rd.take("I", 8))
        at = rd.at
        verts = rd.take("f", count * stride).reshape(count, stride).astype(np.float64)
        icount = int(rd.take("I")[0])
        idx = rd.take("H", icount).astype(np.int64).reshape(-1, 3)
        rd.at += 2 * (icount % 2)
        key.update(rd.data[at:rd.at])
        drawn.append((look, filters, near, cx, cy, level))
        positions.append(verts[:, :3])
        # The chunk coordinates from the positions, not from the vertices'
        # texture coordinates: 0 to 1 across the chunk in the near form, half
        # a texel of a 1024-texel texture inside its borders in the normal
        # one (sample (i, j) at x0 + 96 (32 cx + i), y1 - 96 (32 cy + j)).
        a = np.zeros((count, 9))
        a[:, 8] = index
        a[:, 6] = (verts[:, 0] - x0) / (CHUNK * CELL) - cx
        a[:, 7] = (y1 - verts[:, 1]) / (CHUNK * CELL) - cy
        if not near:
            a[:, 6:8] = NORMAL_T0 + a[:, 6:8] * (1 - 2 * NORMAL_T0)
        attrs.append(a)
        tris.append(idx + first)
        first += count
    positions = np.concatenate(positions)
    attrs = np.concatenate(attrs)
    tris = np.concatenate(tris)
    screen = project(eye, f, s, u, h, g, width, height, positions)
    key = key.hexdigest()

    cache = "%s.view%s.npz" % (base, view)
    cached = np.load(cache) if os.path.exists(cache) else None
    if cached is not None and str(cached["key"]) == key:
        depth, owner, edge = cached["depth"], cached["owner"], cached["edge"]
    else:
        depth, owner = rasterise(width, height, screen, tris)
        # A sample point within 1/32 pixel of an edge of the outline (the
        # terrain's, or a hill's against the ground behind it) may fall
        # either way on GL: coverage or the surface's depth changes when
        # the point moves by that much.
        edge = np.zeros_like(owner, dtype=bool)
        for off in ((1 / 32, 0), (-1 / 32, 0), (0, 1 / 32), (0, -1 / 32)):
            d2, _ = rasterise(width, height, screen, tris, off)
            edge |= (d2 > 0) != (depth > 0)
            both = (d2 > 0) & (depth > 0)
            edge |= both & (np.abs(d2 - depth) > 0.002 * depth)
        with open(cache, "wb") as out:
            np.savez(out, key=key, depth=depth, owner=owner, edge=edge)

    covered = owner >= 0
    ys, xs = np.nonzero(covered)
    tri = owner[ys, xs]
    # The quad's first pixel and its neighbours along the triangle's plane.
    qx, qy = (xs & ~1).astype(np.float64), (ys & ~1).astype(np.float64)
    here = attributes(screen, tris, attrs, tri, xs.astype(np.float64), ys.astype(np.float64))
    q00 = attributes(screen, tris, attrs, tri, qx, qy)
    q10 = attributes(screen, tris, attrs, tri, qx + 1, qy)
    q01 = attributes(screen, tris, attrs, tri, qx, qy + 1)
    chunk_of = np.rint(here[:, 8]).astype(np.int64)
    ddx, ddy = q10 - q00, q01 - q00

    def lod(pair, size):
        if mutation == "level":
            return np.full(len(tri), -1.0)
        dx = np.hypot(ddx[:, pair[0]] * size[1], ddx[:, pair[1]] * size[0])
        dy = np.hypot(ddy[:, pair[0]] * size[1], ddy[:, pair[1]] * size[0])
        return np.log2(np.maximum(np.maximum(dx, dy), 1e-30))

    world, tiles = world_and_tiles(base)
    atlas = None
    colour = np.zeros((len(tri), 4))
    light = np.zeros((len(tri), 1))
    looks = np.zeros(len(tri), np.int64)
    for index, (look, filters, near, cx, cy, level) in enumerate(drawn):
        m = chunk_of == index
        if not m.any():
            continue
        looks[m] = look
        uv = (6, 7)
        if near:
            if atlas is None:
                atlas = atlas_levels(tiles)
            # The cell of each point: its triangle's, by the triangle's centre.
            centre = sum(attrs[tris[tri[m], k], 6:8] for k in range(3)) / 3
            ci = np.clip(np.floor(centre[:, 0] * CHUNK), 0, CHUNK - 1).astype(np.int64)
            cj = np.clip(np.floor(centre[:, 1] * CHUNK), 0, CHUNK - 1).astype(np.int64)
            fx, fy = here[m, 6] * CHUNK - ci, here[m, 7] * CHUNK - cj
            hi = cell_layers(world, cx, cy, mutation, True)
            size = atlas[0].shape[:2]
            parts = []
            for uu, vv, su, sv in atlas_coords(len(tiles), hi, ci, cj, fx, fy):
                # The chunk's coordinates change by 1/32 over a cell.
                dx = np.hypot(ddx[m, 6] * CHUNK * su * size[1], ddx[m, 7] * CHUNK * sv * size[0])
                dy = np.hypot(ddy[m, 6] * CHUNK * su * size[1], ddy[m, 7] * CHUNK * sv * size[0])
                level = np.log2(np.maximum(np.maximum(dx, dy), 1e-30))
                if mutation == "level":
                    level[:] = -1
                parts.append(sample(atlas, uu, vv, level, bool(filters & 2)))
            colour[m] = blend(parts)
        else:
            levels = colour_levels(tiles, cell_layers(world, cx, cy, mutation), level)
            colour[m] = sample(levels, here[m, 6], here[m, 7], lod(uv, levels[0].shape[:2])[m], bool(filters & 2))
        lights = light_levels(world, inten, cx, cy, 0 if near else level, mutation)
        light[m] = sample(lights, here[m, 6], here[m, 7], lod(uv, lights[0].shape[:2])[m], bool(filters & 1))

    c = colour[:, :3]
    value = light
    shaded = np.clip(amb + (lit - amb) * value, 0, 1)
    rgb = c * shaded
    rgb = np.where((looks == 1)[:, None], np.clip(2 * rgb, 0, 1), rgb)
    rgb = np.where((looks == 2)[:, None], c, rgb)
    rgb = np.where((looks == 3)[:, None], c * value + shade * (1 - value), rgb)
    out = np.zeros((height, width, 4), dtype=np.uint8)
    out[ys, xs, :3] = np.rint(np.clip(rgb, 0, 1) * 255).astype(np.uint8)
    out[..., 3] = np.where(edge, 2, covered)
    open(base + ".out", "wb").write(out.tobytes())


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "draw":
        draw(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
    else:
        raise SystemExit(__doc__)
