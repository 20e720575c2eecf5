#!/usr/bin/env python3
"""Writes engine/map/zones/znbuiltin.cpp and .h: the ground cover's sway
vertex program, its two pixel programs and its four embedded material
files, as byte arrays.

Sway (vs_1_1): every vertex of a cluster leans sideways, along x and y, by
znAfs.x x znAfs.y x cos(znAfs.w + 0.001 x (x + y)) units: the phase runs
with the wind, and neighbouring plants lean out of step. The cosine is the
series of znConst1 and znConst2 after bringing the angle into [-pi, pi)
(znConst3.x = 1 / 2pi). The atlas coordinates pass through on set 0; the
tile coordinates (set 1) are the world position through the cluster's tile
transform (grTexTrans1, the model's texture transform 0); the model colour
(white, its alpha the cluster's fade) goes to the diffuse colour.

Pixel programs (ps_1_1): "plain" draws the atlas lit by the ground's lit
colour D ("lightDiffusePlusAmbient"), times the diffuse colour; "tile"
lights it as the ground under it is lit: lerp(D, A, L) with A the shadowed
colour ("lightAmbient") and L the tile's (the terrain chunk's light map's)
alpha, so plants in a shadow on the ground are shadowed too.

Material files (ps_2_0 and the same vertex program): plain and tile, each
also doubled (the second of each pair, for maps whose ground is drawn
overbright). Samplers: 0 the atlas, 1 the tile."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worldlib import amatwriter as aw  # noqa: E402
from worldlib.amatwriter import CONST, TEMP, TEXTURE, INPUT, SAMPLER, COLOROUT, dst, src  # noqa: E402

RASTOUT, ATTROUT, TEXCRDOUT = aw.RASTOUT, aw.ATTROUT, aw.TEXCRDOUT
DCL_POSITION, DCL_TEXCOORD = 0x80000000, 0x80000005
RS_CULLMODE, RS_SRCBLEND, RS_DESTBLEND, RS_ALPHABLENDENABLE = 22, 19, 20, 27
CULL_NONE, BLEND_SRCALPHA, BLEND_INVSRCALPHA = 1, 5, 6
ADDRESSU, ADDRESSV, CLAMP = 1, 2, 3
FILE_OP_LOAD = 0
# A pass whose coordinates take the model's texture transforms.
PASS_TEX_TRANSFORM = 0x800
# Sort order 10, after the opaque world, as the other cluster materials.
CLASS_GROUND_COVER = 7

VS_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
                "grTexTrans1T0", "grTexTrans1T1", "znConst1", "znConst2", "znConst3", "znAfs", "grModelColor"]
C_WVP, C_TILE, C_ONE, C_SERIES, C_THREE, C_AFS, C_COLOR = 0, 4, 6, 7, 8, 9, 10
PS_CONSTANTS = ["lightDiffusePlusAmbient", "lightAmbient"]
C_LIT, C_SHADOW = 0, 1


def sway_vs():
    p = aw.Program("vs", 1, 1)
    p.dcl(DCL_POSITION, dst(INPUT, 0))
    p.dcl(DCL_TEXCOORD, dst(INPUT, 1))
    # angle = phase + 0.001 (x + y), in turns, wrapped, then back to
    # radians in [-pi, pi).
    p.op("add", dst(TEMP, 0, "x"), src(INPUT, 0, "x"), src(INPUT, 0, "y"))
    p.op("mad", dst(TEMP, 0, "x"), src(TEMP, 0, "x"), src(CONST, C_THREE, "z"), src(CONST, C_AFS, "w"))
    p.op("mul", dst(TEMP, 0, "x"), src(TEMP, 0, "x"), src(CONST, C_THREE, "x"))
    p.op("frc", dst(TEMP, 0, "xy"), src(TEMP, 0, "x"))
    p.op("mad", dst(TEMP, 0, "x"), src(TEMP, 0, "x"), src(CONST, C_ONE, "x"), src(CONST, C_ONE, "y"))
    # cos by its series in x^2.
    p.op("mul", dst(TEMP, 1, "x"), src(TEMP, 0, "x"), src(TEMP, 0, "x"))
    p.op("mad", dst(TEMP, 2, "x"), src(TEMP, 1, "x"), src(CONST, C_SERIES, "x"), src(CONST, C_SERIES, "y"))
    p.op("mad", dst(TEMP, 2, "x"), src(TEMP, 2, "x"), src(TEMP, 1, "x"), src(CONST, C_SERIES, "z"))
    p.op("mad", dst(TEMP, 2, "x"), src(TEMP, 2, "x"), src(TEMP, 1, "x"), src(CONST, C_SERIES, "w"))
    p.op("mad", dst(TEMP, 2, "x"), src(TEMP, 2, "x"), src(TEMP, 1, "x"), src(CONST, C_ONE, "w"))
    p.op("mad", dst(TEMP, 2, "x"), src(TEMP, 2, "x"), src(TEMP, 1, "x"), src(CONST, C_ONE, "z"))
    p.op("mul", dst(TEMP, 3, "x"), src(CONST, C_AFS, "x"), src(CONST, C_AFS, "y"))
    p.op("mul", dst(TEMP, 2, "x"), src(TEMP, 2, "x"), src(TEMP, 3, "x"))
    p.op("mov", dst(TEMP, 4), src(INPUT, 0))
    p.op("add", dst(TEMP, 4, "xy"), src(INPUT, 0), src(TEMP, 2, "x"))
    for i in range(4):
        p.op("dp4", dst(RASTOUT, 0, "xyzw"[i]), src(TEMP, 4), src(CONST, C_WVP + i))
    p.op("mov", dst(TEXCRDOUT, 0), src(INPUT, 1))
    for i in range(2):
        p.op("dp4", dst(TEXCRDOUT, 1, "xy"[i]), src(INPUT, 0), src(CONST, C_TILE + i))
    p.op("mov", dst(ATTROUT, 0), src(CONST, C_COLOR))
    return p.words()


def ground_cover_ps(tile, v2=False, doubled=False):
    """The atlas (set 0) times the diffuse colour, lit by D, or by
    lerp(D, A, L) with L the tile's (set 1) alpha."""
    p = aw.Program("ps", 2 if v2 else 1, 0 if v2 else 1)
    if v2:
        for i in range(2 if tile else 1):
            p.dcl(0x80000000, dst(TEXTURE, i, "xy"))
        p.dcl(0x80000000, dst(INPUT, 0))
        for i in range(2 if tile else 1):
            p.dcl(0x90000000, dst(SAMPLER, i))
        p.op("texld", dst(TEMP, 2), src(TEXTURE, 0), src(SAMPLER, 0))
        atlas = src(TEMP, 2)
        if tile:
            p.op("texld", dst(TEMP, 3), src(TEXTURE, 1), src(SAMPLER, 1))
            light = src(TEMP, 3, "w")
    else:
        p.op("tex", dst(TEXTURE, 0))
        atlas = src(TEXTURE, 0)
        if tile:
            p.op("tex", dst(TEXTURE, 1))
            light = src(TEXTURE, 1, "w")
    if tile:
        p.op("lrp", dst(TEMP, 1), light, src(CONST, C_SHADOW), src(CONST, C_LIT))
    else:
        p.op("mov", dst(TEMP, 1), src(CONST, C_LIT))
    p.op("mul", dst(TEMP, 0), atlas, src(INPUT, 0))
    p.op("mul", dst(TEMP, 0, "xyz", saturate=v2 and not doubled), src(TEMP, 0), src(TEMP, 1))
    if doubled:
        p.op("add", dst(TEMP, 0, "xyz", saturate=True), src(TEMP, 0), src(TEMP, 0))
    if v2:
        p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def material_file(tile, doubled):
    sample = {aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: aw.LINEAR}
    # Clamped: the atlas's neighbours and the next chunk's light stay out.
    clamp = dict(sample)
    clamp.update({ADDRESSU: CLAMP, ADDRESSV: CLAMP})
    blocks = [(0, clamp), (1, clamp)]
    shaders = [(ground_cover_ps(tile, True, doubled), [(n, i, 1) for i, n in enumerate(PS_CONSTANTS)]),
               (sway_vs(), [(n, i, 1) for i, n in enumerate(VS_CONSTANTS)])]
    # Set 0 the atlas; set 1 through the material's transform 0 (the
    # cluster's tile transform).
    one = {"ps": 0, "vs": 1, "samplers": [0, 1], "texgen": [(0, 0xFFFFFFFF), (0x10001, 0)],
           "render": {RS_ALPHABLENDENABLE: 1, RS_SRCBLEND: BLEND_SRCALPHA, RS_DESTBLEND: BLEND_INVSRCALPHA,
                      RS_CULLMODE: CULL_NONE},
           "lighting": 0x1, "flags": 0x1 | PASS_TEX_TRANSFORM}
    # Translucent (0x80): it blends over the frame.
    return aw.material([aw.grmt(2, 2, 1, CLASS_GROUND_COVER, bits=0x80, masks=(1, 1, 1, 1)),
                        aw.grsn([(FILE_OP_LOAD, 0, None, 0, 0)]),
                        aw.dx9s(blocks, shaders, [("high", 0x200, 0x101, [one])])])


def array(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "const uint8_t %s[%d] = {\n%s\n};\n" % (name, len(data), "\n".join(rows))


def words(tokens):
    return struct.pack("<%dI" % len(tokens), *tokens)


def names(name, values):
    return ("\nconst char* const %s[%d] = {\n" % (name, len(values)) +
            "".join('    "%s",\n' % v for v in values) + "};\n")


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "map", "zones")
    data = [
        ("ZN_SWAY_VS", words(sway_vs()), "The sway, vs_1_1"),
        ("ZN_PLAIN_PS", words(ground_cover_ps(False)), "The atlas lit by the ground's lit colour, ps_1_1"),
        ("ZN_TILE_PS", words(ground_cover_ps(True)), "The atlas lit as the tile lights the ground, ps_1_1"),
        ("ZN_FILE_PLAIN", material_file(False, False), "Material file, plain"),
        ("ZN_FILE_PLAIN_DOUBLED", material_file(False, True), "Material file, plain, doubled"),
        ("ZN_FILE_TILE", material_file(True, False), "Material file, tile-blended"),
        ("ZN_FILE_TILE_DOUBLED", material_file(True, True), "Material file, tile-blended, doubled"),
    ]
    parts = ["// Written by tools/mkzonebuiltins.py; run it again rather than editing.\n",
             '#include "engine/map/zones/znbuiltin.h"\n']
    for name, bytes_, _ in data:
        parts += ["\n", array(name, bytes_)]
    parts.append(names("ZN_VS_CONSTANTS", VS_CONSTANTS))
    parts.append(names("ZN_PS_CONSTANTS", PS_CONSTANTS))
    header = ["// Written by tools/mkzonebuiltins.py; run it again rather than editing.\n",
              "// The ground cover's shader programs and embedded material files; what\n",
              "// they compute is told in the script.\n",
              "#pragma once\n\n#include <cstdint>\n\n"]
    for name, bytes_, what in data:
        header.append("// %s.\nextern const uint8_t %s[%d];\n" % (what, name, len(bytes_)))
    for name, values in (("ZN_VS_CONSTANTS", VS_CONSTANTS), ("ZN_PS_CONSTANTS", PS_CONSTANTS)):
        header.append("constexpr uint32_t %s_COUNT = %d;\nextern const char* const %s[%s_COUNT];\n" %
                      (name, len(values), name, name))
    with open(os.path.join(folder, "znbuiltin.cpp"), "w") as f:
        f.write("".join(parts))
    with open(os.path.join(folder, "znbuiltin.h"), "w") as f:
        f.write("".join(header))


if __name__ == "__main__":
    main()
