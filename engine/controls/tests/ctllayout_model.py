#!/usr/bin/env python3
"""A model of the column-and-row layout, written from its description alone,
and a generator of random cases for the C++ test.

Usage: ctllayout_model.py SEED COUNT

Prints COUNT cases. Each case:
  case WIDTH HEIGHT MAXW MAXH
  col|row H V CONSUME
  frame CODE H V CONSUME DIMSTYPE DX DY ML MB MR MT HIDDEN COUNTHIDDEN SW SH
  space SIZE H V
  end
  measure W H                   (the layout measured within MAXW, MAXH)
  place CODE X0 Y0 X1 Y1        (one per placed frame that is not hidden)
  done
DIMSTYPE -1 leaves the node's default dimensions.
"""

import random
import sys

BOTTOM, CENTER, LEFT, RIGHT, TOP = 0x1, 0x2, 0x4, 0x8, 0x10
FILL_H, FILL_V, CONSUME_H, CONSUME_V = 0x20, 0x40, 0x80, 0x100
HMASK, VMASK = 0x2E, 0x53
UNBOUNDED = 100000.0


def placement(h, v, consume):
    flags = [LEFT, CENTER, RIGHT, FILL_H][h] | [TOP, CENTER, BOTTOM, FILL_V][v]
    if consume:
        if h != 1:
            flags |= CONSUME_H
        if v != 1:
            flags |= CONSUME_V
    return flags


class Node:
    def __init__(self, kind, flags):
        self.kind = kind          # 'col', 'row', 'frame', 'space', 'end'
        self.flags = flags
        self.dims = [UNBOUNDED, UNBOUNDED]
        self.dimkind = 'max'
        self.margins = [0.0, 0.0, 0.0, 0.0]  # left, bottom, right, top
        self.code = 0
        self.size = 0.0
        self.hidden = False
        self.count_hidden = False
        self.natural = (0.0, 0.0)


def axis_filter(flags):
    if not flags & CONSUME_H:
        flags &= ~HMASK
    if not flags & CONSUME_V:
        flags &= ~VMASK
    return flags


def shown(n):
    return n.kind != 'frame' or not n.hidden or n.count_hidden


def measure(nodes, i, m, axis):
    """(size, index of the node's last entry)"""
    n = nodes[i]
    lx, ly = m
    skip = False
    if n.dimkind == 'max':
        lx, ly = min(lx, n.dims[0]), min(ly, n.dims[1])
    elif n.dimkind == 'fixed':
        dx, dy = n.dims
        if dx and not dy:
            lx = dx
        elif dy and not dx:
            ly = dy
        elif dx and dy:
            skip = True
    mh = n.margins[0] + n.margins[2]
    mv = n.margins[1] + n.margins[3]
    lx, ly = max(0.0, lx - mh), max(0.0, ly - mv)
    rx = ry = 0.0
    last = i
    if n.kind in ('col', 'row'):
        j = i + 1
        taken = 0.0
        # Children that consume stack along the container; one that does not
        # overlaps what follows but still reaches its own extent.
        while nodes[j].kind != 'end':
            (cx, cy), cl = measure(nodes, j, (lx, ly), CONSUME_H if n.kind == 'row' else CONSUME_V)
            cx, cy = min(cx, lx), min(cy, ly)
            if not skip:
                consumes = nodes[j].flags & (CONSUME_H | CONSUME_V)
                if n.kind == 'row':
                    rx = max(rx, taken + cx)
                    if consumes:
                        taken += cx
                        lx -= cx
                    ry = max(ry, cy)
                else:
                    rx = max(rx, cx)
                    ry = max(ry, taken + cy)
                    if consumes:
                        taken += cy
                        ly -= cy
            j = cl + 1
        last = j
    elif n.kind == 'frame':
        if not skip and shown(n):
            rx, ry = n.natural
    elif n.kind == 'space':
        f = axis_filter(n.flags & ~((CONSUME_H | CONSUME_V) & ~axis))
        if f & (LEFT | RIGHT):
            rx = n.size
        elif f & (BOTTOM | TOP):
            ry = n.size
    if shown(n):
        if n.dimkind == 'fixed':
            if n.dims[0]:
                rx = n.dims[0]
            if n.dims[1]:
                ry = n.dims[1]
        elif n.dimkind == 'min':
            if n.dims[0]:
                rx = max(rx, n.dims[0])
            if n.dims[1]:
                ry = max(ry, n.dims[1])
        rx += mh
        ry += mv
    if lx == 0:
        rx = m[0]
    if ly == 0:
        ry = m[1]
    return (rx, ry), last


def shrink(d, edges, r):
    """Edges move inwards, never past each other. r = [x0, y0, x1, y1]"""
    if edges & BOTTOM:
        r[1] = min(r[1] + d, r[3])
    if edges & LEFT:
        r[0] = min(r[0] + d, r[2])
    if edges & RIGHT:
        r[2] = max(r[2] - d, r[0])
    if edges & TOP:
        r[3] = max(r[3] - d, r[1])


def place_in_margins(n, flags, r, mask, pw, ph, out):
    """The frame system's margin placement of a frame of natural size n."""
    w = r[2] - r[0] if flags & FILL_H else pw if mask & 1 else min(pw, n[0]) if mask & 2 else \
        max(pw, n[0]) if mask & 4 else n[0]
    h = r[3] - r[1] if flags & FILL_V else ph if mask & 8 else min(ph, n[1]) if mask & 16 else \
        max(ph, n[1]) if mask & 32 else n[1]
    if flags & (LEFT | FILL_H):
        x = r[0]
    elif flags & RIGHT:
        x = r[2] - w
    else:
        x = r[0] + 0.5 * ((r[2] - r[0]) - w)
    if flags & (BOTTOM | FILL_V):
        y = r[1]
    elif flags & TOP:
        y = r[3] - h
    else:
        y = r[1] + 0.5 * ((r[3] - r[1]) - h)
    out.append((x, y, x + w, y + h))
    if flags & CONSUME_H:
        if flags & FILL_H:
            r[0] = r[2] = 0.5 * (r[0] + r[2])
        else:
            shrink(w, flags & (LEFT | RIGHT), r)
    if flags & CONSUME_V:
        if flags & FILL_V:
            r[1] = r[3] = 0.5 * (r[1] + r[3])
        else:
            shrink(h, flags & (BOTTOM | TOP), r)


def centred_h(e):
    return bool(e & CENTER) and not e & (LEFT | RIGHT | FILL_H)


def centred_v(e):
    return bool(e & CENTER) and not e & (BOTTOM | TOP | FILL_V)


def apply(nodes, i, r, axis, out):
    n = nodes[i]
    w, h = r[2] - r[0], r[3] - r[1]
    if n.dimkind == 'max':
        w, h = min(w, n.dims[0]), min(h, n.dims[1])
    if n.flags & ~(CONSUME_H | CONSUME_V) == CENTER:
        e = CENTER
    else:
        e = n.flags & ~((CONSUME_H | CONSUME_V) & ~axis)
    ml, mb, mr, mt = n.margins
    entry = list(r)
    vis = shown(n)
    if vis:
        if e & (LEFT | FILL_H) or centred_h(e):
            shrink(ml, LEFT, r)
        if e & (RIGHT | FILL_H) or centred_h(e):
            shrink(mr, RIGHT, r)
        if e & (BOTTOM | FILL_V) or centred_v(e):
            shrink(mb, BOTTOM, r)
        if e & (TOP | FILL_V) or centred_v(e):
            shrink(mt, TOP, r)
    last = i
    if n.kind in ('col', 'row'):
        child_axis = CONSUME_H if n.kind == 'row' else CONSUME_V
        (sx, sy), _ = measure(nodes, i, (w, h), child_axis)
        sx, sy = max(0.0, sx - ml - mr), max(0.0, sy - mb - mt)
        c = list(r)
        if e & BOTTOM:
            c[3] = c[1] + sy
        elif e & TOP:
            c[1] = c[3] - sy
        elif centred_v(e):
            mid = (r[1] + r[3]) / 2
            c[1], c[3] = mid - sy / 2, mid + sy / 2
        if e & LEFT:
            c[2] = c[0] + sx
        elif e & RIGHT:
            c[0] = c[2] - sx
        elif centred_h(e):
            mid = (r[0] + r[2]) / 2
            c[0], c[2] = mid - sx / 2, mid + sx / 2
        j = i + 1
        while nodes[j].kind != 'end':
            j = apply(nodes, j, c, child_axis, out) + 1
        last = j
        if e & CONSUME_V:
            if e & BOTTOM:
                shrink(sy, BOTTOM, r)
            elif e & TOP:
                shrink(sy, TOP, r)
        elif e & CONSUME_H:
            if e & LEFT:
                shrink(sx, LEFT, r)
            elif e & RIGHT:
                shrink(sx, RIGHT, r)
    elif n.kind == 'frame':
        if vis:
            mask, pw, ph = 0, 0.0, 0.0
            dx, dy = n.dims
            if dx:
                if n.dimkind == 'fixed' and not e & FILL_H:
                    mask |= 1
                elif n.dimkind == 'min':
                    mask |= 4
                else:
                    mask |= 2
                pw = max(0.0, dx - ml - mr)
            if dy:
                if n.dimkind == 'fixed' and not e & FILL_V:
                    mask |= 8
                elif n.dimkind == 'min':
                    mask |= 32
                else:
                    mask |= 16
                ph = max(0.0, dy - mb - mt)
            place = []
            place_in_margins(n.natural, e, r, mask, pw, ph, place)
            if not n.hidden:
                out.append((n.code,) + place[0])
    elif n.kind == 'space':
        edges = axis_filter(e) & (BOTTOM | LEFT | RIGHT | TOP)
        if edges:
            shrink(n.size, edges, r)
    if vis:
        if e & CONSUME_H:
            if e & LEFT:
                shrink(mr, LEFT, r)
            elif e & RIGHT:
                shrink(ml, RIGHT, r)
        elif ml + mr:
            r[0], r[2] = entry[0], entry[2]
        if e & CONSUME_V:
            if e & BOTTOM:
                shrink(mt, BOTTOM, r)
            elif e & TOP:
                shrink(mb, TOP, r)
        elif mb + mt:
            r[1], r[3] = entry[1], entry[3]
    return last


def generate(rng):
    nodes = []
    lines = []
    code = [0]

    def container(depth):
        kind = rng.choice(['col', 'row'])
        h, v, c = rng.randrange(4), rng.randrange(4), rng.random() < 0.7
        n = Node(kind, placement(h, v, c))
        nodes.append(n)
        lines.append(f"{kind} {h} {v} {int(c)}")
        for _ in range(rng.randrange(1, 5)):
            pick = rng.random()
            if pick < 0.2 and depth < 3:
                container(depth + 1)
            elif pick < 0.35:
                size = float(rng.randrange(1, 30))
                sh, sv = rng.randrange(3), rng.randrange(3)
                s = Node('space', placement(sh, sv, True))
                if s.flags & (LEFT | RIGHT):
                    s.flags |= CONSUME_H
                if s.flags & (BOTTOM | TOP):
                    s.flags |= CONSUME_V
                s.size = size
                nodes.append(s)
                lines.append(f"space {size:g} {sh} {sv}")
            else:
                fh, fv, fc = rng.randrange(4), rng.randrange(4), rng.random() < 0.7
                f = Node('frame', placement(fh, fv, fc))
                f.code = code[0]
                code[0] += 1
                dims_type = rng.choice([-1, -1, 0, 1, 2])
                dx = float(rng.choice([0, rng.randrange(5, 120)]))
                dy = float(rng.choice([0, rng.randrange(5, 120)]))
                if dims_type == -1:
                    dx = dy = 0.0
                elif dims_type == 0:
                    f.dimkind = 'max'
                    f.dims = [dx or UNBOUNDED, dy or UNBOUNDED]
                else:
                    f.dimkind = 'min' if dims_type == 1 else 'fixed'
                    f.dims = [dx, dy]
                if rng.random() < 0.4:
                    f.margins = [float(rng.randrange(0, 8)) for _ in range(4)]
                f.hidden = rng.random() < 0.15
                f.count_hidden = rng.random() < 0.5
                f.natural = (float(rng.randrange(1, 90)), float(rng.randrange(1, 90)))
                nodes.append(f)
                ml, mb, mr, mt = f.margins
                lines.append(f"frame {f.code} {fh} {fv} {int(fc)} {dims_type} {dx:g} {dy:g} "
                             f"{ml:g} {mb:g} {mr:g} {mt:g} {int(f.hidden)} {int(f.count_hidden)} "
                             f"{f.natural[0]:g} {f.natural[1]:g}")
        nodes.append(Node('end', 0))
        lines.append("end")

    container(0)
    return nodes, lines


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        nodes, lines = generate(rng)
        width, height = float(rng.randrange(40, 400)), float(rng.randrange(40, 400))
        maxw, maxh = float(rng.choice([0, rng.randrange(20, 500)])), float(rng.choice([0, rng.randrange(20, 500)]))
        print(f"case {width:g} {height:g} {maxw:g} {maxh:g}")
        for line in lines:
            print(line)
        (mx, my), _ = measure(nodes, 0, (maxw or UNBOUNDED, maxh or UNBOUNDED), CONSUME_V)
        print(f"measure {mx:.4f} {my:.4f}")
        out = []
        apply(nodes, 0, [0.0, 0.0, width, height], CONSUME_V, out)
        for code, x0, y0, x1, y1 in out:
            print(f"place {code} {x0:.4f} {y0:.4f} {x1:.4f} {y1:.4f}")
        print("done")


if __name__ == "__main__":
    main()
