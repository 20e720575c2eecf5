#!/usr/bin/env python3
"""The road test's judge of the smoking post's smoke (run_play_test.py's
smoke_rises) on small drawn pictures: a plume standing from the post's top
and forming anew rises; smoke hanging still, hanging from the box's top, or
gone but for a few specks in one picture does not."""

import os
import sys
import unittest

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_play_test as rp  # noqa: E402

# The smoke's box on a small window: the post's top lies just under its
# bottom.
WIDTH, HEIGHT = 40, 60
BOX = (0, 0, WIDTH, HEIGHT)
PICTURES = 10


def blank():
    return numpy.full((HEIGHT, WIDTH, 3), 60, numpy.int16)


def puffs(picture, rows, column=14, size=5):
    """Pale puffs whose feet stand so many rows above the box's bottom."""
    for up in rows:
        y1 = HEIGHT - up
        picture[max(0, y1 - size):y1, column:column + 2 * size] = 240
    return picture


def rising(k):
    # Puffs leave the post's top every few rows and climb two rows a picture.
    return puffs(blank(), [up + 2 * k % 6 for up in range(0, 36, 6)])


def frozen(_k):
    return puffs(blank(), range(0, 36, 6))


def hanging(k):
    # The same puffs, hung from the box's top instead.
    return rising(k)[::-1]


def specks_once(k):
    # Still smoke, and in one picture nothing but a few pale specks.
    if k != PICTURES // 2:
        return frozen(k)
    picture = blank()
    picture[3:6, 3:6] = 240
    return picture


class Judge(unittest.TestCase):
    def test_a_rising_plume_rises_and_smoke_that_does_not_rise_does_not(self):
        cases = [("rising", rising, True), ("held still", frozen, False), ("hung from the top", hanging, False),
                 ("still but for a few specks once", specks_once, False)]
        for name, draw, rises in cases:
            with self.subTest(name):
                rose, seen = rp.smoke_rises([draw(k) for k in range(PICTURES)], BOX)
                self.assertEqual(rose, rises, seen)


if __name__ == "__main__":
    unittest.main()
