#!/usr/bin/env python3
"""Writes engine/model/mdltexbuiltin.cpp: the model materials' glow program
and their five built-in material files, as byte arrays.

The built-in files are two-layer materials (a base texture under a second
layer) and one three-layer material; each holds one technique, "high", with
a ps_2_0 shader. The low-detail forms modulate plainly, the full-detail ones
double the lit colour. The two-layer material and the three-layer one tint by
the instance colour ("grModelColor"); the one for sort order 2 adds its
second layer instead and reads no constant."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worldlib import amatwriter as aw  # noqa: E402
from worldlib.amatwriter import CONST, TEMP, TEXTURE, INPUT, SAMPLER, COLOROUT, dst, src  # noqa: E402


def glow_program():
    """ps_1_1: the base texture lit by the vertex colour, plus the second
    texture scaled by the glow colour and its animated strength."""
    p = aw.Program("ps", 1, 1)
    p.op("tex", dst(TEXTURE, 0))
    p.op("tex", dst(TEXTURE, 1))
    p.op("mul", dst(TEMP, 0), src(TEXTURE, 0), src(INPUT, 0))
    p.op("mul", dst(TEMP, 1), src(TEXTURE, 1), src(CONST, 4))
    p.op("mad", dst(TEMP, 0, "xyz"), src(TEMP, 1), src(CONST, 3), src(TEMP, 0))
    p.op("mov", dst(TEMP, 0, "w"), src(TEXTURE, 0))
    p.op("mul", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(CONST, 0))
    return struct.pack("<%dI" % len(p.words()), *p.words())


def _shader(layers, full, tint, add_second):
    p = aw.Program("ps", 2, 0)
    for i in range(layers):
        p.dcl(0x80000000, dst(TEXTURE, i, "xy"))
    p.dcl(0x80000000, dst(INPUT, 0))
    for i in range(layers):
        p.dcl(0x90000000, dst(SAMPLER, i))
    for i in range(layers):
        p.op("texld", dst(TEMP, i), src(TEXTURE, i), src(SAMPLER, i))
    p.op("mul", dst(TEMP, 0, shift=1 if full else 0), src(TEMP, 0), src(INPUT, 0))
    if add_second:
        p.op("add", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(TEMP, 1))
    else:
        p.op("mul", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(TEMP, 1))
    if layers > 2:
        p.op("mad", dst(TEMP, 0, "xyz"), src(TEMP, 2), src(TEMP, 2, "w"), src(TEMP, 0))
    if tint:
        p.op("mul", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(CONST, 0))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def builtin(layers, full, sort2):
    tint = not sort2
    blocks = [(i, {aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: aw.LINEAR})
              for i in range(layers)]
    shaders = [(_shader(layers, full, tint, sort2), [("grModelColor", 0, 1)] if tint else [])]
    passes = [{"ps": 0, "samplers": list(range(layers)), "texgen": [(i, 0xFFFFFFFF) for i in range(layers)],
               "lighting": 0x1, "flags": 0x1}]
    grsn = aw.grsn([(0 if i == 0 else 3, i, None, 0, i) for i in range(layers)])
    return aw.material([aw.grmt(layers, layers, 0, 0, masks=(1, 1, 1, 1)), grsn,
                        aw.dx9s(blocks, shaders, [("high", 0x200, 0, passes)])])


def array(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    storage = "" if name == "MODEL_GLOW_PROGRAM" else "static "
    return "%sconst uint8_t %s[%d] = {\n%s\n};\n" % (storage, name, len(data), "\n".join(rows))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "model", "mdltexbuiltin.cpp")
    parts = [
        "// Written by tools/mkmodelbuiltins.py; run it again rather than editing.\n",
        '#include "engine/model/mdltexbuiltin.h"\n\n',
        array("MODEL_GLOW_PROGRAM", glow_program()), "\n",
        array("MODEL_BUILTIN_TWO_LOW", builtin(2, False, False)), "\n",
        array("MODEL_BUILTIN_TWO_FULL", builtin(2, True, False)), "\n",
        array("MODEL_BUILTIN_TWO_SORT2_LOW", builtin(2, False, True)), "\n",
        array("MODEL_BUILTIN_TWO_SORT2_FULL", builtin(2, True, True)), "\n",
        array("MODEL_BUILTIN_THREE_FULL", builtin(3, True, False)), "\n",
        "const ModelBuiltinFile MODEL_BUILTIN_FILES[MODEL_BUILTIN_FILE_COUNT] = {\n",
        "    {MODEL_BUILTIN_TWO_LOW, sizeof MODEL_BUILTIN_TWO_LOW},\n",
        "    {MODEL_BUILTIN_TWO_FULL, sizeof MODEL_BUILTIN_TWO_FULL},\n",
        "    {MODEL_BUILTIN_TWO_SORT2_LOW, sizeof MODEL_BUILTIN_TWO_SORT2_LOW},\n",
        "    {MODEL_BUILTIN_TWO_SORT2_FULL, sizeof MODEL_BUILTIN_TWO_SORT2_FULL},\n",
        "    {nullptr, 0},\n",
        "    {MODEL_BUILTIN_THREE_FULL, sizeof MODEL_BUILTIN_THREE_FULL},\n",
        "};\n",
    ]
    with open(out, "w") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    main()
