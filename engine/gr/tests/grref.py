#!/usr/bin/env python3
"""Reference model of the graphics core's vertex and pixel rules, written
with numpy apart from the C++ code.

    grref.py fvf IN OUT    vertex conversions
    grref.py pack IN OUT   packed direction words
    grref.py argb IN OUT   pixels of packed formats widened to ARGB 8888
    grref.py combine IN OUT  transform combiner programs and their averages
    grref.py sort IN OUT   the render queue's three sort types

Inputs and outputs are little-endian: u32 header fields, then raw bytes.

fvf: u32 case count; per case u32 destination format, source format,
transform flag, vertex count, transform count, then 12 f32 per transform
(three rows of four) and the source vertices. Output: the destination
vertices of every case, one after the other.

pack: u32 count, then count times three f32. Output: count u32.

argb: records of u32 format, pixel count, then the pixels, to the end of the
input. Output: count u32 per record, one record after the other.

combine: u32 case count; per case u32 group count, per group u32 transform
count n and n u32 world transform indices (groups of all submodels in
order), then u32 world transform count W and W matrices of 12 f32 and a u32
flag word. Output per case: u32 program length and the program words, then
the G group slots after running it (12 f32 and the flag word each).

sort: u32 case count; per case u32 sort type (1 group depth, 2 back to
front, 3 state), u32 record count, per record u32 shader id, u32 collage id,
i32 frustum id, f32 depth; then u32 count and the f32 shader depth table,
u32 count and the f32 collage depth table. Output per case: the records in
sorted order, in the same form.
"""
import sys

import numpy as np

F32 = np.dtype('<f4')
U32 = np.dtype('<u4')

# (bit, name, type) in layout order.
COMPONENTS = [(0x1, 'position', (F32, 3)), (0x2, 'group', U32), (0x4, 'normal', (F32, 3)),
              (0x8, 'diffuse', U32), (0x10, 'tangent', (F32, 3)), (0x20, 'bitangent', (F32, 3)),
              (0x40, 'frame', (U32, 3))] + [(0x100 << k, 'tex%d' % k, (F32, 2)) for k in range(8)]


def vertex_dtype(fvf):
    """The structured type of one vertex, packed without padding."""
    return np.dtype([(name, kind) for bit, name, kind in COMPONENTS if fvf & bit])


class Reader:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        self.pos = 0

    def u32(self):
        value = int(np.frombuffer(self.data, U32, 1, self.pos)[0])
        self.pos += 4
        return value

    def array(self, dtype, count):
        values = np.frombuffer(self.data, dtype, count, self.pos)
        self.pos += dtype.itemsize * count
        return values


def apply(rows, v, translate):
    """Rows of a matrix per vertex times vectors, in float32, summed left to
    right: m0 x + m1 y + m2 z (+ t)."""
    out = np.empty_like(v)
    for r in range(3):
        s = rows[:, r, 0] * v[:, 0]
        s = s + rows[:, r, 1] * v[:, 1]
        s = s + rows[:, r, 2] * v[:, 2]
        if translate:
            s = s + rows[:, r, 3]
        out[:, r] = s
    return out


def pack(v):
    q = v.astype(F32) * np.float32(0.4999995231628418) + np.float32(1.5)
    bits = (q.view(np.uint32) >> 15) & 0xFF
    return (bits[..., 0] << 16) | (bits[..., 1] << 8) | bits[..., 2]


def convert(dest_fvf, src_fvf, transform, src, matrices):
    dest = np.zeros(len(src), vertex_dtype(dest_fvf))
    rows = None
    if transform:
        index = (src['group'] & 0xFF) if src_fvf & 0x2 else np.zeros(len(src), np.int64)
        rows = matrices[index]
    for bit, name, _ in COMPONENTS:
        if not dest_fvf & bit or not src_fvf & bit:
            continue
        if transform and name == 'position':
            dest[name] = apply(rows, src[name], True)
        elif transform and name in ('normal', 'tangent', 'bitangent'):
            dest[name] = apply(rows, src[name], False)
        else:
            dest[name] = src[name]
    if dest_fvf & 0x40 and not src_fvf & 0x40 and (src_fvf & 0x34) == 0x34:
        parts = []
        for name in ('normal', 'tangent', 'bitangent'):
            v = src[name]
            parts.append(pack(apply(rows, v, False) if transform else v))
        dest['frame'] = np.stack(parts, axis=1)
    return dest


def cmd_fvf(r, out):
    for _ in range(r.u32()):
        dest_fvf, src_fvf, transform, count, transforms = (r.u32() for _ in range(5))
        matrices = r.array(F32, 12 * transforms).reshape(transforms, 3, 4)
        src = r.array(vertex_dtype(src_fvf), count)
        out.write(convert(dest_fvf, src_fvf, transform, src, matrices).tobytes())


def cmd_pack(r, out):
    count = r.u32()
    v = r.array(F32, 3 * count).reshape(count, 3)
    out.write(pack(v).astype(U32).tobytes())


def widen(v, bits):
    """A channel of `bits` bits to 8 by repeating its high bits."""
    v = v.astype(np.uint32)
    wide = v << (8 - bits)
    while bits < 8:
        wide |= wide >> bits
        bits *= 2
    return wide & 0xFF


def argb(a, r, g, b):
    return (a.astype(np.uint32) << 24) | (r.astype(np.uint32) << 16) | (g.astype(np.uint32) << 8) | b


PIXEL_TYPES = {0: U32, 1: U32, 2: np.dtype('<u2'), 3: np.dtype('<u2'), 5: np.dtype('<u2'),
               6: np.dtype('<u2'), 8: np.dtype('<u2'), 9: np.uint8, 11: np.uint8, 12: np.uint8}


def argb_record(r, out):
    fmt, count = r.u32(), r.u32()
    if fmt == 4:  # RGB 888: blue, green, red bytes
        p = r.array(np.dtype(np.uint8), 3 * count).reshape(count, 3).astype(np.uint32)
        res = argb(np.full(count, 255), p[:, 2], p[:, 1], p[:, 0])
    else:
        p = r.array(np.dtype(PIXEL_TYPES[fmt]), count).astype(np.uint32)
        full = np.full(count, 255, np.uint32)
        if fmt == 0:
            res = p
        elif fmt == 1:
            res = p | 0xFF000000
        elif fmt == 2:
            res = argb(widen(p >> 12, 4), widen((p >> 8) & 15, 4), widen((p >> 4) & 15, 4), widen(p & 15, 4))
        elif fmt == 3:
            res = argb((p >> 15) * 255, widen((p >> 10) & 31, 5), widen((p >> 5) & 31, 5), widen(p & 31, 5))
        elif fmt == 5:
            res = argb(full, widen(p >> 11, 5), widen((p >> 5) & 63, 6), widen(p & 31, 5))
        elif fmt == 6:
            res = argb(full, widen((p >> 10) & 31, 5), widen((p >> 5) & 31, 5), widen(p & 31, 5))
        elif fmt == 8:  # luminance low, alpha high
            res = argb(p >> 8, p & 255, p & 255, p & 255)
        elif fmt == 9:
            lum = widen(p & 15, 4)
            res = argb(widen(p >> 4, 4), lum, lum, lum)
        elif fmt == 11:
            res = argb(full, p, p, p)
        elif fmt == 12:
            res = argb(p, full, full, full)
        else:
            raise ValueError(fmt)
    out.write(res.astype(U32).tobytes())


def cmd_argb(r, out):
    while r.pos < len(r.data):
        argb_record(r, out)


END = 0xFFFFFFFF


def combine_program(groups, world):
    """Slots and program: each world transform goes with the group of the
    fewest transforms that uses it (the highest-numbered among equals)."""
    count = len(groups)
    chosen = [None] * world
    rank = [None] * world
    for g, ts in enumerate(groups):
        for w in ts:
            r = (len(ts), -g)
            if rank[w] is None or r < rank[w]:
                rank[w], chosen[w] = r, g
    slot = [None] * world
    extra = count
    for w in reversed(range(world)):
        g = chosen[w]
        if g is not None and len(groups[g]) == 1:
            slot[w] = g
        elif g is None or any(chosen[v] == g for v in range(w)):
            slot[w], extra = extra, extra + 1
        else:
            slot[w] = g
    program = []
    for n in (4, 3, 2, 1):
        for g, ts in enumerate(groups):
            if len(ts) != n or (n == 1 and slot[ts[0]] == g):
                continue
            program += [g] + [slot[w] for w in ts]
        program.append(END)
    return program, slot, extra


def cmd_combine(r, out):
    for _ in range(r.u32()):
        groups = []
        for _ in range(r.u32()):
            n = r.u32()
            groups.append([r.u32() for _ in range(n)])
        world = r.u32()
        matrices = []
        for _ in range(world):
            m = r.array(F32, 12).reshape(3, 4).copy()
            matrices.append((m, r.u32()))
        program, slot, total = combine_program(groups, world)
        slots = [(np.zeros((3, 4), F32), 0) for _ in range(total)]
        for w in range(world):
            slots[slot[w]] = matrices[w]
        scale = {2: np.float32(0.5), 3: np.float32(0.33333334), 4: np.float32(0.25)}
        at = 0
        for n in (4, 3, 2, 1):
            while program[at] != END:
                dst, src = program[at], program[at + 1:at + 1 + n]
                at += n + 1
                if n == 1:
                    slots[dst] = slots[src[0]]
                    continue
                acc = slots[src[0]][0].copy()
                flags = slots[src[0]][1]
                for s in src[1:]:
                    acc = (acc + slots[s][0]).astype(F32)
                    flags |= slots[s][1]
                slots[dst] = ((acc * scale[n]).astype(F32), flags)
            at += 1
        out.write(np.array([len(program)] + program, U32).tobytes())
        for g in range(len(groups)):
            out.write(slots[g][0].astype(F32).tobytes())
            out.write(np.array([slots[g][1]], U32).tobytes())


def cmd_sort(r, out):
    rec = np.dtype([('shader', U32), ('collage', U32), ('frustum', '<i4'), ('depth', F32)])
    for _ in range(r.u32()):
        kind = r.u32()
        records = r.array(rec, r.u32())
        shader_depth = r.array(F32, r.u32())
        collage_depth = r.array(F32, r.u32())
        items = [tuple(x) for x in records.tolist()]
        if kind == 1:
            # nearer shader first, then nearer collage, then frustum
            key = lambda x: (shader_depth[x[0]], x[0], collage_depth[x[1]], x[1], x[2])
        elif kind == 2:
            key = lambda x: (-x[3], x[0], x[1], x[2])
        elif kind == 3:
            key = lambda x: (x[0], x[1], x[2])
        else:
            raise ValueError(kind)
        items.sort(key=key)
        out.write(np.array(items, rec).tobytes())


def main():
    command, inp, outp = sys.argv[1:4]
    r = Reader(inp)
    with open(outp, 'wb') as out:
        {'fvf': cmd_fvf, 'pack': cmd_pack, 'argb': cmd_argb, 'combine': cmd_combine, 'sort': cmd_sort}[command](r, out)


if __name__ == '__main__':
    main()
