#!/usr/bin/python3
"""A model of the texture sheet's guillotine packing, written from its rules.

Usage: grsheetmodel.py SEED RUNS OUT
Each line is one run: "W H | op..." where an op is "a w h x0 y0 x1 y1" (an
allocation and its rectangle, or -1 -1 -1 -1 for none), "f k" (free the k-th
live allocation in allocation order), or "c w h r" (a fit probe and its
answer); every op is followed by the free texels and the tree's node count.
"""

import random
import sys


class Node:
    def __init__(self, parent, x0, y0, x1, y1):
        self.parent, self.child, self.used = parent, None, False
        self.r = [x0, y0, x1, y1]


class Tree:
    def __init__(self, w, h):
        self.root = Node(None, 0, 0, w, h)
        self.area = w * h
        self.free = self.area

    def insert(self, w, h, node, test):
        if node.child:
            c0 = node.child[0]
            first = 1 if h != c0.r[3] - c0.r[1] else 0
            return self.insert(w, h, node.child[first], test) or self.insert(w, h, node.child[1 - first], test)
        x0, y0, x1, y1 = node.r
        nw, nh = x1 - x0, y1 - y0
        if node.used or nw < w or nh < h:
            return None
        if nw == w and nh == h:
            if not test:
                node.used = True
            return node
        is0 = node.parent is not None and node.parent.child[0] is node
        if h == nh or (is0 and w != nw):
            node.child = [Node(node, x0, y0, x0 + w, y1), Node(node, x0 + w, y0, x1, y1)]
        else:
            node.child = [Node(node, x0, y0, x1, y0 + h), Node(node, x0, y0 + h, x1, y1)]
        return self.insert(w, h, node.child[0], test)

    def release(self, node):
        while True:
            if node.used:
                self.free += (node.r[2] - node.r[0]) * (node.r[3] - node.r[1])
            node.used = False
            p = node.parent
            if p is None:
                return
            sib = p.child[1] if p.child[0] is node else p.child[0]
            if sib.used or sib.child:
                return
            p.child = None
            node = p

    def alloc(self, w, h):
        if w * h > self.free:
            return None
        n = self.insert(w, h, self.root, False)
        if n:
            self.free -= w * h
        return n

    def canfit(self, w, h):
        if w * h > self.free:
            return 0
        if w * h >= self.area // 4:
            return 1
        n = self.insert(w, h, self.root, True)
        if not n:
            return 0
        self.release(n)
        return 1

    def count(self):
        n, stack = 0, [self.root]
        while stack:
            x = stack.pop()
            n += 1
            if x.child:
                stack += x.child
        return n


def run(rnd):
    W, H = rnd.choice([(256, 256), (128, 64), (64, 256)])
    t = Tree(W, H)
    live, ops = [], []
    heights = [rnd.choice([4, 8, 16, 32]) for _ in range(3)]
    for _ in range(rnd.randrange(10, 80)):
        k = rnd.random()
        w = rnd.choice([rnd.randrange(1, W + 1), 2 ** rnd.randrange(2, 8), 256])
        h = rnd.choice(heights + [rnd.randrange(1, H + 1)])
        if k < 0.55:
            n = t.alloc(w, h)
            if n:
                live.append(n)
                ops += ["a", w, h] + n.r
            else:
                ops += ["a", w, h, -1, -1, -1, -1]
        elif k < 0.85 and live:
            i = rnd.randrange(len(live))
            t.release(live.pop(i))
            ops += ["f", i]
        else:
            ops += ["c", w, h, t.canfit(w, h)]
        ops += [t.free, t.count()]
    for n in live:
        t.release(n)
    ops += ["e", t.free, t.count()]
    return "%d %d | %s" % (W, H, " ".join(map(str, ops)))


def main(argv):
    rnd = random.Random(int(argv[1]))
    with open(argv[3], "w") as f:
        for _ in range(int(argv[2])):
            f.write(run(rnd) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
