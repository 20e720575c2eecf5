#!/usr/bin/python3
"""Checks of how the world's own content looks, read back by an independent
decoder (Pillow's DDS reader): the surfaces are painted (no placeholder's
digits), each in shades of its own colour; the character select bar leaves
the stage clear below the selector; the map holds a dusk a player can walk
into, under a starred night sky (its Environment chunk read here field by
field); the NPCs wear clothes of their own."""

import io
import os
import struct
import sys
import unittest

import numpy
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)

from worldlib import atex, content, ddswriter, humanoid, mapwriter, npcworld, skyart, surfaces, textures, uiart, uiskin  # noqa: E402

CODES = {atex.DXT1: b"DXT1", atex.DXT3: b"DXT3", atex.DXT5: b"DXT5"}


def pillow_pixels(data):
    """The level-0 pixels (h, w, 4) of an ATEX file as Pillow decodes its
    blocks."""
    fmt, width, height, levels, _ = atex.decode(data)
    dds = ddswriter.header(width, height, 1, CODES[fmt], len(levels[0])) + levels[0]
    return numpy.asarray(Image.open(io.BytesIO(dds)).convert("RGBA"), dtype=numpy.int64)


def world_file(base_id):
    return next(w for b, _, w, _ in content.CONTENT if b == base_id)()


def chroma_spread(pixels, colour):
    """The largest distance of the pixels' chromaticity (each channel's
    share of their sum) from COLOUR's."""
    p = pixels.reshape(-1, 3).astype(float)
    c = numpy.asarray(colour, float)
    return float(numpy.abs(p / numpy.maximum(p.sum(axis=1, keepdims=True), 1.0) - c / c.sum()).max())


class Surfaces(unittest.TestCase):
    def test_every_surface_is_painted_in_shades_of_its_colour(self):
        for base_id, name, fmt, side, frame in textures.TEXTURES:
            with self.subTest(name=name):
                data = world_file(base_id)
                self.assertEqual(atex.decode(data)[:3], (fmt, side, side))
                pixels = pillow_pixels(data)
                inner = pixels[4:-4, 4:-4]
                self.assertTrue((inner[:, :, 3] == 255).all())
                # A placeholder's white or black digits would leave its
                # colour's chromaticity; 565's rounding moves a shade's a
                # little.
                self.assertLess(chroma_spread(inner[:, :, :3], surfaces.base_colour(base_id)), 0.02)
                # Painted, not one flat colour: its brightness varies.
                brightness = inner[:, :, :3].sum(axis=2)
                self.assertGreater(numpy.std(brightness), 8.0)
                self.assertNotIn(bytes(textures.placeholder(base_id, fmt, side, frame)), [data])

    def test_the_frames_keep_the_placeholders_alpha(self):
        # The leaf's clear ring, the glass's and banner's translucent ones.
        cases = [(surfaces.LEAF, 0), (surfaces.GLASS, 0x60), (surfaces.BANNER, 0x88), (surfaces.STONE, 255)]
        for base_id, alpha in cases:
            with self.subTest(base_id=base_id):
                a = pillow_pixels(world_file(base_id))[:, :, 3]
                ring = numpy.ones(a.shape, bool)
                ring[4:-4, 4:-4] = False
                self.assertEqual(set(a[ring].tolist()), {alpha})

    def test_the_water_noise_drifts_frame_by_frame(self):
        frames = [pillow_pixels(world_file(n))[:, :, :3].sum(axis=2) for n in surfaces.WATER_NOISE]
        side = frames[0].shape[0]
        step = side // len(frames)
        for k in range(1, len(frames)):
            moved = numpy.roll(numpy.roll(frames[k - 1], step, axis=1), step // 2, axis=0)
            # Each frame the one before moved on (blocks are encoded anew,
            # so a shade or two apart), and not the same picture.
            self.assertLess(numpy.abs(moved - frames[k]).mean(), 6.0)
            self.assertGreater(numpy.abs(frames[k - 1] - frames[k]).mean(), 6.0)

    def test_a_surface_painted_twice_is_byte_identical(self):
        for base_id in (surfaces.STONE, surfaces.BANNER):
            self.assertEqual(surfaces.painted(base_id), surfaces.painted(base_id))


class SelectorBar(unittest.TestCase):
    def test_the_bar_is_clear_below_the_selector(self):
        _, _, width, height = next(a for a in uiart.ART if a[0] == 200570)
        alpha = pillow_pixels(world_file(200570))[:, :, 3]
        # The client stretches art rows 1 to height - 1 over the bar's
        # rows; the selector's last row samples this art row.
        rows = uiskin.selector_rows()
        last = 1 + (rows - 1) * (height - 2) / uiskin.SELECTOR_BAR_ROWS
        opaque = alpha.min(axis=1) == 255
        clear = alpha.max(axis=1) == 0
        self.assertTrue(opaque[:int(last) + 1].all())
        # Clear from the next block on.
        self.assertTrue(clear[(int(last) // 4 + 1) * 4:].all())
        self.assertTrue(clear.any())


# Record sizes of the Environment chunk's tables 0 to 7 (revision 0).
TABLE_SIZES = [10, 6, 19, 8, 2, 15, 57, 4]


def environments(payload):
    """The chunk's tables (lists of record bytes), the global environment's
    indices and the local environments (indices, x, y, inner, outer)."""
    signature, version, revision = struct.unpack_from("<IHH", payload, 0)
    assert (signature, version, revision) == (0x92991030, 16, 0)
    at, tables = 8, []
    for k, size in enumerate(TABLE_SIZES):
        assert payload[at] == k
        count = struct.unpack_from("<H", payload, at + 1)[0]
        at += 3
        tables.append([payload[at + i * size:at + (i + 1) * size] for i in range(count)])
        at += count * size
    assert payload[at] == 8
    global_indices = struct.unpack_from("<8H", payload, at + 1)
    at += 18
    assert payload[at] == 9
    count = struct.unpack_from("<H", payload, at + 1)[0]
    at += 3
    local = []
    for _ in range(count):
        *indices, x, y, inner, outer = struct.unpack_from("<8HffII", payload, at)
        local.append((indices, x, y, inner, outer))
        at += 32
    return tables, global_indices, local


def file_id(name):
    """A chunk's file name's base id (two characters from 0x100 on)."""
    return (ord(name[0]) - 0x100) + (ord(name[1]) - 0x100) * 0xFF00 + 1


class Dusk(unittest.TestCase):
    def setUp(self):
        chunk = next(c for c in mapwriter.WORLD_EXTRA if c[0] == mapwriter.ENVIRONMENT)
        self.names = list(chunk[3])
        self.tables, self.global_indices, self.local = environments(chunk[1])

    def sky_texture(self, indices):
        sky = self.tables[5][indices[5]]
        first = struct.unpack_from("<H", sky, 1)[0]
        return None if first == 0xFFFF else file_id(self.names[first]), sky

    def test_the_dusk_shows_the_night_sky_without_the_sun(self):
        self.assertEqual(self.sky_texture(self.global_indices)[0], skyart.SKY)
        dusks = [e for e in self.local if e[0][5] != 0 and self.sky_texture(e[0])[0] == skyart.NIGHT_SKY]
        self.assertEqual(len(dusks), 1)
        indices, x, y, inner, outer = dusks[0]
        _, sky = self.sky_texture(indices)
        self.assertEqual(sky[14], 0)  # no sun
        # Its haze and light are set, and darker than the day's: the haze's
        # colour, the ambient's and the sun's colours by their intensities.
        for table, colours in ((2, [(0, 3, None)]), (3, [(0, 3, 3), (4, 7, 7)])):
            self.assertNotEqual(indices[table], 0)
            night, day = self.tables[table][indices[table]], self.tables[table][self.global_indices[table]]
            for a, b, by in colours:
                self.assertLess(sum(night[a:b]) * (night[by] if by else 1), sum(day[a:b]) * (day[by] if by else 1))

    def test_a_player_can_walk_into_the_dusk_and_the_start_is_clear_of_it(self):
        indices, x, y, inner, outer = next(e for e in self.local if e[0][5] != 0)
        x0, y0, x1, y1 = mapwriter.WORLD_RECT
        self.assertTrue(x0 + inner <= x <= x1 - inner and y0 + inner <= y <= y1 - inner)
        for sx, sy, *_ in mapwriter.WORLD_STARTS[0] + mapwriter.WORLD_STARTS[1]:
            self.assertGreater(((sx - x) ** 2 + (sy - y) ** 2) ** 0.5, outer)
        # Nor does it reach into the other environments.
        for other, ox, oy, _, oouter in self.local:
            if other is not indices and oouter:
                self.assertGreater(((ox - x) ** 2 + (oy - y) ** 2) ** 0.5, outer + oouter)

    def test_the_night_sky_is_dark_and_starred_overhead_and_clear_at_the_horizon(self):
        pixels = pillow_pixels(world_file(skyart.NIGHT_SKY))[:, :, :3]
        h = pixels.shape[0]
        bright = pixels.sum(axis=2) > 3 * 120
        self.assertTrue((pixels[~bright].max(axis=1) < 80).all())
        # Stars over the dome, thinning out down the wall, none in the
        # horizon's glow.
        rows = bright.sum(axis=1)
        self.assertGreater(rows[:h // 3].sum(), rows[h // 3:2 * h // 3].sum())
        self.assertGreater(rows[h // 3:2 * h // 3].sum(), 50)
        self.assertEqual(rows[int(h * skyart.STAR_CLEAR) + 4:].sum(), 0)


class NpcClothes(unittest.TestCase):
    def test_each_part_samples_its_clothes_colour(self):
        # Where the torso, a thigh, a hand, a foot and the head's top are,
        # the skin (as Pillow decodes it) shows the coat, trousers, skin,
        # boots and headgear's colours.
        probes = [(body_part, bone, cloth) for body_part, bone, cloth in (
            ("body", humanoid.SPINE, humanoid.COAT), ("body", humanoid.R_THIGH, humanoid.TROUSERS),
            ("head", humanoid.HEAD, humanoid.SKIN), ("feet", humanoid.R_SHIN, humanoid.BOOTS),
            ("headgear", humanoid.HEAD, humanoid.BOOTS))]
        for npc, (_, lk) in sorted(npcworld.MODELS.items()):
            skin = Image.open(io.BytesIO(world_file(npcworld.SKINS[npc][0]))).convert("RGB")
            pixels = numpy.asarray(skin, dtype=numpy.int64)
            meshes = {"body": humanoid.body(lk, npcworld.CLOTH_UVS), "head": humanoid.head(npcworld.CLOTH_UVS),
                      "headgear": humanoid.headgear(lk.headgear, npcworld.CLOTH_UVS),
                      "feet": humanoid.feet(npcworld.CLOTH_UVS)}
            for part, bone, cloth in probes:
                with self.subTest(npc=npc, part=part, cloth=cloth):
                    mesh = meshes[part]
                    first = sum(n for n, _ in mesh.groups[:[b for _, (b,) in mesh.groups].index(bone)])
                    count = mesh.groups[[b for _, (b,) in mesh.groups].index(bone)][0]
                    uvs = mesh.uv_sets[0][first:first + count]
                    # The bone's biggest box (its first) is of that cloth.
                    u, v = uvs[0]
                    shown = pixels[int(v * pixels.shape[0]), int(u * pixels.shape[1])]
                    self.assertLessEqual(numpy.abs(shown - npcworld.colours(npc)[cloth]).max(), 8)

    def test_clothes_tell_the_npcs_and_their_parts_apart(self):
        coats = [npcworld.colours(n)[humanoid.COAT] for n in sorted(npcworld.MODELS)]
        self.assertEqual(len(set(coats)), len(coats))
        for npc in npcworld.MODELS:
            c = npcworld.colours(npc)
            for a in humanoid.CLOTHS:
                for b in humanoid.CLOTHS:
                    if a < b:
                        self.assertGreater(numpy.abs(numpy.subtract(c[a], c[b])).max(), 30, (npc, a, b))


if __name__ == "__main__":
    unittest.main()
