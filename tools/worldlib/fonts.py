"""The world's fonts: glyph range files (fontwrite.py) of DejaVu Sans and
Liberation Sans at every height of the constant font table, one file for
each character range a face has glyphs in, and a fixed-advance test font.

Font numbers 0 to 3 of the table are drawn with DejaVu Sans, 4 to 7 with
Liberation Sans, each at the largest size whose ascender and descender fit
the entry's height (fontwrite.render_cell). Base ids are handed out from FIRST_ID in the order of
files(): face, then height, then range. The constant font table
(tools/genconsttables.py) names each entry's files by the first id and the
mask of its ranges; the world refuses to be written when they differ. The
start-up manifest holds the block FIRST_ID .. FIRST_ID + BLOCK - 1
(tools/mkmanifests.py), so a start fetches them. The listing names each file "font-FACE-HEIGHT-FIRST"."""


from . import fontwrite, gamedata

FIRST_ID = 10101
BLOCK = 120

FACES = [("dejavu-sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", range(0, 4)),
         ("liberation-sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", range(4, 8))]

# The character ranges of a font entry: first <= c < term.
RANGES = [(33, 127), (161, 255), (256, 384), (913, 1120), (8208, 9835), (12288, 12320), (12353, 12544),
          (12549, 12586), (12593, 12687), (44032, 55204), (19968, 40870), (63744, 64107), (65281, 65511)]

# The fixed-advance test font: every glyph of 33..126 a full 8 x 12 box
# under 2 empty rows.
FIXED = ("fixed", 8, 12, 2, 33, 127)


def heights(numbers):
    return sorted({f["height"] for f in gamedata.constant_ids()["fonts"] if f["font"] in numbers})


def files():
    """(base id, face name, height, first, term, writer) of every font file."""
    out = []
    # The constant font table names its files by id: the first and the mask
    # of its ranges that have one, which must be these.
    named = {}
    for name, path, numbers in FACES:
        covered = [(a, b) for a, b in RANGES if fontwrite.covers(path, a, b)]
        mask = sum(1 << RANGES.index(r) for r in covered)
        for height in heights(numbers):
            named[(name, height)] = (FIRST_ID + len(out), mask)
            for first, term in covered:
                out.append((name, height, first, term,
                            lambda p=path, h=height, a=first, b=term: fontwrite.render_cell(p, h, a, b)))
    for entry in gamedata.constant_ids()["fonts"]:
        face = next(name for name, _, numbers in FACES if entry["font"] in numbers)
        found = named[(face, entry["height"])]
        if found != (entry["file"], entry["ranges"]):
            raise SystemExit("world: the font table names files %d, ranges 0x%x for %s at %d; the world writes "
                             "%d, 0x%x" % ((entry["file"], entry["ranges"], face, entry["height"]) + found))
    name, width, height, top, first, term = FIXED
    out.append((name, height, first, term,
                lambda: fontwrite.fixed_range(width, height, top, first, term)))
    assert len(out) <= BLOCK, len(out)
    return [(FIRST_ID + i,) + entry for i, entry in enumerate(out)]


def content():
    """Entries for content.CONTENT."""
    return [(base_id, "font-%s-%d-%d" % (name, height, first), writer, [])
            for base_id, name, height, first, _, writer in files()]

