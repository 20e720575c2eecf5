#!/usr/bin/python3
"""Checks of the world's interface skin and texts: the art's blocks read
back by an independent decoder (Pillow's DDS reader) as the painter stored
them; the legibility check passes the world's skin and names each planted
illegible pair; the texts check passes the world's strings and names each
planted missing one by id and form; and `tools/world build` itself stops
on either fault."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

import numpy
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)

from worldlib import atex, content, ddswriter, loadingart, roadtexts, skinpaint, uiart, uiforms, uiskin  # noqa: E402

ARTS = {base_id: (width, height) for base_id, _, width, height in uiart.ART + loadingart.ART + uiforms.ART}


def pillow_pixels(data):
    """The level-0 pixels of a DXT5 ATEX file as Pillow decodes its blocks."""
    fmt, width, height, levels, _ = atex.decode(data)
    assert fmt == atex.DXT5, fmt
    dds = ddswriter.header(width, height, 1, b"DXT5", len(levels[0])) + levels[0]
    return numpy.asarray(Image.open(io.BytesIO(dds)).convert("RGBA"), dtype=numpy.int64)


def pictures(replaced=None):
    out = {art: skinpaint.decode_file(uiskin.stored(art, *ARTS[art]))
           for art in [a for a, _, _, _ in uiskin.TEXT_ON_ART] + uiskin.STYLED_ON}
    out.update(replaced or {})
    return out


class StoredArt(unittest.TestCase):
    def test_blocks_read_back_as_painted(self):
        # Pieces with alpha, fine lines, gradients and a large stretch.
        for art in (134705, 134716, 134710, 134699, 402101, 402108, 266031, 200570, 164310):
            with self.subTest(art=art):
                data = uiart.skin(art, *ARTS[art])
                ours = skinpaint.decode_file(data)
                self.assertTrue((ours == pillow_pixels(data)).all())
                # Two colours a block, each the mean of its half: close to
                # the painting wherever a block holds at most two colours.
                painted = uiskin.picture(art, *ARTS[art])
                self.assertEqual(ours.shape, painted.shape)
                self.assertLess(numpy.median(numpy.abs(ours[..., :3] - painted[..., :3])), 8)

    def test_two_colour_blocks_are_exact(self):
        p = skinpaint.canvas(16, 8, 0x102030)
        skinpaint.ring(p, (0, 0, 16, 8), 0xE0BC78)
        skinpaint.fill(p, (4, 4, 8, 8), 0x204060, alpha=0)
        shown = skinpaint.decode_file(skinpaint.atex_file(p))
        # Colours the 565 words hold exactly.
        want = skinpaint.expand565(skinpaint._to565(p[..., :3]))
        self.assertTrue((shown[..., :3] == want).all())
        self.assertTrue((shown[..., 3] == p[..., 3]).all())

    def test_every_piece_is_painted_at_its_size(self):
        for art, (width, height) in ARTS.items():
            if art == uiforms.WINDOW_BUTTONS_ID:
                continue
            with self.subTest(art=art):
                self.assertEqual(uiskin.picture(art, width, height).shape, (height, width, 4))


class Legibility(unittest.TestCase):
    def test_world_skin_is_legible(self):
        self.assertEqual(uiskin.illegible(pictures(), uiskin.text_style_colours()), [])

    def test_planted_faults_are_named(self):
        light = skinpaint.canvas(32, 32, 0xD8D8D8)
        # A brass line across the middle of an edit field, where its text
        # stands.
        streaked = pictures()[134716].copy()
        streaked[7:9, :, :3] = skinpaint.rgb(0xE0BC78)
        cases = [
            ("a light button under white labels", {134705: light}, None, ["art 134705", "0xFFFFFF"]),
            ("a light line under an edit field's text", {134716: streaked}, None, ["art 134716", "0xF0F0F0"]),
            ("a dark text style on the dialogs", {}, [0x303030] + uiskin.text_style_colours()[1:],
             ["art 134710", "0x303030"]),
            ("a bright progress fill under its percentage", {205420: skinpaint.canvas(256, 16, 0x6AA8E0)}, None,
             ["art 205420", "0xF0F0F0"]),
            ("a band under the server's grey address, light low down",
             {266031: skinpaint.canvas(512, 128, 0x161C24)}, None, ["art 266031", "0x7F7F7F"]),
        ]
        for name, replaced, styles, words in cases:
            with self.subTest(name):
                wrong = uiskin.illegible(pictures(replaced), styles or uiskin.text_style_colours())
                self.assertTrue(wrong)
                self.assertTrue(any(all(w in line for w in words) for line in wrong), wrong)


class RoadTexts(unittest.TestCase):
    def test_world_has_every_text_the_road_asks_for(self):
        self.assertEqual(roadtexts.missing(content.GAME.texts), [])

    def test_missing_texts_are_named_by_id_and_form(self):
        cases = [
            ("removed", lambda t: t.pop(173), [(173, "ActDlgLogin")]),
            ("emptied", lambda t: t.update({680: ""}), [(680, "Loading")]),
            # A text two screens ask for is named under both.
            ("shared", lambda t: t.pop(23), [(23, "DlgReconnect"), (23, "UiRoot")]),
            ("empty on purpose", lambda t: t.update({10: ""}), []),
        ]
        for name, plant, want in cases:
            with self.subTest(name):
                texts = dict(content.GAME.texts)
                plant(texts)
                self.assertEqual(roadtexts.missing(texts), want)
                if want:
                    with self.assertRaises(SystemExit) as stop:
                        roadtexts.check(texts)
                    for text, form in want:
                        self.assertIn("text %d (%s)" % (text, form), str(stop.exception))


class RoadTextsJudge(unittest.TestCase):
    """The road test's reading of the program's text dump (run_texts_test)."""

    def test_dumps_are_judged(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import run_texts_test as rt
        resolver = rt.Resolver(rt.world_strings(), ["Aldis Fen"], ["demo@tarnhollow.test"])
        cases = [
            ("plain strings", ["E-mail", "Log In"], [], []),
            ("templates filled", ["2 of 2 slots used", "Level 20", "Location: Lanternmere Harbour",
                                  "19 KB received (2 KB/s)", "Still to download: 1.5 MB"], [], []),
            ("names, masks and typing", ["Aldis Fen", "demo@tarnhollow.test", "dem", "*******"], [], []),
            ("a progress bar's own text", ["3%", "100%", "12 / 40"], [], []),
            ("not what was typed", ["demo@tarnhollow.tests"], [], ["no string"]),
            ("a line break kept", ["Ping: 3 ms (average 4 ms)\\nServer: 127.0.0.1"], [], []),
            ("a bare number", ["984"], [], ["bare number '984'"]),
            ("an unknown text", ["Log Inn"], [], ["'Log Inn', no string"]),
            ("a template's words changed", ["2 of 2 slots taken"], [], ["'2 of 2 slots taken'"]),
            ("a string without a text", ["E-mail"], [731, 731], ["string 731 has no text"]),
            ("empty on purpose", ["E-mail"], [1, 10, 11], []),
        ]
        for name, texts, blank, want in cases:
            with self.subTest(name):
                log = "".join("note: Frame text: %d %s\n" % (12 + n, t) for n, t in enumerate(texts))
                log += "".join("warning: Text: string %d of language 0 has no text\n" % t for t in blank)
                wrong = rt.unresolved(log, resolver)
                self.assertEqual(len(wrong), len(want), wrong)
                for line, words in zip(wrong, want):
                    self.assertIn(words, line)


# A build with one fault planted before it runs (the world's own modules,
# changed in the build's process only).
PLANTED_BUILD = """
import sys
sys.path.insert(0, %(tools)r)
from worldlib import build, content, skinpaint, uiskin
%(plant)s
build.build(%(folder)r)
"""


class BuildStops(unittest.TestCase):
    def test_build_stops_on_planted_faults(self):
        cases = [
            ("missing text", "del content.GAME.texts[171]", "text 171 (ActCtlLogin)"),
            ("illegible art", "uiskin.PAINTERS[134705] = lambda w, h: skinpaint.canvas(w, h, 0xE8E8E8)",
             "art 134705"),
        ]
        for name, plant, words in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="world-skin-") as folder:
                script = PLANTED_BUILD % {"tools": TOOLS, "plant": plant, "folder": os.path.join(folder, "w")}
                run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(words, run.stderr)
                # Nothing is written before the checks pass.
                self.assertFalse(os.path.exists(os.path.join(folder, "w", "listing.txt")))


if __name__ == "__main__":
    unittest.main()
