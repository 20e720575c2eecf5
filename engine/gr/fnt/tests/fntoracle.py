#!/usr/bin/python3
"""FreeType's own rendering of a face, for comparing decoded glyph records.

Usage: fntoracle.py FACE PIXELS FIRST TERM OUT
Writes one line a code: code, top (rows of the cell above the bitmap, from
the face's ascender), width, rows, then the coverage bytes row by row. A
code the face lacks has no ink (width 0): the world's ranges leave it empty
rather than draw the face's missing-glyph box.
"""

import sys

import freetype


def main(argv):
    face = freetype.Face(argv[1])
    face.set_pixel_sizes(0, int(argv[2]))
    ascender = face.size.ascender >> 6
    with open(argv[5], "w") as out:
        for code in range(int(argv[3], 0), int(argv[4], 0)):
            if not face.get_char_index(code):
                out.write("%d 0 0 0\n" % code)
                continue
            face.load_char(code, freetype.FT_LOAD_RENDER)
            bm = face.glyph.bitmap
            pix = [bm.buffer[r * bm.pitch + c] for r in range(bm.rows) for c in range(bm.width)]
            top = ascender - face.glyph.bitmap_top
            out.write(" ".join(map(str, [code, top, bm.width, bm.rows] + pix)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
