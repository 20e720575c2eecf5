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
of a device without pixel programs, are the unlit blend.

Shiny surfaces add a second pass over the blended ground: a vertex program
(V1 with a bump map, V2 without) works out the shine of each vertex from its
height and hands the reflection's inputs on; the pixel program (P3, P4)
multiplies the environment cube's colour in the reflected direction by the
shine. Their constants are SHINY_CONSTANTS, from c0 upward."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worldlib import amatwriter as aw  # noqa: E402
from worldlib.amatwriter import CONST, TEMP, TEXTURE, INPUT, SAMPLER, COLOROUT, dst, src  # noqa: E402

LIGHT_CONSTANTS = [("lightDiffusePlusAmbient", 0, 1), ("lightAmbient", 1, 1)]
FILE_OP_LOAD, FILE_OP_BLEND = 0, 6
SHINY_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
                   "grWorldT0", "grWorldT1", "grWorldT2", "trnShinyHeight", "trnShinyStep", "grZhot",
                   "trnShinyStrength", "grCamera", "trnShinyScale", "trnConst0", "trnNScale"]
(C_WVP, C_WORLD, C_HEIGHT, C_STEP, C_ZHOT, C_STRENGTH, C_CAMERA, C_SCALE, C_CONST0,
 C_NSCALE) = 0, 4, 7, 8, 9, 10, 11, 12, 13, 14
RASTOUT, ATTROUT, TEXCRDOUT = aw.RASTOUT, aw.ATTROUT, aw.TEXCRDOUT
OP_TEXM3X3PAD, OP_TEXM3X3VSPEC = 73, 77
DCL_POSITION, DCL_NORMAL = 0x80000000, 0x80000003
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


def shine(p):
    """The vertex's world position into r0 and its shine into oD0: one minus
    a smooth step over the band around the shiny height."""
    for i in range(4):
        p.op("dp4", dst(RASTOUT, 0, "xyzw"[i]), src(INPUT, 0), src(CONST, C_WVP + i))
    for i in range(3):
        p.op("dp4", dst(TEMP, 0, "xyz"[i]), src(INPUT, 0), src(CONST, C_WORLD + i))
    p.op("mov", dst(TEMP, 0, "w"), src(CONST, C_ZHOT, "z"))
    # One constant register an instruction, as vs_1_1 allows.
    p.op("mul", dst(TEMP, 1, "x"), src(TEMP, 0, "z"), src(CONST, C_HEIGHT, "x"))
    p.op("add", dst(TEMP, 1, "x"), src(TEMP, 1, "x"), src(CONST, C_STEP, "x"))
    p.op("mul", dst(TEMP, 1, "x"), src(TEMP, 1, "x"), src(CONST, C_STEP, "y"))
    p.op("max", dst(TEMP, 1, "x"), src(TEMP, 1, "x"), src(CONST, C_ZHOT, "x"))
    p.op("min", dst(TEMP, 1, "x"), src(TEMP, 1, "x"), src(CONST, C_ZHOT, "z"))
    p.op("mul", dst(TEMP, 1, "y"), src(TEMP, 1, "x"), src(CONST, C_STEP, "z"))
    p.op("add", dst(TEMP, 1, "y"), src(TEMP, 1, "y"), src(CONST, C_STEP, "w"))
    p.op("mul", dst(TEMP, 1, "z"), src(TEMP, 1, "x"), src(TEMP, 1, "x"))
    p.op("mul", dst(TEMP, 1, "y"), src(TEMP, 1, "y"), src(TEMP, 1, "z"))
    p.op("add", dst(TEMP, 1, "y"), src(CONST, C_ZHOT, "z"), src(TEMP, 1, "y", "neg"))
    p.op("mul", dst(ATTROUT, 0), src(TEMP, 1, "y"), src(CONST, C_STRENGTH))


def normalise(p, reg, scratch):
    p.op("dp3", dst(TEMP, scratch, "w"), src(TEMP, reg), src(TEMP, reg))
    p.op("rsq", dst(TEMP, scratch, "w"), src(TEMP, scratch, "w"))
    p.op("mul", dst(TEMP, reg, "xyz"), src(TEMP, reg), src(TEMP, scratch, "w"))


def world_normal_and_eye(p):
    """r2 the normalised world normal, r6 the normalised eye vector (camera
    minus position)."""
    for i in range(3):
        p.op("dp3", dst(TEMP, 2, "xyz"[i]), src(INPUT, 1), src(CONST, C_WORLD + i))
    normalise(p, 2, 7)
    p.op("add", dst(TEMP, 6, "xyz"), src(CONST, C_CAMERA), src(TEMP, 0, "xyzw", "neg"))
    normalise(p, 6, 7)


def vertex_bump():
    """vs_1_1 V1: shine; bump coordinates on set 0; the frame (n x B, B, n),
    B = normalise(0, -n.z, n.y), its rows' x and y scaled by the normal
    scale, on sets 1-3 with the eye vector in their w."""
    p = aw.Program("vs", 1, 1)
    p.dcl(DCL_POSITION, dst(INPUT, 0))
    p.dcl(DCL_NORMAL, dst(INPUT, 1))
    shine(p)
    p.op("mul", dst(TEXCRDOUT, 0), src(TEMP, 0), src(CONST, C_SCALE))
    world_normal_and_eye(p)
    # B from the world x axis crossed with n; trnConst0 gives 1 and 0.
    p.op("mov", dst(TEMP, 3, "x"), src(CONST, C_CONST0, "y"))
    p.op("mul", dst(TEMP, 3, "y"), src(TEMP, 2, "z", "neg"), src(CONST, C_CONST0, "x"))
    p.op("mul", dst(TEMP, 3, "z"), src(TEMP, 2, "y"), src(CONST, C_CONST0, "x"))
    normalise(p, 3, 7)
    # n x B.
    p.op("mul", dst(TEMP, 5, "xyz"), src(TEMP, 2, "yzxw"), src(TEMP, 3, "zxyw"))
    p.op("mad", dst(TEMP, 5, "xyz"), src(TEMP, 2, "zxyw", "neg"), src(TEMP, 3, "yzxw"), src(TEMP, 5))
    for out, reg, eye in ((1, 5, "x"), (2, 3, "y"), (3, 2, "z")):
        p.op("mul", dst(TEXCRDOUT, out, "xy"), src(TEMP, reg), src(CONST, C_NSCALE, "x"))
        p.op("mov", dst(TEXCRDOUT, out, "z"), src(TEMP, reg))
        p.op("mov", dst(TEXCRDOUT, out, "w"), src(TEMP, 6, eye))
    return p.words()


def vertex_simple():
    """vs_1_1 V2: shine; on set 0 the eye vector reflected about the world
    normal, 2 n (n . e) - e."""
    p = aw.Program("vs", 1, 1)
    p.dcl(DCL_POSITION, dst(INPUT, 0))
    p.dcl(DCL_NORMAL, dst(INPUT, 1))
    shine(p)
    world_normal_and_eye(p)
    p.op("dp3", dst(TEMP, 7, "x"), src(TEMP, 2), src(TEMP, 6))
    p.op("add", dst(TEMP, 7, "x"), src(TEMP, 7, "x"), src(TEMP, 7, "x"))
    p.op("mad", dst(TEMP, 8, "xyz"), src(TEMP, 2), src(TEMP, 7, "x"), src(TEMP, 6, "xyzw", "neg"))
    p.op("mov", dst(TEMP, 8, "w"), src(CONST, C_ZHOT, "z"))
    p.op("mov", dst(TEXCRDOUT, 0), src(TEMP, 8))
    return p.words()


def pixel_bump():
    """ps_1_1 P3: the bump texel as a biased normal through the frame of
    sets 1-3, the eye reflected about it into the cube on stage 3, times the
    shine."""
    p = aw.Program("ps", 1, 1)
    p.op("tex", dst(TEXTURE, 0))
    p.tokens += [OP_TEXM3X3PAD, dst(TEXTURE, 1), src(TEXTURE, 0, "xyzw", "sign")]
    p.tokens += [OP_TEXM3X3PAD, dst(TEXTURE, 2), src(TEXTURE, 0, "xyzw", "sign")]
    p.tokens += [OP_TEXM3X3VSPEC, dst(TEXTURE, 3), src(TEXTURE, 0, "xyzw", "sign")]
    p.op("mul", dst(TEMP, 0), src(TEXTURE, 3), src(INPUT, 0))
    return p.words()


def pixel_simple():
    """ps_1_1 P4: the cube in the reflected direction times the shine."""
    p = aw.Program("ps", 1, 1)
    p.op("tex", dst(TEXTURE, 0))
    p.op("mul", dst(TEMP, 0), src(TEXTURE, 0), src(INPUT, 0))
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


RS_SRCBLEND, RS_DESTBLEND, RS_ALPHABLENDENABLE, BLEND_ONE = 19, 20, 27, 2


def shiny_file(near, bump):
    """Two passes: the lit blend of the base files, then the reflection (P3
    with V1, or P4 with V2) added over it. Textures: the base ones, the bump
    map (bump only), the environment cube."""
    count = 4 if near else 2
    slots = count + (2 if bump else 1)
    cube = slots - 1
    clamp = {ADDRESSU: CLAMP, ADDRESSV: CLAMP, aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR,
             aw.MIPFILTER: aw.LINEAR}
    wrap = {aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: aw.LINEAR}
    blocks = [(i, clamp) for i in range(count)]
    if bump:
        blocks.append((count, wrap))
    blocks.append((cube, clamp))
    vs = [(name, i, 1) for i, name in enumerate(SHINY_CONSTANTS)]
    shaders = [(file_shader(near, False), LIGHT_CONSTANTS),
               (pixel_bump() if bump else pixel_simple(), []),
               (vertex_bump() if bump else vertex_simple(), vs)]
    sets = list(range(count)) if near else [0, 0]
    shine_samplers = [count, count + 1, count + 1, count + 1] if bump else [count]
    passes = [{"ps": 0, "samplers": list(range(count)), "texgen": [(s, 0xFFFFFFFF) for s in sets],
               "lighting": 0x1, "flags": 0x1},
              {"ps": 1, "vs": 2, "samplers": shine_samplers,
               "texgen": [(i, 0xFFFFFFFF) for i in range(len(shine_samplers))],
               "render": {RS_ALPHABLENDENABLE: 1, RS_SRCBLEND: BLEND_ONE, RS_DESTBLEND: BLEND_ONE},
               "lighting": 0x1, "flags": 0x1}]
    if near:
        layers = [(FILE_OP_LOAD, 0, None, 0, 0), (FILE_OP_BLEND, 1, None, 0, 1), (FILE_OP_BLEND, 2, None, 0, 2)]
    else:
        layers = [(FILE_OP_LOAD, 0, None, 0, 0)]
    return aw.material([aw.grmt(slots, slots, 0, 0, cube_mask=1 << cube, masks=(1, 1, 1, 1)), aw.grsn(layers),
                        aw.dx9s(blocks, shaders, [("high", 0x200, 0x101, passes)])])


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
// Shiny surfaces' second pass. vs_1_1 over the position and normal, reading
// the constants of TRN_SHINY_CONSTANTS from c0: V1 hands a bump map's
// reflection frame on, V2 the reflected eye vector. ps_1_1: P3 reflects
// through the bump map on stage 0 into the cube on stage 3, P4 reads the
// cube on stage 0; both times the shine.
extern const uint8_t TRN_PROGRAM_SHINY_BUMP_VS[%d];
extern const uint8_t TRN_PROGRAM_SHINY_SIMPLE_VS[%d];
extern const uint8_t TRN_PROGRAM_SHINY_BUMP[%d];
extern const uint8_t TRN_PROGRAM_SHINY_SIMPLE[%d];
// The shiny material files: the lit blend, then the reflection added over
// it; textures the base ones, the bump map (bump files), the cube.
extern const uint8_t TRN_FILE_SHINY_BUMP_NEAR[%d];
extern const uint8_t TRN_FILE_SHINY_BUMP_NORMAL[%d];
extern const uint8_t TRN_FILE_SHINY_SIMPLE_NEAR[%d];
extern const uint8_t TRN_FILE_SHINY_SIMPLE_NORMAL[%d];
constexpr uint32_t TRN_SHINY_CONSTANT_COUNT = %d;
extern const char* const TRN_SHINY_CONSTANTS[TRN_SHINY_CONSTANT_COUNT];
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
        ("TRN_PROGRAM_SHINY_BUMP_VS", words(vertex_bump())),
        ("TRN_PROGRAM_SHINY_SIMPLE_VS", words(vertex_simple())),
        ("TRN_PROGRAM_SHINY_BUMP", words(pixel_bump())),
        ("TRN_PROGRAM_SHINY_SIMPLE", words(pixel_simple())),
        ("TRN_FILE_SHINY_BUMP_NEAR", shiny_file(True, True)),
        ("TRN_FILE_SHINY_BUMP_NORMAL", shiny_file(False, True)),
        ("TRN_FILE_SHINY_SIMPLE_NEAR", shiny_file(True, False)),
        ("TRN_FILE_SHINY_SIMPLE_NORMAL", shiny_file(False, False)),
    ]
    parts = ["// Written by tools/mktrnbuiltins.py; run it again rather than editing.\n",
             '#include "engine/map/terrain/trnbuiltin.h"\n']
    for name, bytes_ in data:
        parts += ["\n", array(name, bytes_)]
    parts += ["\nconst char* const TRN_SHINY_CONSTANTS[TRN_SHINY_CONSTANT_COUNT] = {\n"]
    parts += ['    "%s",\n' % name for name in SHINY_CONSTANTS]
    parts += ["};\n"]
    with open(os.path.join(folder, "trnbuiltin.cpp"), "w") as f:
        f.write("".join(parts))
    with open(os.path.join(folder, "trnbuiltin.h"), "w") as f:
        f.write(HEADER % (tuple(len(b) for _, b in data) + (len(SHINY_CONSTANTS),)))


if __name__ == "__main__":
    main()
