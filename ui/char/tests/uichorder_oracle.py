"""The character list's saved order as the player's list keeps it, written
apart from the client: each input line "count hexbytes" gives the list's
length and the saved bytes; the output line is the places in list order and
1 when the saved order fitted, else 0."""

import sys


def apply(saved, count):
    places = [None] * count
    taken = set()
    fitted = True
    for i, byte in enumerate(saved[:count]):
        place = byte - 1
        if 0 <= place < count and place not in taken:
            places[i] = place
            taken.add(place)
        else:
            fitted = False
    free = (p for p in range(count) if p not in taken)
    places = [p if p is not None else next(free) for p in places]
    return places, fitted


for line in sys.stdin:
    count, _, text = line.strip().partition(" ")
    places, fitted = apply(bytes.fromhex(text), int(count))
    print(" ".join(str(p) for p in places + [int(fitted)]))
