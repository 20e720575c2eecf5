// Pixel shader programs as GLSL fragment programs. Each instruction becomes
// an assignment to the components its write mask names, of its value
// shifted, saturated and, before 2.0, held within the version's range (-1 to
// 1, -8 to 8 in 1.4; constants are read within -1 to 1 in every 1.x). A co-issued
// pair computes both values before either is written.
//
// Texture coordinates are the interpolated tq_tex sets; before 1.4 a t
// register starts at zero and texture instructions fill it, from 1.4 t
// registers are the coordinates themselves. A sampler without a texture
// reads (0, 0, 0, 1). The result (r0 before 2.0, oC0 from 2.0), saturated,
// then takes the alpha test and fog as a stage chain's result does.
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9glexpr.h"
#include "platform/d3d9/d3d9ps.h"

namespace {

const char s_comp[] = "xyzw";

// Writes a float by its bits, so no digit is lost and infinities or NaNs survive: 1.0 becomes
// uintBitsToFloat(0x3f800000u).
std::string Num(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    char text[40];
    snprintf(text, sizeof(text), "uintBitsToFloat(0x%08xu)", bits);
    return text;
}

// Made for one program and one Run. Run walks the instructions in order, Value turns each into a
// GLSL expression plus any statements needed first, and Store wraps the expression in an
// assignment. It keeps a reference to the program, which must outlive it.
class Translator {
public:
    // Constants defined in the stream are gathered before any text is made, so Register knows each
    // one wherever it is read. Only the low 16 bits of the version count: 0xFFFF0104 becomes
    // 0x104, that is 1.4.
    Translator(const D3d9PsProgram& program, uint32_t kinds, uint32_t projected)
        : m_p(program), m_kinds(kinds), m_projected(projected), m_v((program.version & 0xFFFF)) {
        for (const D3d9PsInstruction& in : program.instructions) {
            if (in.opcode == D3DSIO_DEF) {
                // The index must be below D3D9_PS_CONSTANTS. If a constant is defined twice, the
                // later values win.
                m_defined[in.dest.index] = true;
                memcpy(m_values[in.dest.index], in.values, sizeof(in.values));
            }
        }
    }
    std::string Run(uint32_t alphaFunc, bool fog);

private:
    bool Before14() const { return m_v < 0x104; }
    bool Is20() const { return m_v >= 0x200; }
    // Gives the GLSL name of a register, for reading and for writing. A constant the shader
    // defines is a local c variable, any other comes from the uniform array, and when the version
    // has a range either is read through tq_cc. Unknown types read as zero.
    std::string Register(uint32_t type, uint32_t index) const {
        char text[48];
        switch (type) {
        case D3DSPR_TEMP:
            snprintf(text, sizeof(text), "r%u", index);
            break;
        case D3DSPR_TEXTURE:
            // Before 1.4 a t register is a writable local; later it is the interpolated input
            // itself.
            snprintf(text, sizeof(text), Before14() ? "t%u" : "tq_tex[%u]", index);
            break;
        case D3DSPR_INPUT:
            snprintf(text, sizeof(text), "v%u", index);
            break;
        case D3DSPR_CONST:
            if (m_p.range > 0)
                snprintf(text, sizeof(text), m_defined[index] ? "tq_cc(c%u)" : "tq_cc(tq_psc[%u])", index);
            else
                snprintf(text, sizeof(text), m_defined[index] ? "c%u" : "tq_psc[%u]", index);
            break;
        case D3DSPR_COLOROUT:
            snprintf(text, sizeof(text), "oC%u", index);
            break;
        default:
            snprintf(text, sizeof(text), "vec4(0.0)");
        }
        return text;
    }
    // Applies the swizzle first, then the modifier. The row moves the register index on for matrix
    // operands. Results are a name, a call or a bracketed expression, so a caller may append a
    // swizzle such as ".xyz".
    std::string Source(const D3d9PsSource& s, uint32_t row = 0) const {
        std::string text = Register(s.type, s.index + row);
        if (s.swizzle != D3D9_SWIZZLE_IDENTITY) {
            text = "(" + text + ").";
            for (uint32_t c = 0; c < 4; ++c)
                text += s_comp[s.Component(c)];
        }
        switch (s.modifier) {
        case D3DSPSM_NEG:
            return "(-" + text + ")";
        case D3DSPSM_BIAS:
            return "(" + text + " - 0.5)";
        case D3DSPSM_BIASNEG:
            return "(0.5 - " + text + ")";
        // Expands 0..1 to -1..1, so 0.75 reads as 0.5; the next case is its negative.
        case D3DSPSM_SIGN:
            return "(2.0 * " + text + " - 1.0)";
        case D3DSPSM_SIGNNEG:
            return "(1.0 - 2.0 * " + text + ")";
        case D3DSPSM_COMP:
            return "(1.0 - " + text + ")";
        case D3DSPSM_X2:
            return "(2.0 * " + text + ")";
        case D3DSPSM_X2NEG:
            return "(-2.0 * " + text + ")";
        case D3DSPSM_DZ:
            return "tq_dz(" + text + ")";
        case D3DSPSM_DW:
            return "tq_dw(" + text + ")";
        default:
            return text;
        }
    }
    // Calls the function Run writes for that sampler, so callers need not know the texture's kind.
    // The sampler must be in samplerMask, or the function does not exist. A bias of 0.0 keeps the
    // normal mip level.
    std::string Sample(uint32_t sampler, const std::string& coord, const std::string& bias = "0.0") const {
        return "tq_sample" + std::to_string(sampler) + "(" + coord + ", " + bias + ")";
    }
    static std::string Tc(uint32_t n) { return "tq_tex[" + std::to_string(n) + "]"; }
    // The statements before an instruction's value, and the value; empty
    // for instructions that write no register.
    std::string Value(const D3d9PsInstruction& in, std::string* pre);
    std::string Store(const D3d9PsInstruction& in, const std::string& value) const;

    const D3d9PsProgram& m_p;
    // m_kinds has two bits for each sampler (1 is 2D, 2 is cube, otherwise none), m_projected one
    // bit for each stage, and m_v the version as major and minor bytes.
    uint32_t m_kinds, m_projected, m_v;
    uint32_t m_pad = 0;  // the texm3x row a pad instruction computes
    bool m_defined[D3D9_PS_CONSTANTS] = {};
    float m_values[D3D9_PS_CONSTANTS][4] = {};
};

// Must be called once for each instruction and in stream order, as m_pad carries over from one
// call to the next. The caller has to emit pre even when the value is empty: discards, matrix rows
// and depth live there.
std::string Translator::Value(const D3d9PsInstruction& in, std::string* pre) {
    // Pads fill rows 0 and 1 in turn, and the instruction that ends the matrix writes its fixed
    // last row. Since that one is no pad, it resets the count and the next matrix starts at row 0.
    if (in.opcode != D3DSIO_TEXM3x2PAD && in.opcode != D3DSIO_TEXM3x3PAD)
        m_pad = 0;
    auto s = [&](uint32_t i) { return Source(in.source[i]); };
    // In the texture instructions before 1.4 the destination number also selects the coordinate
    // set, the sampler and the bump matrix.
    uint32_t n = in.dest.index;
    std::string tc = Tc(n), ns = std::to_string(n);
    // Ops with a common translation are answered here; an empty text means the op is left to the
    // switch.
    std::string shared = D3d9GlSharedValue(
        in.opcode, [&](uint32_t i, uint32_t row) { return Source(in.source[i], row); }, ".x");
    if (!shared.empty())
        return shared;
    switch (in.opcode) {
    case D3DSIO_CND:
        // mix with a boolean vector selects for each component and does not blend: above 0.5 gives
        // source 1, exactly 0.5 gives source 2.
        return "mix(" + s(2) + ", " + s(1) + ", greaterThan(" + s(0) + ", vec4(0.5)))";
    case D3DSIO_CMP:
        // Here the boundary belongs to source 1: a component equal to zero passes.
        return "mix(" + s(2) + ", " + s(1) + ", greaterThanEqual(" + s(0) + ", vec4(0.0)))";
    case D3DSIO_BEM:
        // The matrix is stored as x, y, z, w with x and z feeding u, y and w feeding v: u = s0.x +
        // b.x * s1.x + b.z * s1.y.
        return "vec4(" + s(0) + ".x + dot(tq_bump[" + ns + "].xz, " + s(1) + ".xy), " + s(0) + ".y + dot(tq_bump[" +
               ns + "].yw, " + s(1) + ".xy), 0.0, 0.0)";
    case D3DSIO_DP2ADD:
        // The scalar is spread over all four components, so any write mask picks the same value.
        return "vec4(dot(" + s(0) + ".xy, " + s(1) + ".xy) + " + s(2) + ".x)";
    case D3DSIO_TEXCOORD:
        // Before 1.4 the coordinates are read as a colour and so clamped to 0..1. From 1.4 they
        // pass unclamped, and Store leaves out its range limit for them too.
        if (Before14())
            return "vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0)";
        return "vec4((" + s(0) + ").xyz, 1.0)";
    case D3DSIO_TEX:
        // From 2.0 the sampler is an operand of its own, source 1, and the coordinates are source
        // 0.
        if (Is20()) {
            std::string c = s(0);
            if (in.control == D3DSI_TEXLD_PROJECT)
                return Sample(in.source[1].index, "tq_proj(" + c + ")");
            // The w of the coordinates is the level bias.
            if (in.control == D3DSI_TEXLD_BIAS)
                return Sample(in.source[1].index, c, "(" + c + ").w");
            return Sample(in.source[1].index, c);
        }
        // In 1.4 the coordinates come from the source, but the sampler is still the number of the
        // destination.
        if (!Before14())
            return Sample(n, s(0));
        // These versions cannot ask for projection themselves; it comes from the stage state
        // passed in as projected bits.
        return Sample(n, m_projected & (1u << n) ? "tq_proj(" + tc + ")" : tc);
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML: {
        // The earlier result in source 0 moves u and v of this stage by the bump matrix, while z
        // and w stay as they were.
        std::string coord = "vec4(" + tc + ".x + dot(tq_bump[" + ns + "].xz, " + s(0) + ".xy), " + tc +
                            ".y + dot(tq_bump[" + ns + "].yw, " + s(0) + ".xy), " + tc + ".zw)";
        if (in.opcode == D3DSIO_TEXBEM)
            return Sample(n, coord);
        // Scales the texel by z * scale + offset, held within 0..1: z 0.5 with scale 1 and offset
        // 0.25 gives 0.75.
        return Sample(n, coord) + " * clamp(" + s(0) + ".z * tq_bumpL[" + ns + "].x + tq_bumpL[" + ns +
               "].y, 0.0, 1.0)";
    }
    case D3DSIO_TEXREG2AR:
        // Alpha serves as u and red as v.
        return Sample(n, "vec4(" + s(0) + ".wx, 0.0, 1.0)");
    case D3DSIO_TEXREG2GB:
        return Sample(n, "vec4(" + s(0) + ".yz, 0.0, 1.0)");
    case D3DSIO_TEXREG2RGB:
        return Sample(n, "vec4(" + s(0) + ".xyz, 1.0)");
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x3PAD:
        *pre += "    tq_m[" + std::to_string(m_pad++) + "] = dot(" + tc + ".xyz, " + s(0) + ".xyz);\n";
        // A pad only leaves its row in tq_m; the empty value tells Run to write no register.
        return "";
    case D3DSIO_TEXM3x2TEX:
        *pre += "    tq_m[1] = dot(" + tc + ".xyz, " + s(0) + ".xyz);\n";
        return Sample(n, "vec4(tq_m[0], tq_m[1], 0.0, 1.0)");
    // The depth is row 0 over row 1, with 1.0, the far end, for a zero divisor. No register is
    // written; Run passes tq_depth on at the end.
    case D3DSIO_TEXM3x2DEPTH:
        *pre += "    tq_m[1] = dot(" + tc + ".xyz, " + s(0) + ".xyz);\n"
                "    tq_depth = tq_m[1] == 0.0 ? 1.0 : tq_m[0] / tq_m[1];\n";
        return "";
    case D3DSIO_TEXM3x3:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC: {
        *pre += "    tq_m[2] = dot(" + tc + ".xyz, " + s(0) + ".xyz);\n";
        // The three dot products form the transformed vector, which is the result itself, the
        // lookup coordinates, or the normal for a reflection.
        std::string normal = "vec4(tq_m[0], tq_m[1], tq_m[2], 1.0)";
        if (in.opcode == D3DSIO_TEXM3x3)
            return normal;
        if (in.opcode == D3DSIO_TEXM3x3TEX)
            return Sample(n, normal);
        // The eye vector is either source 1 or the w components of the three coordinate sets of
        // the matrix, which needs n to be at least 2.
        std::string eye = in.opcode == D3DSIO_TEXM3x3SPEC
                              ? s(1) + ".xyz"
                              : "vec3(" + Tc(n - 2) + ".w, " + Tc(n - 1) + ".w, " + tc + ".w)";
        return Sample(n, "tq_reflect(vec3(tq_m[0], tq_m[1], tq_m[2]), " + eye + ")");
    }
    case D3DSIO_TEXDP3:
        return "vec4(dot(" + tc + ".xyz, " + s(0) + ".xyz))";
    case D3DSIO_TEXDP3TEX:
        return Sample(n, "vec4(dot(" + tc + ".xyz, " + s(0) + ".xyz), 0.0, 0.0, 1.0)");
    // The destination is the register tested, not one written. Before 2.0 its x, y and z count;
    // from 2.0 the write mask chooses the components.
    case D3DSIO_TEXKILL: {
        std::string reg = Before14() ? tc : Register(in.dest.type, n);
        std::string mask = Is20() ? "" : "xyz";
        if (Is20()) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (in.dest.mask & (1u << c))
                    mask += s_comp[c];
            }
        }
        // lessThan works only on vectors, so a mask of one component needs a plain comparison.
        std::string zero = mask.size() == 1 ? "0.0" : "vec" + std::to_string(mask.size()) + "(0.0)";
        if (mask.size() == 1)
            *pre += "    if (" + reg + "." + mask + " < 0.0) discard;\n";
        else
            *pre += "    if (any(lessThan(" + reg + "." + mask + ", " + zero + "))) discard;\n";
        return "";
    }
    case D3DSIO_TEXDEPTH:
        *pre += "    tq_depth = r5.y == 0.0 ? 1.0 : r5.x / r5.y;\n";
        return "";
    default:
        return "";
    }
}

// The order is shift, saturate, range. In a version with a range of 1, 0.75 shifted by 1 becomes
// 1.5 and is then held at 1.0. A shift of -1 divides by 2.0; the added ".0" makes the number a
// float literal.
std::string Translator::Store(const D3d9PsInstruction& in, const std::string& value) const {
    const D3d9PsDest& d = in.dest;
    std::string v = value;
    if (d.shift > 0)
        v = "(" + v + ") * " + std::to_string(1 << d.shift) + ".0";
    else if (d.shift < 0)
        v = "(" + v + ") / " + std::to_string(1 << -d.shift) + ".0";
    if (d.saturate)
        v = "clamp(" + v + ", 0.0, 1.0)";
    // Texture coordinates of texcrd keep their range.
    if (m_p.range > 0 && !(in.opcode == D3DSIO_TEXCOORD && !Before14()))
        v = "tq_cl(" + v + ")";
    // Depth is a single number: only x is used and the write mask is ignored.
    if (d.type == D3DSPR_DEPTHOUT)
        return "    tq_depth = (" + v + ").x;\n";
    std::string mask;
    for (uint32_t c = 0; c < 4; ++c) {
        if (d.mask & (1u << c))
            mask += s_comp[c];
    }
    // The same mask on both sides puts each component in its own place, as in "r0.xw =
    // (value).xw", so the value has to be a vec4.
    return "    " + Register(d.type, d.index) + "." + mask + " = (" + v + ")." + mask + ";\n";
}

const char* Compare(uint32_t func) {
    static const char* const s_compare[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
    return func < 9 ? s_compare[func] : "true";
}

// Assembles the program in the order GLSL needs: inputs and helpers, sampler functions, registers
// and constants, then the instructions and the output steps.
std::string Translator::Run(uint32_t alphaFunc, bool fog) {
    std::string s = "#version 330 core\n"
                    "in vec4 tq_diffuse;\nin vec4 tq_specular;\nin vec4 tq_tex[8];\nin float tq_fog;\n"
                    "uniform vec4 tq_psc[32];\nuniform vec4 tq_bump[8];\nuniform vec4 tq_bumpL[8];\n"
                    "uniform float tq_alphaRef;\nuniform vec4 tq_fogColor;\n"
                    "out vec4 tq_colour;\n";
    char line[200];
    // Used by Store only when the range is above zero.
    s += "vec4 tq_cl(vec4 x) { return clamp(x, -" + Num(m_p.range) + ", " + Num(m_p.range) + "); }\n";
    s += "vec4 tq_cc(vec4 x) { return clamp(x, -1.0, 1.0); }\n";
    // tq_reflect divides by dot(n, n), so the normal from the matrix rows need not have unit
    // length.
    s += "vec4 tq_proj(vec4 c) { return vec4(c.xyz / c.w, 1.0); }\n"
         "vec4 tq_dz(vec4 c) { return vec4(c.xy / c.z, 1.0, 1.0); }\n"
         "vec4 tq_dw(vec4 c) { return vec4(c.xy / c.w, 1.0, 1.0); }\n"
         "vec4 tq_reflect(vec3 n, vec3 e) { return vec4(2.0 * n * dot(n, e) / dot(n, n) - e, 1.0); }\n";
    for (uint32_t i = 0; i < D3D9_PS_SAMPLERS; ++i) {
        if (!(m_p.samplerMask & (1u << i)))
            continue;
        // Two bits for each sampler: kinds of 9 (binary 1001) means sampler 0 is 2D and sampler 1
        // a cube. The guard keeps the shift below 32 bits.
        uint32_t kind = i < 16 ? m_kinds >> (2 * i) & 3 : 0;
        if (kind == 1) {
            snprintf(line, sizeof(line),
                     "uniform sampler2D tq_s%u;\n"
                     "vec4 tq_sample%u(vec4 c, float b) { return texture(tq_s%u, c.xy, b); }\n",
                     i, i, i);
        } else if (kind == 2) {
            snprintf(line, sizeof(line),
                     "uniform samplerCube tq_s%u;\n"
                     "vec4 tq_sample%u(vec4 c, float b) { return texture(tq_s%u, c.xyz, b); }\n",
                     i, i, i);
        } else {
            // Has the same signature but declares no uniform, so the instruction text is the same
            // with or without a texture.
            snprintf(line, sizeof(line), "vec4 tq_sample%u(vec4 c, float b) { return vec4(0.0, 0.0, 0.0, 1.0); }\n",
                     i);
        }
        s += line;
    }
    // tq_depth begins as the fragment's own depth, so a path that never assigns it leaves the
    // depth unchanged.
    s += "void main() {\n"
         "    float tq_m[3] = float[3](0.0, 0.0, 0.0);\n"
         "    float tq_depth = gl_FragCoord.z;\n"
         "    vec4 v0 = tq_diffuse;\n"
         "    vec4 v1 = tq_specular;\n";
    // Temporaries by version: 12 from 2.0, 2 before 1.4, and 6 in 1.4. They start at zero because
    // a GLSL local is otherwise undefined.
    uint32_t temps = Is20() ? 12 : Before14() ? 2 : 6;
    for (uint32_t r = 0; r < temps; ++r)
        s += "    vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    if (Before14()) {
        for (uint32_t t = 0; t < 4; ++t)
            s += "    vec4 t" + std::to_string(t) + " = vec4(0.0);\n";
    }
    if (Is20()) {
        // All four outputs exist so that writes to them compile, but only oC0 reaches the target.
        for (uint32_t o = 0; o < 4; ++o)
            s += "    vec4 oC" + std::to_string(o) + " = vec4(0.0);\n";
    }
    // Declared ahead of the instructions, so a definition holds for the whole shader and takes the
    // place of the uniform with its number.
    for (uint32_t c = 0; c < D3D9_PS_CONSTANTS; ++c) {
        if (m_defined[c]) {
            const float* v = m_values[c];
            s += "    vec4 c" + std::to_string(c) + " = vec4(" + Num(v[0]) + ", " + Num(v[1]) + ", " + Num(v[2]) +
                 ", " + Num(v[3]) + ");\n";
        }
    }
    const auto& list = m_p.instructions;
    for (size_t i = 0; i < list.size(); ++i) {
        const D3d9PsInstruction& in = list[i];
        // These produce no statement; the definitions were already taken in by the constructor.
        if (in.opcode == D3DSIO_DEF || in.opcode == D3DSIO_DCL || in.opcode == D3DSIO_PHASE ||
            in.opcode == D3DSIO_NOP)
            continue;
        std::string pre;
        std::string value = Value(in, &pre);
        s += pre;
        if (value.empty())
            continue;
        // The flag sits on the second instruction of a pair, so the first has to look ahead.
        bool paired = i + 1 < list.size() && list[i + 1].coIssue;
        if (!paired) {
            s += Store(in, value);
            continue;
        }
        // Both values of a co-issued pair before either write.
        const D3d9PsInstruction& next = list[i + 1];
        // Called after the first value, keeping stream order. The braces around the pair let every
        // pair reuse the names tq_a and tq_b.
        std::string nextPre;
        std::string nextValue = Value(next, &nextPre);
        s += nextPre;
        s += "    {\n    vec4 tq_a = " + value + ";\n    vec4 tq_b = " + nextValue + ";\n";
        s += Store(in, "tq_a") + Store(next, "tq_b") + "    }\n";
        // The partner has been written here, so the loop must not meet it again.
        ++i;
    }
    s += std::string("    vec4 cur = clamp(") + (Is20() ? "oC0" : "r0") + ", 0.0, 1.0);\n";
    // The test sees the clamped alpha, and functions 0 and 8 add nothing.
    if (alphaFunc == 1)
        s += "    discard;\n";
    else if (alphaFunc >= 2 && alphaFunc <= 7)
        s += std::string("    if (!(floor(cur.a * 255.0 + 0.5) ") + Compare(alphaFunc) + " tq_alphaRef)) discard;\n";
    // Comes after the test and changes only the colour.
    if (fog)
        s += "    cur.rgb = mix(tq_fogColor.rgb, cur.rgb, clamp(tq_fog, 0.0, 1.0));\n";
    // Written only when the shader sets depth: a program that assigns gl_FragDepth anywhere must
    // do so on every path, and doing it needlessly prevents early depth tests.
    if (m_p.writesDepth)
        s += "    gl_FragDepth = clamp(tq_depth, 0.0, 1.0);\n";
    s += "    tq_colour = cur;\n}\n";
    return s;
}

}  // namespace

std::string D3d9GlPixelSource(const D3d9PsProgram& program, uint32_t samplerKinds, uint32_t projected,
                              uint32_t alphaFunc, bool fog) {
    // The translator is a temporary, so its reference to the program is used only during this
    // call.
    return Translator(program, samplerKinds, projected).Run(alphaFunc, fog);
}
