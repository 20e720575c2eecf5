#!/usr/bin/env python3
"""Writes engine/map/terrain/trnbuiltin.cpp and .h: the terrain's pixel programs and
its embedded material files, as byte arrays.

Every program lights the blended ground colour c by the light map's alpha L
(one minus the light value): lerp(c x D, c x A, L), with D the lit colour
("lightDiffusePlusAmbient", c0) and A the shadowed one ("lightAmbient", c1).
The near form blends three atlas layers by their alphas (sets 0-2, the light
map on set 3); the normal form reads its colour texture and light map on set
0. The material files carry one technique, "high", with a ps_2_0 shader
computing the same colour (doubled when overbright); their layers, the look
of a device without pixel programs, are the unlit blend."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worldlib import amatwriter as aw  # noqa: E402
from worldlib.amatwriter import CONST, TEMP, TEXTURE, INPUT, SAMPLER, COLOROUT, dst, src  # noqa: E402

LIGHT_CONSTANTS = [("lightDiffusePlusAmbient", 0, 1), ("lightAmbient", 1, 1)]
FILE_OP_LOAD, FILE_OP_BLEND = 0, 6
FILE_CLAMP = 0xC0
ADDRESSU, ADDRESSV, CLAMP = 1, 2, 3


def program(near):
    """ps_1_1 P1 (near) or P2 (normal)."""
    p = aw.Program("ps", 1, 1)
    count = 4 if near else 2
    for i in range(count):
        p.op("tex", dst(TEXTURE, i))
    light = count - 1
    if near:
        p.op("lrp", dst(TEMP, 0), src(TEXTURE, 1, "w"), src(TEXTURE, 1), src(TEXTURE, 0))
        p.op("lrp", dst(TEMP, 0), src(TEXTURE, 2, "w"), src(TEXTURE, 2), src(TEMP, 0))
        colour = src(TEMP, 0)
    else:
        colour = src(TEXTURE, 0)
    p.op("mul", dst(TEMP, 1), colour, src(CONST, 0))
    p.op("mul", dst(TEMP, 0), colour, src(CONST, 1))
    p.op("lrp", dst(TEMP, 0), src(TEXTURE, light, "w"), src(TEMP, 0), src(TEMP, 1))
    return p.words()


def file_shader(near, overbright):
    """ps_2_0: the same blend, lit by lerp(D, A, L), doubled when overbright."""
    p = aw.Program("ps", 2, 0)
    count = 4 if near else 2
    for i in range(count if near else 1):
        p.dcl(0x80000000, dst(TEXTURE, i, "xy"))
    for i in range(count):
        p.dcl(0x90000000, dst(SAMPLER, i))
    for i in range(count):
        p.op("texld", dst(TEMP, i), src(TEXTURE, i if near else 0), src(SAMPLER, i))
    light = count - 1
    if near:
        p.op("lrp", dst(TEMP, 0), src(TEMP, 1, "w"), src(TEMP, 1), src(TEMP, 0))
        p.op("lrp", dst(TEMP, 0), src(TEMP, 2, "w"), src(TEMP, 2), src(TEMP, 0))
    p.op("lrp", dst(TEMP, 4), src(TEMP, light, "w"), src(CONST, 1), src(CONST, 0))
    p.op("mul", dst(TEMP, 0, saturate=not overbright), src(TEMP, 0), src(TEMP, 4))
    if overbright:
        p.op("add", dst(TEMP, 0), src(TEMP, 0), src(TEMP, 0))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def material_file(near, overbright):
    count = 4 if near else 2
    # Clamped: a chunk's textures end at its edges.
    blocks = [(i, {ADDRESSU: CLAMP, ADDRESSV: CLAMP, aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR,
                   aw.MIPFILTER: aw.LINEAR}) for i in range(count)]
    shaders = [(file_shader(near, overbright), LIGHT_CONSTANTS)]
    sets = list(range(count)) if near else [0, 0]
    passes = [{"ps": 0, "samplers": list(range(count)), "texgen": [(s, 0xFFFFFFFF) for s in sets],
               "lighting": 0x1, "flags": 0x1}]
    # The stages clamp as the shader's samplers do (file flags 0xC0: clamp u
    # and v); wrapping, the ground's colour bled across the chunks' edges.
    if near:
        layers = [(FILE_OP_LOAD, 0, None, FILE_CLAMP, 0), (FILE_OP_BLEND, 1, None, FILE_CLAMP, 1),
                  (FILE_OP_BLEND, 2, None, FILE_CLAMP, 2)]
    else:
        layers = [(FILE_OP_LOAD, 0, None, FILE_CLAMP, 0)]
    return aw.material([aw.grmt(count, count, 0, 0, masks=(1, 1, 1, 1)), aw.grsn(layers),
                        aw.dx9s(blocks, shaders, [("high", 0x200, 0, passes)])])


def array(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "const uint8_t %s[%d] = {\n%s\n};\n" % (name, len(data), "\n".join(rows))


def words(tokens):
    return struct.pack("<%dI" % len(tokens), *tokens)


HEADER = """// Written by tools/mktrnbuiltins.py; run it again rather than editing.
// The terrain's pixel programs and embedded material files. Each program
// reads the lit colour from c0 and the shadowed colour from c1.
#pragma once

#include <cstdint>

// ps_1_1: three atlas layers blended by their alphas, lit by the light map
// on the fourth.
extern const uint8_t TRN_PROGRAM_NEAR[%d];
// ps_1_1: the colour texture lit by the light map.
extern const uint8_t TRN_PROGRAM_NORMAL[%d];
// Material files over atlas x 3 and the light map, or the colour texture
// and the light map; the overbright ones double the lit colour.
extern const uint8_t TRN_FILE_NEAR[%d];
extern const uint8_t TRN_FILE_NEAR_OVERBRIGHT[%d];
extern const uint8_t TRN_FILE_NORMAL[%d];
extern const uint8_t TRN_FILE_NORMAL_OVERBRIGHT[%d];
"""


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "map", "terrain")
    data = [
        ("TRN_PROGRAM_NEAR", words(program(True))),
        ("TRN_PROGRAM_NORMAL", words(program(False))),
        ("TRN_FILE_NEAR", material_file(True, False)),
        ("TRN_FILE_NEAR_OVERBRIGHT", material_file(True, True)),
        ("TRN_FILE_NORMAL", material_file(False, False)),
        ("TRN_FILE_NORMAL_OVERBRIGHT", material_file(False, True)),
    ]
    parts = ["// Written by tools/mktrnbuiltins.py; run it again rather than editing.\n",
             '#include "engine/map/terrain/trnbuiltin.h"\n']
    for name, bytes_ in data:
        parts += ["\n", array(name, bytes_)]
    with open(os.path.join(folder, "trnbuiltin.cpp"), "w") as f:
        f.write("".join(parts))
    with open(os.path.join(folder, "trnbuiltin.h"), "w") as f:
        f.write(HEADER % tuple(len(b) for _, b in data))


if __name__ == "__main__":
    main()
