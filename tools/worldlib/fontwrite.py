#!/usr/bin/python3
"""Font writer: renders a face with FreeType into the client's glyph records.

A range file is the glyph records of consecutive character codes back to
back. A record is a nibble stream (low half of each byte first): top, width-1
and height-1 as small numbers, a coding type (0, 1 or 15), then the coverage
row by row. Type 0/15 alternate runs of 0 and 255 (starting with 0 / 255);
type 1 gives a code per run: codes 0 and 15 carry a run number, the others
cover one pixel with a quantised coverage.

Usage:
  fontwrite.py builtin OUT.cpp          the built-in block (33-126, 18 x 21);
                                        its output is kept as
                                        engine/gr/fnt/fntbuiltindata.cpp
  fontwrite.py range FACE PIXELS FIRST TERM OUT   (codes FIRST <= c < TERM)
  fontwrite.py cell FACE ROWS FIRST TERM OUT      the same at the largest size
                                        whose ascender and descender fit ROWS
  fontwrite.py fixed WIDTH HEIGHT TOP FIRST TERM OUT
                                        a fixed-advance test font: every
                                        glyph a full box, for exact layouts
"""

import sys

COVERAGE = [0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255]

BUILTIN_FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BUILTIN_FIRST, BUILTIN_TERM = 33, 127
BUILTIN_CELL = (18, 21)
BUILTIN_PIXELS = 16


class Nibbles:
    def __init__(self):
        self.values = []

    def put(self, v):
        assert 0 <= v < 16
        self.values.append(v)

    def small(self, v):
        assert 0 <= v < 128
        if v < 8:
            self.put(v)
        else:
            self.put(8 | (v & 7))
            self.put(v >> 3)

    def run(self, count):
        assert count >= 1
        if count <= 15:
            self.put(count - 1)
            return
        self.put(15)
        rest = count - 16
        while rest >= 15:
            self.put(15)
            rest -= 15
        self.put(rest)

    def bytes(self):
        v = self.values + ([0] if len(self.values) % 2 else [])
        return bytes(v[i] | (v[i + 1] << 4) for i in range(0, len(v), 2))


def _nearest(c):
    return min(range(16), key=lambda i: (abs(COVERAGE[i] - c), i))


_QUANTISED = [_nearest(c) for c in range(256)]


def quantise(c):
    """Index of the nearest coverage of the table (the lower on ties)."""
    return _QUANTISED[c]


def runs(pixels):
    out = []
    for p in pixels:
        if out and out[-1][0] == p:
            out[-1][1] += 1
        else:
            out.append([p, 1])
    return out


def encode(top, width, height, pixels):
    """One record; pixels is the row-major coverage list."""
    assert len(pixels) == width * height and 1 <= width <= 128 and 1 <= height <= 128
    n = Nibbles()
    n.small(top)
    n.small(width - 1)
    n.small(height - 1)
    if all(p in (0, 255) for p in pixels):
        n.put(15 if pixels[0] == 255 else 0)
        for _, count in runs(pixels):
            n.run(count)
    else:
        n.put(1)
        for code, count in runs([quantise(p) for p in pixels]):
            if code in (0, 15):
                n.put(code)
                n.run(count)
            else:
                for _ in range(count):
                    n.put(code)
    return n.bytes()


def glyph_box(face, code, ascender):
    """(top, width, height, pixels) of a code as FreeType renders it; a code
    without ink, or one the face lacks, is one empty pixel. Rows above the
    cell are cut."""
    freetype = _freetype()
    if not face.get_char_index(code):
        return 0, 1, 1, [0]
    face.load_char(code, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
    bm = face.glyph.bitmap
    width, height, pitch = bm.width, bm.rows, bm.pitch
    if not width or not height:
        return 0, 1, 1, [0]
    buf = bm.buffer
    rows = [buf[r * pitch:r * pitch + width] for r in range(height)]
    top = ascender - face.glyph.bitmap_top
    if top < 0:
        rows = rows[-top:]
        top = 0
    rows = [r[:128] for r in rows[:128]]
    if not rows:
        return 0, 1, 1, [0]
    return top, len(rows[0]), len(rows), [p for r in rows for p in r]


def _freetype():
    """python3-freetype, also from an interpreter other than the system's."""
    try:
        import freetype
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import freetype
    return freetype


def covers(path, first, term):
    """Whether the face has a glyph for some code first <= c < term."""
    face = _freetype().Face(path)
    return any(face.get_char_index(c) for c in range(first, term))


def open_face(path, pixels):
    freetype = _freetype()
    face = freetype.Face(path)
    face.set_pixel_sizes(0, pixels)
    return face, face.size.ascender >> 6


def cell_pixels(path, cell):
    """The largest pixel size at which the face's ascender and descender
    both fit a cell of CELL rows: the client keeps a glyph's rows within the
    cell only, so a face drawn at the cell's own height loses its descenders
    (commas, the tails of g, p, y) to all but a row."""
    freetype = _freetype()
    face = freetype.Face(path)
    for pixels in range(cell, 1, -1):
        face.set_pixel_sizes(0, pixels)
        if (face.size.ascender >> 6) - (face.size.descender >> 6) <= cell:
            return pixels
    return 1


def render_cell(path, cell, first, term):
    """A range of the face for a font of CELL rows (the world's fonts)."""
    return render_range(path, cell_pixels(path, cell), first, term)


def render_range(path, pixels, first, term):
    face, ascender = open_face(path, pixels)
    out = bytearray()
    for code in range(first, term):
        out += encode(*glyph_box(face, code, ascender))
    return bytes(out)


def fixed_range(width, height, top, first, term):
    return encode(top, width, height, [255] * (width * height)) * (term - first)


def builtin_source(data):
    lines = ["// Made once by \"tools/worldlib/fontwrite.py builtin\" from DejaVu Sans at 16",
             "// pixels and kept, so that builds do not depend on the FreeType or the",
             "// face installed; the tests compare it with FreeType's rendering.",
             "#include <cstdint>",
             "",
             "extern const uint8_t g_fontBuiltinData[];",
             "extern const uint32_t g_fontBuiltinBytes;",
             "const uint8_t g_fontBuiltinData[] = {"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(str(b) for b in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append("const uint32_t g_fontBuiltinBytes = %d;" % len(data))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "builtin":
        data = render_range(BUILTIN_FACE, BUILTIN_PIXELS, BUILTIN_FIRST, BUILTIN_TERM)
        with open(argv[2], "w") as f:
            f.write(builtin_source(data))
        return 0
    if len(argv) == 7 and argv[1] == "range":
        data = render_range(argv[2], int(argv[3]), int(argv[4], 0), int(argv[5], 0))
        with open(argv[6], "wb") as f:
            f.write(data)
        return 0
    if len(argv) == 7 and argv[1] == "cell":
        data = render_cell(argv[2], int(argv[3]), int(argv[4], 0), int(argv[5], 0))
        with open(argv[6], "wb") as f:
            f.write(data)
        return 0
    if len(argv) == 8 and argv[1] == "fixed":
        w, h, top, first, term = (int(a, 0) for a in argv[2:7])
        with open(argv[7], "wb") as f:
            f.write(fixed_range(w, h, top, first, term))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
