#!/usr/bin/env python3
"""Writes engine/services/postproc/postprocbuiltin.cpp: the material files
of the screen post-processing passes, as byte arrays.

Every pass draws a unit square (or grid) whose vertex program puts it over
the whole target, corner (0, 0) at the top left, and hands the pixel shader
the square's position moved by half a texel of the destination, so that a
destination pixel reads its own texel centre. Samplers filter linearly and
clamp at the edges.

- downsample: four taps one source texel off the centre of each 4 x 4 block,
  each a bilinear 2 x 2 average: the block's mean.
- blur: four taps half a texel off the centre: a [1 2 1] / 4 tent both ways.
- motion blur: the previous frame with alpha = the first range value, blended
  over the new one.
- copy: the source as it is.
- bloom: scene + bloom x BloomAmount; soft bloom: scene + bloom x amount x
  (1 - scene); saturation: the luminance (0.299, 0.587, 0.114) mixed back by
  PostProcSaturation; tint: colour x (1 - comp x strength), comp being
  1 - tint colour; distortion: the texture coordinate's x moved by
  amplitude x sin(frequency x y + phase) before the tint pass's work."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worldlib import amatwriter as aw  # noqa: E402
from worldlib.amatwriter import CONST, TEMP, TEXTURE, INPUT, SAMPLER, COLOROUT, RASTOUT, TEXCRDOUT, dst, src  # noqa: E402,F401

aw.OPS.setdefault("sincos", 37)

ADDRESSU, ADDRESSV, CLAMP = 1, 2, 3
ALPHABLENDENABLE, SRCBLEND, DESTBLEND = 27, 19, 20
SRCALPHA, INVSRCALPHA = 5, 6
PASS_FLAGS = 0x60  # no depth test, no depth write


def vertex_program(factor):
    """vs_1_1: the square over the target; texture coordinate = position +
    factor x the dims constant in c1."""
    p = aw.Program("vs", 1, 1)
    p.dcl(0x80000000, dst(INPUT, 0))
    p.define(0, (2.0, -2.0, 0.0, 0.0))
    p.define(2, (-1.0, 1.0, 0.0, 1.0))
    p.define(3, (factor, factor, 0.0, 0.0))
    p.op("mad", dst(RASTOUT, 0), src(INPUT, 0), src(CONST, 0), src(CONST, 2))
    p.op("mul", dst(TEMP, 0), src(CONST, 1), src(CONST, 3))
    p.op("add", dst(TEXCRDOUT, 0, "xy"), src(INPUT, 0), src(TEMP, 0))
    return p.words()


def _ps(samplers):
    p = aw.Program("ps", 2, 0)
    p.dcl(0x80000000, dst(TEXTURE, 0, "xy"))
    for i in range(samplers):
        p.dcl(0x90000000, dst(SAMPLER, i))
    return p


def four_taps(offset):
    """The mean of four bilinear taps at (+-offset, +-offset) texels, the
    texel size in c0."""
    p = _ps(1)
    p.define(1, (offset, offset, -offset, -offset))
    p.define(2, (0.25, 0.25, 0.25, 0.25))
    p.op("mul", dst(TEMP, 0), src(CONST, 0, "xyxy"), src(CONST, 1))
    for reg, swz in ((1, "xyxy"), (2, "zwzw"), (3, "xwxw"), (4, "zyzy")):
        p.op("add", dst(TEMP, reg, "xy"), src(TEXTURE, 0), src(TEMP, 0, swz))
    for reg in (1, 2, 3, 4):
        p.op("texld", dst(TEMP, reg), src(TEMP, reg), src(SAMPLER, 0))
    p.op("add", dst(TEMP, 0), src(TEMP, 1), src(TEMP, 2))
    p.op("add", dst(TEMP, 0), src(TEMP, 0), src(TEMP, 3))
    p.op("add", dst(TEMP, 0), src(TEMP, 0), src(TEMP, 4))
    p.op("mul", dst(TEMP, 0), src(TEMP, 0), src(CONST, 2))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def copy():
    p = _ps(1)
    p.op("texld", dst(TEMP, 0), src(TEXTURE, 0), src(SAMPLER, 0))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def motion():
    """The previous frame at the first range value's opacity (c0.w)."""
    p = _ps(1)
    p.op("texld", dst(TEMP, 0), src(TEXTURE, 0), src(SAMPLER, 0))
    p.op("mov", dst(TEMP, 0, "w"), src(CONST, 0, "w"))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


# Registers of the final passes' constants.
C_BLOOM, C_SAT, C_TINT, C_LUMA, C_COMP, C_DISTORT, C_SIN1, C_SIN2, C_ONE = range(9)


def final(kind):
    """kind: "bloom", "soft", "saturation", "tint" or "distort"."""
    p = _ps(2)
    p.define(C_LUMA, (0.299, 0.587, 0.114, 0.0))
    p.define(C_ONE, (1.0, 1.0, 1.0, 1.0))
    uv = src(TEXTURE, 0)
    if kind == "distort":
        p.define(C_SIN1, (-1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668))
        p.define(C_SIN2, (-0.020833334, -0.125, 1.0, 0.5))
        p.op("mad", dst(TEMP, 5, "x"), src(TEXTURE, 0, "y"), src(CONST, C_DISTORT, "y"), src(CONST, C_DISTORT, "z"))
        p.op("sincos", dst(TEMP, 6, "xy"), src(TEMP, 5, "x"), src(CONST, C_SIN1), src(CONST, C_SIN2))
        p.op("mov", dst(TEMP, 7), src(TEXTURE, 0))
        p.op("mad", dst(TEMP, 7, "x"), src(TEMP, 6, "y"), src(CONST, C_DISTORT, "x"), src(TEXTURE, 0, "x"))
        uv = src(TEMP, 7)
    p.op("texld", dst(TEMP, 0), uv, src(SAMPLER, 0))
    p.op("texld", dst(TEMP, 1), uv, src(SAMPLER, 1))
    p.op("mul", dst(TEMP, 1), src(TEMP, 1), src(CONST, C_BLOOM))
    if kind == "soft":
        p.op("add", dst(TEMP, 2), src(CONST, C_ONE), src(TEMP, 0, modifier="neg"))
        p.op("mad", dst(TEMP, 0, "xyz"), src(TEMP, 1), src(TEMP, 2), src(TEMP, 0))
    else:
        p.op("add", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(TEMP, 1))
    if kind in ("saturation", "tint", "distort"):
        p.op("dp3", dst(TEMP, 2), src(TEMP, 0), src(CONST, C_LUMA))
        p.op("lrp", dst(TEMP, 0, "xyz"), src(CONST, C_SAT), src(TEMP, 0), src(TEMP, 2))
    if kind in ("tint", "distort"):
        p.op("mul", dst(TEMP, 3), src(CONST, C_COMP), src(CONST, C_COMP, "w"))
        p.op("mul", dst(TEMP, 3), src(TEMP, 0), src(TEMP, 3))
        p.op("add", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(TEMP, 3, modifier="neg"))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


FINAL_CONSTANTS = [("BloomAmount", C_BLOOM, 1), ("PostProcSaturation", C_SAT, 1), ("PostProcTintColor", C_TINT, 1),
                   ("PostProcTintColorComp", C_COMP, 1), ("DistortAFT", C_DISTORT, 1)]


def material(ps, ps_constants, vs_factor, vs_constant, textures, blend=False):
    block = {aw.MAGFILTER: aw.LINEAR, aw.MINFILTER: aw.LINEAR, aw.MIPFILTER: 0, ADDRESSU: CLAMP, ADDRESSV: CLAMP}
    blocks = [(i, dict(block)) for i in range(textures)]
    shaders = [(ps, ps_constants), (vertex_program(vs_factor), [(vs_constant, 1, 1)])]
    render = {ALPHABLENDENABLE: 1, SRCBLEND: SRCALPHA, DESTBLEND: INVSRCALPHA} if blend else {}
    passes = [{"ps": 0, "vs": 1, "samplers": list(range(textures)), "render": render, "texgen": [], "lighting": 0,
               "flags": PASS_FLAGS}]
    layers = [(0 if i == 0 else 3, 0, None, 0, i) for i in range(textures)]
    return aw.material([aw.grmt(1, textures, 0, 4 if blend else 0, bits=0x80 if blend else 0),
                        aw.grsn(layers), aw.dx9s(blocks, shaders, [("high", 0x200, 0x101, passes)])])


def files():
    """By the passes' order in postprocint.h."""
    blur = material(four_taps(0.5), [("BlurParams", 0, 1)], 0.5, "BlurParams", 1)
    return [
        ("DOWNSAMPLE", material(four_taps(1.0), [("ScreenDimsInv", 0, 1)], 2.0, "ScreenDimsInv", 1), 1),
        ("BLUR", blur, 1),
        ("BLUR", blur, 1),
        ("MOTION", material(motion(), [("MotionBlur", 0, 1)], 0.5, "ScreenDimsInv", 1, blend=True), 1),
        ("COPY", material(copy(), [("ScreenDimsInv", 0, 1)], 0.5, "ScreenDimsInv", 1), 1),
        ("BLOOM", material(final("bloom"), FINAL_CONSTANTS, 0.5, "ScreenDimsInv", 2), 2),
        ("SOFT_BLOOM", material(final("soft"), FINAL_CONSTANTS, 0.5, "ScreenDimsInv", 2), 2),
        ("SATURATION", material(final("saturation"), FINAL_CONSTANTS, 0.5, "ScreenDimsInv", 2), 2),
        ("TINT", material(final("tint"), FINAL_CONSTANTS, 0.5, "ScreenDimsInv", 2), 2),
        ("DISTORT", material(final("distort"), FINAL_CONSTANTS, 0.5, "ScreenDimsInv", 2), 2),
    ]


def array(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "static const uint8_t %s[%d] = {\n%s\n};\n" % (name, len(data), "\n".join(rows))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "services", "postproc",
                       "postprocbuiltin.cpp")
    parts = ["// Written by tools/mkpostprocbuiltins.py; run it again rather than editing.\n",
             '#include "engine/services/postproc/postprocbuiltin.h"\n\n']
    written = set()
    entries = []
    for name, data, textures in files():
        cname = "POSTPROC_MATERIAL_" + name
        if cname not in written:
            parts += [array(cname, data), "\n"]
            written.add(cname)
        entries.append("    {%s, sizeof %s, %d},\n" % (cname, cname, textures))
    parts.append("const PostProcBuiltinFile POSTPROC_BUILTIN_FILES[POSTPROC_BUILTIN_COUNT] = {\n")
    parts += entries
    parts.append("};\n")
    with open(out, "w") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    main()
