#!/usr/bin/env python3
"""The road test's reading of the loading screen (loading_picture.py): a
text stands where the program puts it, rounded to the pixel as the program
rounds (single precision, halves to even), so a centred "N%" of an odd
width is read back at every percentage; and the bar's reader finds each
whole percentage the loading screen can show, on the window the road test
uses."""

import os
import sys
import unittest

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loading_picture as lp  # noqa: E402
from worldlib import gamedata  # noqa: E402

# The road test's window; the tolerance of its pictures.
WIDTH, HEIGHT = 1280, 1024
TOLERANCE = 2


class Rounding(unittest.TestCase):
    def test_a_place_rounds_as_the_program_rounds(self):
        # (place, pixel): halves to even, and a place a hair off a half in
        # double precision is that half in single.
        for place, pixel in ((630.5, 630), (631.5, 632), (630.49, 630), (630.51, 631), (-0.5, 0), (2.5, 2),
                             (630.4999999999999, 630), (631.4999999999999, 632), (0.0, 0)):
            self.assertEqual(lp.pixel(place), pixel, place)

    def test_the_bars_text_of_an_odd_width_stands_where_the_program_drew_it(self):
        # A screen of the program at 4% (a road run): the "4%" (19 columns
        # wide past its first) began at column 629.
        bar = lp.compose(WIDTH, HEIGHT, gamedata.MAP)[5]
        x0, x1, low, high = lp._bar_rows(bar, HEIGHT)
        raster = bar[1].raster("4%")
        self.assertEqual(raster.shape[1] - 1, 19)
        x, _ = lp.line_at(bar[1], raster, (x0, HEIGHT - high, x1, HEIGHT - low), lp.CENTRE | lp.VCENTRE, HEIGHT)
        self.assertEqual(x, 629)


class Bar(unittest.TestCase):
    def test_every_percentage_is_read_back(self):
        expected = lp.compose(WIDTH, HEIGHT, gamedata.MAP)
        composed, bar = expected[0], expected[5]
        art = numpy.rint(composed)
        x0, x1, _, _ = lp._bar_rows(bar, HEIGHT)
        for n in range(101):
            end = lp._snapped(x0 + (x1 - x0) * n / 100.0)
            picture = composed.copy()
            lp.draw_bar(picture, bar, end, n)
            self.assertEqual(lp.read_bar(numpy.rint(picture).astype(numpy.int16), art, bar, TOLERANCE), (end, n))


if __name__ == "__main__":
    unittest.main()
