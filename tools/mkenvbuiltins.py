#!/usr/bin/env python3
"""Writes engine/map/environment/envbuiltin.cpp and .h: the sky's and the
water's shader programs and embedded material files, as byte arrays.

Sky: the layer dome shows each layer's first sky texture with its second
one (drifting by skyCloudScroll1) blended over it by the second's alpha;
two layers are weighted by skyBlendWeights0/1 (w). Towards the horizon the
dome fades into grFogColor: the clearness is (elevation - skyHazeOffset)^2 /
skyHazeDistance^2 ("skyHazeScale" = (1 / d^2, -offset)), clamped to 1, the
elevation running from 0 at the horizon to 1 at the top (1 - the texture
row), as the environment's fractions do. The
cloud dome shows the layers' cloud textures, drifting by skyCloudScroll1
and 2, premultiplied by their alpha for the frame blend.

Water (techniques 3 and 4): pass 1 reads the perturbation on set 0 and
moves the projected reflection (set 1) by it, then lerps from the absorption
colour to the reflection by the fresnel ramp (set 2, looked up by the
cosine between the surface normal and the eye), times waterFresnel, and
adds the pattern (set 3) tinted by waterPattern. Pass 2 adds the sun's
highlight, moved by the same perturbation, in waterSpecularColor, weighted
by the fresnel ramp."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worldlib import amatwriter as aw  # noqa: E402
from worldlib.amatwriter import CONST, TEMP, TEXTURE, INPUT, SAMPLER, COLOROUT, dst, src  # noqa: E402

RASTOUT, ATTROUT, TEXCRDOUT = aw.RASTOUT, aw.ATTROUT, aw.TEXCRDOUT
DCL_POSITION, DCL_NORMAL, DCL_TEXCOORD = 0x80000000, 0x80000003, 0x80000005
RS_SRCBLEND, RS_DESTBLEND, RS_ALPHABLENDENABLE = 19, 20, 27
BLEND_ONE, BLEND_INVSRCALPHA = 2, 6
FILE_OP_LOAD = 0
# A pass whose coordinates take the model's texture transforms.
PASS_TEX_TRANSFORM = 0x800

SKY_VS_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
                    "skyCloudScroll1", "skyHazeScale", "skyCloudScroll2"]
SKY_PS_CONSTANTS = ["skyBlendWeights0", "skyBlendWeights1", "grFogColor"]
C_SKY_WVP, C_SCROLL1, C_HAZE, C_SCROLL2 = 0, 4, 5, 6
C_SKY_ONE = 31  # defined in the layer dome's vertex programs
C_W0, C_W1, C_FOG = 0, 1, 2
# The files' sort classes, which the core turns into the sort orders the
# program materials are given (layer dome 3, cloud dome 7, water 5): class 0
# would draw them all first, the clouds under their own dome.
CLASS_SKY, CLASS_CLOUD_DOME, CLASS_WATER = 2, 4, 5

WATER_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
                   "grWorldViewT0", "grWorldViewT1", "grWorldViewT2", "grZhot", "grTexTrans0T0", "grTexTrans0T1",
                   "grTexTrans1T0", "grTexTrans1T1", "grTexTrans1T2", "grTexTrans3T0", "grTexTrans3T1",
                   "grWorldT0", "grWorldT1", "grWorldT2", "grCamera", "waterFresnel", "waterPattern",
                   "waterAbsorption", "grFogColor", "grOne", "waterSpecularColor"]
# grTexTrans<k> is the matrix of texture coordinate k: 0 the noise, 1 the
# reflection (pass 1) or the highlight (pass 2), 3 the pattern.
(C_WVP, C_WV, C_ZHOT, C_TT0, C_TT1, C_TT3, C_WORLD, C_CAMERA, C_FRESNEL, C_PATTERN, C_ABSORB,
 C_SPECULAR) = 0, 4, 7, 8, 10, 13, 15, 18, 19, 20, 21, 24
C_PERTURB = 31  # defined in the pixel programs: the perturbation's reach in texture units


def position(p, first):
    for i in range(4):
        p.op("dp4", dst(RASTOUT, 0, "xyzw"[i]), src(INPUT, 0), src(CONST, first + i))


def sky_dome_vs(layers):
    """vs_1_1: position; per layer the first texture's set and the second's,
    drifted; the clearness in oD1."""
    p = aw.Program("vs", 1, 1)
    p.dcl(DCL_POSITION, dst(INPUT, 0))
    p.dcl(DCL_TEXCOORD, dst(INPUT, 1))
    position(p, C_SKY_WVP)
    for k in range(layers):
        p.op("mov", dst(TEXCRDOUT, 2 * k), src(INPUT, 1))
        p.op("add", dst(TEXCRDOUT, 2 * k + 1), src(INPUT, 1), src(CONST, C_SCROLL1, "xyzz"))
    # The elevation runs from 0 at the horizon to 1 at the top, as the
    # texture rows do (1 - v): the haze's offset and distance are fractions
    # of it. clearness = (elevation - offset)^2 / d^2.
    p.define(C_SKY_ONE, [1.0, 0.0, 0.0, 0.0])
    p.op("add", dst(TEMP, 0, "x"), src(CONST, C_SKY_ONE, "x"), src(INPUT, 1, "y", "neg"))
    p.op("add", dst(TEMP, 0, "x"), src(TEMP, 0, "x"), src(CONST, C_HAZE, "y"))
    p.op("mul", dst(TEMP, 0, "x"), src(TEMP, 0, "x"), src(TEMP, 0, "x"))
    p.op("mul", dst(ATTROUT, 1), src(TEMP, 0, "x"), src(CONST, C_HAZE, "x"))
    return p.words()


def cloud_dome_vs(layers):
    p = aw.Program("vs", 1, 1)
    p.dcl(DCL_POSITION, dst(INPUT, 0))
    p.dcl(DCL_TEXCOORD, dst(INPUT, 1))
    position(p, C_SKY_WVP)
    for k in range(layers):
        p.op("add", dst(TEXCRDOUT, k), src(INPUT, 1), src(CONST, C_SCROLL1 if k == 0 else C_SCROLL2, "xyzz"))
    return p.words()


def sky_dome_ps(layers, v2):
    """The layer dome's colour; ps_1_1, or ps_2_0 for the material files."""
    p = aw.Program("ps", 2 if v2 else 1, 0 if v2 else 1)
    n = 2 * layers
    if v2:
        for i in range(n):
            p.dcl(0x80000000, dst(TEXTURE, i, "xy"))
        p.dcl(0x80000000, dst(INPUT, 1))
        for i in range(n):
            p.dcl(0x90000000, dst(SAMPLER, i))
        t = [2 + i for i in range(n)]
        for i in range(n):
            p.op("texld", dst(TEMP, t[i]), src(TEXTURE, i), src(SAMPLER, i))
        reg = lambda i: src(TEMP, t[i])  # noqa: E731
        rega = lambda i: src(TEMP, t[i], "w")  # noqa: E731
    else:
        for i in range(n):
            p.op("tex", dst(TEXTURE, i))
        reg = lambda i: src(TEXTURE, i)  # noqa: E731
        rega = lambda i: src(TEXTURE, i, "w")  # noqa: E731
    p.op("lrp", dst(TEMP, 0), rega(1), reg(1), reg(0))
    if layers == 2:
        p.op("lrp", dst(TEMP, 1), rega(3), reg(3), reg(2))
        p.op("mul", dst(TEMP, 0), src(TEMP, 0), src(CONST, C_W0, "w"))
        p.op("mad", dst(TEMP, 0), src(TEMP, 1), src(CONST, C_W1, "w"), src(TEMP, 0))
    if v2:
        p.op("mov", dst(TEMP, 1, saturate=True), src(INPUT, 1))
        p.op("lrp", dst(TEMP, 0), src(TEMP, 1), src(TEMP, 0), src(CONST, C_FOG))
        p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    else:
        p.op("lrp", dst(TEMP, 0), src(INPUT, 1), src(TEMP, 0), src(CONST, C_FOG))
    return p.words()


def cloud_dome_ps(layers, v2):
    """The clouds premultiplied by their alpha, weighted per layer."""
    p = aw.Program("ps", 2 if v2 else 1, 0 if v2 else 1)
    if v2:
        for i in range(layers):
            p.dcl(0x80000000, dst(TEXTURE, i, "xy"))
        for i in range(layers):
            p.dcl(0x90000000, dst(SAMPLER, i))
        for i in range(layers):
            p.op("texld", dst(TEMP, 2 + i), src(TEXTURE, i), src(SAMPLER, i))
        reg = lambda i: src(TEMP, 2 + i)  # noqa: E731
    else:
        for i in range(layers):
            p.op("tex", dst(TEXTURE, i))
        reg = lambda i: src(TEXTURE, i)  # noqa: E731
    if layers == 1:
        p.op("mov", dst(TEMP, 0), reg(0))
    else:
        p.op("mul", dst(TEMP, 0), reg(0), src(CONST, C_W0, "w"))
        p.op("mad", dst(TEMP, 0), reg(1), src(CONST, C_W1, "w"), src(TEMP, 0))
    p.op("mul", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(TEMP, 0, "w"))
    if v2:
        p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def sky_file(cloud, layers):
    n = layers if cloud else 2 * layers
    wrap = {aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: aw.LINEAR}
    blocks = [(i, wrap) for i in range(n)]
    vs = [(name, i, 1) for i, name in enumerate(SKY_VS_CONSTANTS)]
    ps = [(name, i, 1) for i, name in enumerate(SKY_PS_CONSTANTS)]
    shaders = [(cloud_dome_ps(layers, True) if cloud else sky_dome_ps(layers, True), ps),
               (cloud_dome_vs(layers) if cloud else sky_dome_vs(layers), vs)]
    one = {"ps": 0, "vs": 1, "samplers": list(range(n)), "texgen": [(i, 0xFFFFFFFF) for i in range(n)],
           "lighting": 0x1, "flags": 0x1}
    if cloud:
        one["render"] = {RS_ALPHABLENDENABLE: 1, RS_SRCBLEND: BLEND_ONE, RS_DESTBLEND: BLEND_INVSRCALPHA}
    layers_ff = [(FILE_OP_LOAD, 0, None, 0, 0)]
    sort_class = CLASS_CLOUD_DOME if cloud else CLASS_SKY
    return aw.material([aw.grmt(n, n, 0, sort_class, masks=(1, 1, 1, 1)), aw.grsn(layers_ff),
                        aw.dx9s(blocks, shaders, [("high", 0x200, 0x101, [one])])])


def water_vs(second):
    """vs_1_1 A (pass 1) or B (pass 2): sets 0 noise, 1 the projected
    reflection (A) or highlight (B) as (u, v, w), 2 the fresnel ramp's
    coordinate, 3 the pattern (A)."""
    p = aw.Program("vs", 1, 1)
    p.dcl(DCL_POSITION, dst(INPUT, 0))
    p.dcl(DCL_NORMAL, dst(INPUT, 1))
    position(p, C_WVP)
    # The view-space position: what the texture transforms take.
    for i in range(3):
        p.op("dp4", dst(TEMP, 0, "xyz"[i]), src(INPUT, 0), src(CONST, C_WV + i))
    p.op("mov", dst(TEMP, 0, "w"), src(CONST, C_ZHOT, "z"))
    for i in range(2):
        p.op("dp4", dst(TEXCRDOUT, 0, "xy"[i]), src(TEMP, 0), src(CONST, C_TT0 + i))
    # Projected: (u, v, w), divided in the pixel program.
    for i in range(3):
        p.op("dp4", dst(TEXCRDOUT, 1, "xyz"[i]), src(TEMP, 0), src(CONST, C_TT1 + i))
    # Fresnel: |n . e| with e the unit vector to the eye.
    for i in range(3):
        p.op("dp4", dst(TEMP, 1, "xyz"[i]), src(INPUT, 0), src(CONST, C_WORLD + i))
    p.op("add", dst(TEMP, 2, "xyz"), src(CONST, C_CAMERA), src(TEMP, 1, "xyzw", "neg"))
    p.op("dp3", dst(TEMP, 2, "w"), src(TEMP, 2), src(TEMP, 2))
    p.op("rsq", dst(TEMP, 2, "w"), src(TEMP, 2, "w"))
    p.op("mul", dst(TEMP, 2, "xyz"), src(TEMP, 2), src(TEMP, 2, "w"))
    for i in range(3):
        p.op("dp3", dst(TEMP, 3, "xyz"[i]), src(INPUT, 1), src(CONST, C_WORLD + i))
    p.op("dp3", dst(TEMP, 4, "x"), src(TEMP, 3), src(TEMP, 2))
    p.op("max", dst(TEMP, 4, "x"), src(TEMP, 4, "x"), src(TEMP, 4, "x", "neg"))
    p.op("mov", dst(TEXCRDOUT, 2, "x"), src(TEMP, 4, "x"))
    p.op("mov", dst(TEXCRDOUT, 2, "y"), src(CONST, C_ZHOT, "y"))
    if not second:
        for i in range(2):
            p.op("dp4", dst(TEXCRDOUT, 3, "xy"[i]), src(TEMP, 0), src(CONST, C_TT3 + i))
    return p.words()


def water_ps(second):
    p = aw.Program("ps", 2, 0)
    p.define(C_PERTURB, [1.0 / 64.0, 0.0, 0.0, 0.0])
    sets = 3 if second else 4
    masks = ["xy", "xyz", "xy", "xy"]
    for i in range(sets):
        p.dcl(0x80000000, dst(TEXTURE, i, masks[i]))
    for i in range(sets):
        p.dcl(0x90000000, dst(SAMPLER, i))
    p.op("texld", dst(TEMP, 0), src(TEXTURE, 0), src(SAMPLER, 0))
    p.op("rcp", dst(TEMP, 1, "w"), src(TEXTURE, 1, "z"))
    p.op("mul", dst(TEMP, 1, "xy"), src(TEXTURE, 1), src(TEMP, 1, "w"))
    p.op("mad", dst(TEMP, 1, "xy"), src(TEMP, 0), src(CONST, C_PERTURB, "x"), src(TEMP, 1))
    p.op("texld", dst(TEMP, 2), src(TEMP, 1), src(SAMPLER, 1))
    p.op("texld", dst(TEMP, 3), src(TEXTURE, 2), src(SAMPLER, 2))
    p.op("mul", dst(TEMP, 4, "w", saturate=True), src(TEMP, 3, "w"), src(CONST, C_FRESNEL, "x"))
    if second:
        # The highlight (L8) in the sun's colour, where the ramp reflects.
        p.op("mul", dst(TEMP, 5), src(TEMP, 2, "x"), src(CONST, C_SPECULAR))
        p.op("mul", dst(TEMP, 5), src(TEMP, 5), src(TEMP, 4, "w"))
    else:
        p.op("texld", dst(TEMP, 6), src(TEXTURE, 3), src(SAMPLER, 3))
        p.op("lrp", dst(TEMP, 5), src(TEMP, 4, "w"), src(TEMP, 2), src(CONST, C_ABSORB))
        p.op("mad", dst(TEMP, 5, "xyz"), src(TEMP, 6), src(CONST, C_PATTERN), src(TEMP, 5))
        # Premultiplied by the absorption's alpha, for the frame blend.
        p.op("mul", dst(TEMP, 5, "xyz"), src(TEMP, 5), src(CONST, C_ABSORB, "w"))
        p.op("mov", dst(TEMP, 5, "w"), src(CONST, C_ABSORB, "w"))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 5))
    return p.words()


def water_file():
    """Shaded water as one pass of program A, for devices taking material
    files but not pixel programs; textures perturbation, reflection,
    fresnel, pattern."""
    clamp = {1: 3, 2: 3, aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: aw.LINEAR}
    wrap = {aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: aw.LINEAR}
    blocks = [(0, wrap), (1, clamp), (2, clamp), (3, wrap)]
    names = [(name, i, 1) for i, name in enumerate(WATER_CONSTANTS)]
    shaders = [(water_ps(False), names), (water_vs(False), names)]
    # Whole matrices (0x10000) of the material's transforms 0 (noise), 1
    # (reflection) and 2 (pattern); the fresnel coordinate is the program's
    # own.
    texgen = [(0x10000, 0), (0x10001, 1), (2, 0xFFFFFFFF), (0x10003, 2)]
    one = {"ps": 0, "vs": 1, "samplers": [0, 1, 2, 3], "texgen": texgen,
           "render": {RS_ALPHABLENDENABLE: 1, RS_SRCBLEND: BLEND_ONE, RS_DESTBLEND: BLEND_INVSRCALPHA},
           "lighting": 0x1, "flags": 0x1 | PASS_TEX_TRANSFORM}
    return aw.material([aw.grmt(4, 4, 3, CLASS_WATER, masks=(1, 1, 1, 1)), aw.grsn([(FILE_OP_LOAD, 3, None, 0, 0)]),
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
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "map", "environment")
    data = [
        ("ENV_SKY_DOME_VS1", words(sky_dome_vs(1)), "Layer dome of one layer, vs_1_1"),
        ("ENV_SKY_DOME_VS2", words(sky_dome_vs(2)), "Layer dome of two layers, vs_1_1"),
        ("ENV_SKY_CLOUD_VS1", words(cloud_dome_vs(1)), "Cloud dome of one layer, vs_1_1"),
        ("ENV_SKY_CLOUD_VS2", words(cloud_dome_vs(2)), "Cloud dome of two layers, vs_1_1"),
        ("ENV_SKY_DOME_PS1", words(sky_dome_ps(1, False)), "Layer dome of one layer, ps_1_1"),
        ("ENV_SKY_DOME_PS2", words(sky_dome_ps(2, False)), "Layer dome of two layers, ps_1_1"),
        ("ENV_SKY_CLOUD_PS1", words(cloud_dome_ps(1, False)), "Cloud dome of one layer, ps_1_1"),
        ("ENV_SKY_CLOUD_PS2", words(cloud_dome_ps(2, False)), "Cloud dome of two layers, ps_1_1"),
        ("ENV_SKY_FILE_DOME1", sky_file(False, 1), "Material file, layer dome of one layer"),
        ("ENV_SKY_FILE_DOME2", sky_file(False, 2), "Material file, layer dome of two layers"),
        ("ENV_SKY_FILE_CLOUD1", sky_file(True, 1), "Material file, cloud dome of one layer"),
        ("ENV_SKY_FILE_CLOUD2", sky_file(True, 2), "Material file, cloud dome of two layers"),
        ("ENV_WATER_VS_A", words(water_vs(False)), "Shaded water's first pass, vs_1_1"),
        ("ENV_WATER_VS_B", words(water_vs(True)), "The highlight pass, vs_1_1"),
        ("ENV_WATER_PS_A", words(water_ps(False)), "Shaded water's first pass, ps_2_0"),
        ("ENV_WATER_PS_B", words(water_ps(True)), "The highlight pass, ps_2_0"),
        ("ENV_WATER_FILE", water_file(), "Material file, shaded water without pixel programs"),
    ]
    parts = ["// Written by tools/mkenvbuiltins.py; run it again rather than editing.\n",
             '#include "engine/map/environment/envbuiltin.h"\n']
    for name, bytes_, _ in data:
        parts += ["\n", array(name, bytes_)]
    parts.append(names("ENV_SKY_VS_CONSTANTS", SKY_VS_CONSTANTS))
    parts.append(names("ENV_SKY_PS_CONSTANTS", SKY_PS_CONSTANTS))
    parts.append(names("ENV_WATER_CONSTANTS", WATER_CONSTANTS))
    header = ["// Written by tools/mkenvbuiltins.py; run it again rather than editing.\n",
              "// The sky's and the water's shader programs and embedded material files;\n",
              "// what they compute is told in the script.\n",
              "#pragma once\n\n#include <cstdint>\n\n"]
    for name, bytes_, what in data:
        header.append("// %s.\nextern const uint8_t %s[%d];\n" % (what, name, len(bytes_)))
    for name, values in (("ENV_SKY_VS_CONSTANTS", SKY_VS_CONSTANTS), ("ENV_SKY_PS_CONSTANTS", SKY_PS_CONSTANTS),
                         ("ENV_WATER_CONSTANTS", WATER_CONSTANTS)):
        header.append("constexpr uint32_t %s_COUNT = %d;\nextern const char* const %s[%s_COUNT];\n" %
                      (name, len(values), name, name))
    with open(os.path.join(folder, "envbuiltin.cpp"), "w") as f:
        f.write("".join(parts))
    with open(os.path.join(folder, "envbuiltin.h"), "w") as f:
        f.write("".join(header))


if __name__ == "__main__":
    main()
