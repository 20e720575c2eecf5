// Vertex shader token streams as GLSL vertex programs. The program is
// decoded and checked first; then every instruction becomes one assignment
// to the components its write mask names.
//
// Constants are rows of a uniform block of 256 registers (a matrix op takes
// consecutive registers as the rows that give x, y, z and w); registers a
// program defines are its own values, also when reached through a0, and a
// read outside the file gives zero. a0 takes the value rounded down (vs_1_1
// mov; blend byte k times 3 * 256 / 255 reaches bone row 3k) or to nearest
// (vs_2_0 mova). Colour outputs are saturated. Outputs a program does not
// write read as: oD0 opaque white (an unlit vertex shows its texture as it
// is), oD1 zero, oTn (0, 0, 0, 1) and oFog 1 (no haze).
//
// The position then leaves Direct3D's conventions for GL's: user clip
// planes are taken in clip space, the depth bias moves z by bias * w, the
// half-pixel shift moves x and y by one pixel's half in the viewport, y is
// flipped so that the target's row 0 stays the picture's top, and z from 0
// to w becomes -w to w where the device has no clip control.
//
// vs_2_0's flow control is static: boolean and integer constants are the
// program's own (defb, defi; any other reads false and 0), so an if tests
// a literal and a loop runs a literal count (clamped to 0..255) from its
// start by its step in aL (clamped to 0..255 and -128..127). Subroutines become functions, and the registers
// they share with the main program live outside main.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9glexpr.h"
#include "platform/d3d9/d3d9glint.h"

namespace {

const char s_comp[] = "xyzw";

std::string Hex(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    char text[16];
    snprintf(text, sizeof(text), "0x%08xu", bits);
    return text;
}

class Translator {
public:
    Translator(const D3d9ShaderProgram& program, bool clipControl, bool clipDistances)
        : m_program(program), m_clipControl(clipControl), m_clipDistances(clipDistances) {
        for (const D3d9ShaderInstruction& in : program.instructions) {
            if (in.opcode == D3DSIO_DEF) {
                m_defined[in.dest.index] = true;
                memcpy(m_values[in.dest.index], in.values, sizeof(in.values));
            } else if (in.opcode == D3DSIO_DEFI) {
                memcpy(m_integers[in.dest.index], in.integers, sizeof(in.integers));
            } else if (in.opcode == D3DSIO_DEFB) {
                m_bools[in.dest.index] = in.integers[0] != 0;
            }
        }
    }
    std::string Run();

private:
    std::string DefValue(uint32_t index) const {
        const float* v = m_values[index];
        return "uintBitsToFloat(uvec4(" + Hex(v[0]) + ", " + Hex(v[1]) + ", " + Hex(v[2]) + ", " + Hex(v[3]) + "))";
    }
    // The register a source names, row k of it for matrix ops.
    std::string Register(const D3d9ShaderSource& s, uint32_t row) const {
        char text[48];
        uint32_t index = s.index + row;
        switch (s.type) {
        case D3DSPR_TEMP:
            snprintf(text, sizeof(text), "r%u", index);
            break;
        case D3DSPR_INPUT:
            snprintf(text, sizeof(text), "tq_v%u", index);
            break;
        default:
            if (s.relative && s.relativeLoop)
                snprintf(text, sizeof(text), "tq_cr(tq_aL + %u)", index);
            else if (s.relative)
                snprintf(text, sizeof(text), "tq_cr(a0.%c + %u)", s_comp[s.relativeComponent], index);
            else if (m_defined[index])
                snprintf(text, sizeof(text), "c%u", index);
            else
                snprintf(text, sizeof(text), "tq_c[%u]", index);
        }
        return text;
    }
    std::string Source(const D3d9ShaderSource& s, uint32_t row = 0) const {
        std::string text = Register(s, row);
        if (s.swizzle != D3D9_SWIZZLE_IDENTITY) {
            text += '.';
            for (uint32_t c = 0; c < 4; ++c)
                text += s_comp[s.Component(c)];
        }
        return s.modifier == D3DSPSM_NEG ? "(-" + text + ")" : text;
    }
    static std::string Dest(const D3d9ShaderDest& d) {
        char text[16];
        switch (d.type) {
        case D3DSPR_TEMP:
            snprintf(text, sizeof(text), "r%u", d.index);
            return text;
        case D3DSPR_ADDR:
            return "a0";
        case D3DSPR_RASTOUT:
            return d.index == 0 ? "oPos" : d.index == 1 ? "oFog" : "oPts";
        case D3DSPR_ATTROUT:
            snprintf(text, sizeof(text), "oD%u", d.index);
            return text;
        default:
            snprintf(text, sizeof(text), "oT%u", d.index);
            return text;
        }
    }
    std::string Value(const D3d9ShaderInstruction& in) const;
    std::string Instruction(const D3d9ShaderInstruction& in) const;
    // Instructions [from, to) as statements, flow control as blocks.
    std::string Body(uint32_t from, uint32_t to);

    const D3d9ShaderProgram& m_program;
    bool m_clipControl;
    bool m_clipDistances;
    bool m_defined[D3D9_VS_CONSTANTS] = {};
    float m_values[D3D9_VS_CONSTANTS][4] = {};
    int32_t m_integers[D3D9_VS_INT_CONSTANTS][4] = {};
    bool m_bools[D3D9_VS_BOOL_CONSTANTS] = {};
    uint32_t m_loops = 0;
};

std::string Translator::Body(uint32_t from, uint32_t to) {
    std::string s, step;
    const auto& list = m_program.instructions;
    for (uint32_t n = from; n < to && n < list.size(); ++n) {
        const D3d9ShaderInstruction& in = list[n];
        const uint32_t k = in.sourceCount ? in.source[in.sourceCount - 1].index : 0;
        std::string loop = "tq_n" + std::to_string(m_loops);
        auto count = [&]() { return std::to_string(std::clamp(m_integers[k][0], 0, D3D9_VS_LOOP_MAX)); };
        switch (in.opcode) {
        case D3DSIO_IF:
            s += std::string("    if (") + (m_bools[k] ? "true" : "false") + ") {\n";
            break;
        case D3DSIO_ELSE:
            s += "    } else {\n";
            break;
        case D3DSIO_ENDIF:
        case D3DSIO_ENDREP:
            s += "    }\n";
            break;
        case D3DSIO_REP:
            ++m_loops;
            s += "    for (int " + loop + " = 0; " + loop + " < " + count() + "; ++" + loop + ") {\n";
            break;
        case D3DSIO_LOOP:
            ++m_loops;
            step = std::to_string(std::clamp(m_integers[k][2], D3D9_VS_LOOP_STEP_MIN, D3D9_VS_LOOP_STEP_MAX));
            s += "    tq_aL = " + std::to_string(std::clamp(m_integers[k][1], 0, D3D9_VS_LOOP_START_MAX)) +
                 ";\n    for (int " + loop + " = 0; " + loop +
                 " < " + count() + "; ++" + loop + ") {\n";
            break;
        case D3DSIO_ENDLOOP:
            s += "    tq_aL += " + step + ";\n    }\n";
            break;
        case D3DSIO_CALL:
            s += "    tq_l" + std::to_string(in.source[0].index) + "();\n";
            break;
        case D3DSIO_CALLNZ:
            if (m_bools[k])
                s += "    tq_l" + std::to_string(in.source[0].index) + "();\n";
            break;
        default:
            s += Instruction(in);
        }
    }
    return s;
}

// The value of an instruction as a vec4, before its write mask.
std::string Translator::Value(const D3d9ShaderInstruction& in) const {
    auto s = [&](uint32_t i) { return Source(in.source[i]); };
    auto scalar = [&](uint32_t i) { return s(i) + ".w"; };
    bool v20 = m_program.version == D3D9_VS_VERSION_20;
    std::string shared = D3d9GlSharedValue(
        in.opcode == D3DSIO_MOVA ? (uint32_t)D3DSIO_MOV : in.opcode,
        [&](uint32_t i, uint32_t row) { return Source(in.source[i], row); }, ".w");
    if (!shared.empty())
        return shared;
    switch (in.opcode) {
    case D3DSIO_SLT:
        return "vec4(lessThan(" + s(0) + ", " + s(1) + "))";
    case D3DSIO_SGE:
        return "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))";
    case D3DSIO_EXPP:
        return v20 ? "vec4(exp2(" + scalar(0) + "))" : "tq_expp(" + scalar(0) + ")";
    case D3DSIO_LOGP:
        return v20 ? "vec4(log2(abs(" + scalar(0) + ")))" : "tq_logp(" + scalar(0) + ")";
    case D3DSIO_LIT:
        return "tq_lit(" + s(0) + ")";
    case D3DSIO_DST:
        return "vec4(1.0, " + s(0) + ".y * " + s(1) + ".y, " + s(0) + ".z, " + s(1) + ".w)";
    case D3DSIO_SGN:
        return "sign(" + s(0) + ")";
    default:
        return "";
    }
}

std::string Translator::Instruction(const D3d9ShaderInstruction& in) const {
    if (!in.hasDest || in.opcode == D3DSIO_DCL || in.opcode == D3DSIO_DEF)
        return "";
    std::string mask;
    for (uint32_t c = 0; c < 4; ++c) {
        if (in.dest.mask & (1u << c))
            mask += s_comp[c];
    }
    std::string value = Value(in);
    if (value.empty())
        return "";
    if (in.dest.type == D3DSPR_ADDR) {
        std::string round = in.opcode == D3DSIO_MOVA ? "tq_round(" + value + ")" : "floor(" + value + ")";
        return "    a0." + mask + " = ivec4(" + round + ")." + mask + ";\n";
    }
    return "    " + Dest(in.dest) + "." + mask + " = (" + value + ")." + mask + ";\n";
}

std::string Translator::Run() {
    std::string s = "#version 330 core\n"
                    "layout(std140) uniform tq_vsConstants { vec4 tq_c[256]; };\n"
                    "uniform vec4 tq_viewAdjust;\n";
    if (m_clipDistances)
        s += "uniform vec4 tq_clipPlanes[6];\n";
    char line[160];
    for (uint32_t v = 0; v < D3D9_VS_INPUTS; ++v) {
        if (m_program.inputMask & (1u << v)) {
            snprintf(line, sizeof(line), "layout(location = %u) in vec4 tq_v%u;\n", v, v);
            s += line;
        }
    }
    s += "out vec4 tq_diffuse;\nout vec4 tq_specular;\nout vec4 tq_tex[8];\nout float tq_fog;\n";
    if (m_clipDistances)
        s += "out float gl_ClipDistance[6];\n";
    s += "invariant gl_Position;\n";
    s += "vec4 tq_cr(int i) {\n";
    for (uint32_t c = 0; c < D3D9_VS_CONSTANTS; ++c) {
        if (m_defined[c])
            s += "    if (i == " + std::to_string(c) + ") return " + DefValue(c) + ";\n";
    }
    s += "    return i >= 0 && i < 256 ? tq_c[i] : vec4(0.0);\n}\n"
         "vec4 tq_round(vec4 x) { return trunc(x + 0.5 * sign(x)); }\n"
         "vec4 tq_lit(vec4 s) {\n"
         "    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
         "    if (s.x > 0.0) {\n"
         "        d.y = s.x;\n"
         "        if (s.y > 0.0) d.z = pow(s.y, clamp(s.w, -127.9961, 127.9961));\n"
         "    }\n"
         "    return d;\n}\n"
         "vec4 tq_expp(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }\n"
         "vec4 tq_logp(float w) {\n"
         "    float a = abs(w), e = floor(log2(a));\n"
         "    return vec4(e, a / exp2(e), log2(a), 1.0);\n}\n";
    // The registers, shared by main and the subroutines; set in main.
    std::string start;
    for (uint32_t r = 0; r < D3D9_VS_TEMPS; ++r) {
        if (m_program.tempMask & (1u << r)) {
            s += "vec4 r" + std::to_string(r) + ";\n";
            start += "    r" + std::to_string(r) + " = vec4(0.0);\n";
        }
    }
    for (uint32_t c = 0; c < D3D9_VS_CONSTANTS; ++c) {
        if (m_defined[c]) {
            s += "vec4 c" + std::to_string(c) + ";\n";
            start += "    c" + std::to_string(c) + " = " + DefValue(c) + ";\n";
        }
    }
    s += "ivec4 a0;\nint tq_aL;\nvec4 oPos;\nvec4 oFog;\nvec4 oPts;\nvec4 oD0;\nvec4 oD1;\n";
    start += "    a0 = ivec4(0);\n"
             "    tq_aL = 0;\n"
             "    oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
             "    oFog = vec4(1.0);\n"
             "    oPts = vec4(1.0);\n"
             "    oD0 = vec4(1.0);\n"
             "    oD1 = vec4(0.0);\n";
    for (uint32_t t = 0; t < D3D9_VS_TEXCOORDS; ++t) {
        s += "vec4 oT" + std::to_string(t) + ";\n";
        start += "    oT" + std::to_string(t) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    // Subroutines: from each label to its ret. They call none.
    const auto& list = m_program.instructions;
    for (uint32_t n = m_program.mainEnd; n < list.size(); ++n) {
        if (list[n].opcode != D3DSIO_LABEL)
            continue;
        uint32_t end = n + 1;
        while (end < list.size() && list[end].opcode != D3DSIO_RET)
            ++end;
        s += "void tq_l" + std::to_string(list[n].source[0].index) + "() {\n" + Body(n + 1, end) + "}\n";
        n = end;
    }
    s += "void main() {\n" + start;
    s += Body(0, m_program.mainEnd);
    s += "    tq_diffuse = clamp(oD0, 0.0, 1.0);\n"
         "    tq_specular = clamp(oD1, 0.0, 1.0);\n"
         "    tq_fog = oFog.x;\n";
    for (uint32_t t = 0; t < D3D9_VS_TEXCOORDS; ++t)
        s += "    tq_tex[" + std::to_string(t) + "] = oT" + std::to_string(t) + ";\n";
    if (m_clipDistances)
        s += "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(oPos, tq_clipPlanes[i]);\n";
    s += "    vec4 p = oPos;\n"
         "    p.z += tq_viewAdjust.z * p.w;\n"
         "    p.x += tq_viewAdjust.x * p.w;\n"
         "    p.y = tq_viewAdjust.y * p.w - p.y;\n";
    if (!m_clipControl)
        s += "    p.z = 2.0 * p.z - p.w;\n";
    s += "    gl_Position = p;\n}\n";
    return s;
}

}  // namespace

std::string GlVertexSource(const D3d9ShaderProgram& program, bool clipControl, bool clipDistances) {
    return Translator(program, clipControl, clipDistances).Run();
}

bool D3d9GlVertexShaderSource(const uint32_t* tokens, size_t available, bool clipControl, std::string* source,
                              std::string* why) {
    D3d9ShaderProgram program;
    if (!D3d9ShaderDecode(tokens, available, &program, why))
        return false;
    *source = GlVertexSource(program, clipControl);
    return true;
}
