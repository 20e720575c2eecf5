#!/usr/bin/env python3
"""Writes the built-in word table of the chat filter.

    genchatfilter.py <output.cpp> <output.json>

The game's own word list is not part of this code base; this generator
stands in for it with made-up words of the same size and shape, from one
fixed seed, so that every build has the same table:

  - 2139 records of a character tree (`FilterRec`: character, first child,
    child count, the action for filter levels 1 to 3, a reserved byte);
  - the root's children are records 0 to 171 (172 first characters: 26
    Latin letters, 60 hiragana, 46 Hangul syllables, 40 ideographs);
  - the children of every record are consecutive and sorted by character
    (records laid out breadth first);
  - no word is longer than 16 characters, none shorter than 2 (Latin
    words 5, so that they seldom hit ordinary words);
  - 681 words, each ending in its own record; 598 of them act at level 1,
    all 681 at levels 2 and 3. Actions: 1 inside one word, 2 anywhere
    (may span blanks), 3 starting a word, 4 a whole word. Level 3 turns a
    third of level 2's whole-word matches into starts of words.

Characters are in their folded form (small Latin letters, hiragana), as the
filter compares. The JSON copy lists the words with their three actions for
the tests' own model of the filter.
"""

import json
import random
import sys

SEED = 5141
RECORDS = 2139
ROOT_CHILDREN = 172
WORDS = 681
LEVEL1_WORDS = 598
MAX_DEPTH = 16
MIN_LATIN = 5

LATIN = [chr(c) for c in range(ord("a"), ord("z") + 1)]
HIRAGANA = [chr(c) for c in range(0x3041, 0x3094)]
HANGUL_RANGE = (0xAC00, 0xD7A3)
IDEOGRAPH_RANGE = (0x4E00, 0x9FA5)


class Node:
    def __init__(self, ch, depth, script):
        self.ch = ch
        self.depth = depth
        self.script = script
        self.children = {}
        self.levels = [0, 0, 0]


def pick(rng, script):
    if script == "latin":
        return rng.choice(LATIN)
    if script == "kana":
        return rng.choice(HIRAGANA)
    lo, hi = HANGUL_RANGE if script == "hangul" else IDEOGRAPH_RANGE
    return chr(rng.randint(lo, hi))


def word_sizes(rng):
    """New records per word: 2139 over 681 words, varied but never empty."""
    base, extra = divmod(RECORDS, WORDS)
    sizes = [base + 1] * extra + [base] * (WORDS - extra)
    for _ in range(3000):
        i, j = rng.randrange(WORDS), rng.randrange(WORDS)
        d = rng.randint(1, 3)
        if i != j and sizes[j] - d >= 1 and sizes[i] + d <= 10:
            sizes[i] += d
            sizes[j] -= d
    rng.shuffle(sizes)
    return sizes


def build():
    rng = random.Random(SEED)
    root = Node("", 0, None)
    nodes = []
    firsts = ([("latin", c) for c in LATIN] + [("kana", c) for c in rng.sample(HIRAGANA, 60)])
    hangul = set()
    while len(hangul) < 46:
        hangul.add(pick(rng, "hangul"))
    ideographs = set()
    while len(ideographs) < 40:
        ideographs.add(pick(rng, "ideograph"))
    firsts += [("hangul", c) for c in sorted(hangul)] + [("ideograph", c) for c in sorted(ideographs)]
    assert len(firsts) == ROOT_CHILDREN

    sizes = word_sizes(rng)
    # Latin words of fewer than five letters would hit ordinary words too
    # often; the first 26 words are the Latin roots.
    for n in range(len(LATIN)):
        if sizes[n] < MIN_LATIN:
            swap = next(i for i in range(ROOT_CHILDREN, WORDS) if sizes[i] >= MIN_LATIN)
            sizes[n], sizes[swap] = sizes[swap], sizes[n]
    words = []
    for n, size in enumerate(sizes):
        if n < ROOT_CHILDREN:
            script, ch = firsts[n]
            at = Node(ch, 1, script)
            root.children[ch] = at
            nodes.append(at)
            path = [ch]
            size -= 1
        else:
            while True:
                at = rng.choice(nodes)
                shortest = MIN_LATIN if at.script == "latin" else 2
                if shortest <= at.depth + size <= MAX_DEPTH:
                    break
            path = None
        if path is None:
            # The word runs from the root to the chosen record, then on.
            path = word_of(root, at)
        for _ in range(size):
            while True:
                ch = pick(rng, at.script)
                if ch not in at.children:
                    break
            child = Node(ch, at.depth + 1, at.script)
            at.children[ch] = child
            nodes.append(child)
            path.append(ch)
            at = child
        action = rng.choices([1, 2, 3, 4], weights=[30, 20, 25, 25])[0]
        at.levels = [action, action, 3 if action == 4 and rng.random() < 1 / 3 else action]
        words.append((at, "".join(path)))

    assert len(nodes) == RECORDS, len(nodes)
    for at, _ in rng.sample(words, WORDS - LEVEL1_WORDS):
        at.levels[0] = 0
    return root, words


def word_of(root, target):
    """The characters from the root down to target."""
    def walk(node, path):
        if node is target:
            return path
        for ch, child in node.children.items():
            found = walk(child, path + [ch])
            if found is not None:
                return found
        return None
    return walk(root, [])


def layout(root):
    """Records breadth first: every record's children consecutive, sorted."""
    records, queue = [], [root]
    index = {}
    while queue:
        node = queue.pop(0)
        kids = [node.children[c] for c in sorted(node.children)]
        index[id(node)] = (len(records), len(kids))
        records.extend(kids)
        queue.extend(kids)
    return records, index


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, words = build()
    records, index = layout(root)
    assert index[id(root)] == (0, ROOT_CHILDREN)
    for level, want in enumerate([LEVEL1_WORDS, WORDS, WORDS]):
        have = sum(1 for r in records if r.levels[level])
        if have != want:
            sys.exit(f"genchatfilter: level {level + 1} has {have} actions, expected {want}")
    lines = [
        "// Generated by tools/genchatfilter.py; do not edit.",
        '#include "net/const/constfilterchatint.h"',
        "",
        "const FilterRec s_filterRecs[FILTER_RECORDS] = {",
    ]
    for r in records:
        first, count = index[id(r)]
        lines.append("    {0x%04X, %d, %d, {%d, %d, %d}, 0}," % (ord(r.ch), first if count else 0, count,
                                                                  *r.levels))
    lines.append("};")
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        json.dump({"seed": SEED, "records": RECORDS, "root_children": ROOT_CHILDREN,
                   "words": [{"word": w, "levels": at.levels} for at, w in words]}, out, ensure_ascii=False,
                  indent=0)


if __name__ == "__main__":
    main()
