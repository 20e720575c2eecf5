#!/usr/bin/env python3
"""A model of the sealed-deck draws, written from the rules, for the tests.

    sealedmodel.py <constdata.json>   (cases on stdin, decks on stdout)

Each input line "seed size profession noElite" gives one output line: the
deck's skill ids separated by spaces (empty for an empty deck).
"""

import json
import sys

ORDER = [7, 5, 4, 6, 3, 1, 2, 10, 8, 9]
NONE = 3433


class Rand:
    def __init__(self, seed):
        self.state = seed if seed else 123459876

    def next(self):
        s = self.state
        d = (48271 * s - (s // 44488) * 2147483647) & 0xFFFFFFFF
        if d & 0x80000000:
            d = (d + 0x80000000) & 0xFFFFFFFF
        self.state = d if d else 123459876
        return self.state


def shares(pools, size, prof):
    p = pools[str(prof)]
    if size == 20:
        return p["mainShare"], p["eliteShare"]
    return size - size // 4, size // 4


def draw(deck, main, extras, seed, picks):
    gen = Rand(seed)
    count = picks
    candidates = []
    for extra in extras:
        if extra:
            pick = gen.next() % len(extra)
            deck.append(extra[pick])
            count = max(0, count - 1)
            candidates += [s for i, s in enumerate(extra) if i != pick]
    candidates += main
    while count and candidates:
        deck.append(candidates.pop(gen.next() % len(candidates)))
        count -= 1


def build(data, seed, size, profession, no_elite):
    deck = []
    if not seed:
        return deck
    gen = Rand(seed)
    numbers = [gen.next() for _ in range(20)]
    for i, prof in enumerate(ORDER):
        if profession not in (11, prof):
            continue
        p = data["sealed"][str(prof)]
        main_share, elite_share = shares(data["sealed"], size, prof)
        fixed = [s for s in p["fixed"] if s != NONE]
        deck += fixed
        draw(deck, p["main"], [p["extraA"], p["extraB"]], numbers[i], max(0, main_share - len(fixed)))
        if not no_elite:
            draw(deck, p["elite"], [], numbers[10 + i], elite_share)
    if profession in (0, 11):
        deck += data["sealedCommon"]
    return deck


def main(argv):
    with open(argv[1]) as f:
        data = json.load(f)
    for line in sys.stdin:
        if line.strip():
            seed, size, prof, no_elite = (int(v) for v in line.split())
            print(" ".join(str(s) for s in build(data, seed, size, prof, no_elite)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
